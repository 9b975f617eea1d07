// A second Tk program on the test's X server that sends the running
// program a script with Tk's `send`, as a reviewer drives it from outside:
// the answer comes back as "OK result" or "ERR message".
#pragma once

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp.h"

namespace qmtest {

class Sender {
public:
    // `env`: the sender's environment (DISPLAY among it); scripts and the
    // sender itself are written into `folder`.
    Sender(qm::fs::Path folder, std::vector<std::string> env) : folder_(std::move(folder)), env_(std::move(env))
    {
        write_text(folder_ / "sender.tcl", R"tcl(wm withdraw .
fconfigure stdout -encoding utf-8
set target [lsearch -inline -not -exact [winfo interps] [tk appname]]
set f [open [lindex $argv 0] r]
fconfigure $f -encoding utf-8
set script [read $f]
close $f
if {[lindex $argv 1] eq "async"} {
    send -async -- $target $script
} elseif {[catch {send -- $target $script} r]} {
    puts "ERR $r"
} else {
    puts "OK $r"
}
exit
)tcl");
    }

    // `async`: sent without waiting for the script to run (one that opens a
    // modal dialog, say); the answer is then empty.
    std::string send(const std::string& script, bool async = false)
    {
        const qm::fs::Path file = folder_ / ("send" + std::to_string(++sends_) + ".tcl");
        write_text(file, script);
        std::vector<std::string> argv = {"wish8.6", (folder_ / "sender.tcl").string(), file.string()};
        if (async)
            argv.push_back("async");
        Outcome o = run(argv, env_);
        std::string out = o.out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return o.exit_code == 0 ? out : "sender failed: " + o.err;
    }
    // The result of a script that must succeed; "" (and the answer in
    // `failed`) otherwise.
    std::string value(const std::string& script, std::string* failed = nullptr)
    {
        std::string r = send(script);
        if (r.rfind("OK ", 0) == 0)
            return r.substr(3);
        if (r == "OK")
            return "";
        if (failed)
            *failed = r;
        return "";
    }

private:
    qm::fs::Path folder_;
    std::vector<std::string> env_;
    int sends_ = 0;
};

}  // namespace qmtest

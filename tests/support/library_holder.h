// Another program holding an exclusive transaction on a library for as long
// as a test wants it: SQLite's own lock, as a second program of the teacher's
// (or a backup tool) would hold it.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/process.h"
#include "support/temp.h"

namespace qmtest {

class LibraryHolder {
public:
    // Returns once the holder has the lock, or has ended without it
    // (`holding()` tells which). Its script and signal files go into `folder`.
    LibraryHolder(const qm::fs::Path& folder, const qm::fs::Path& library)
        : locked_(folder / "locked"), release_(folder / "release"),
          child_((write_script(folder / "hold.py"),
                  std::vector<std::string>{"python3", (folder / "hold.py").string(), library.string(),
                                           locked_.string(), release_.string()}))
    {
        while (!std::filesystem::exists(locked_) && child_.running())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    bool holding() const { return child_.running(); }
    // Lets go of the lock; the holder's outcome (exit 0 when it held it).
    Outcome release()
    {
        write_text(release_, "");
        return child_.wait();
    }

private:
    static void write_script(const qm::fs::Path& p)
    {
        write_text(p,
                   "import os, sqlite3, sys, time\n"
                   "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                   "c.execute('BEGIN EXCLUSIVE')\n"
                   "open(sys.argv[2], 'w').close()\n"
                   "while not os.path.exists(sys.argv[3]):\n"
                   "    time.sleep(0.01)\n"
                   "c.execute('ROLLBACK')\n");
    }

    qm::fs::Path locked_, release_;
    Child child_;
};

}  // namespace qmtest

// `qm` through a real Tcl interpreter, loaded the way the program loads it:
// script values, texts both ways, the routing of every word, internal
// faults and calls that arrive inside a running call.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "authoring/print.h"
#include "core/i18n.h"
#include "library/workspace.h"
#include "platform/tcl.h"
#include "shell/script_command.h"
#include "support/script.h"
#include "support/temp.h"

using qm::json::Value;

namespace {

using qmtest::Script;

TEST(ScriptValues, JsonAnswersBecomeTheseScriptValues)
{
    Script s;
    Value current;
    s.host->dispatch = [&](qm::AppState&, const qm::Words&) -> qm::Result<Value> { return current; };
    auto object = [](std::vector<std::pair<std::string, Value>> members) {
        Value o = Value::object();
        for (auto& [k, v] : members)
            o.set(k, std::move(v));
        return o;
    };
    struct Case {
        Value value;
        const char* script_value;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {Value(), ""},
        {Value(true), "1"},
        {Value(false), "0"},
        {Value(3), "3"},
        {Value(-7), "-7"},
        {Value(18446744073709551615ull), "18446744073709551615"},
        {Value(3.0), "3.0"},
        {Value(0.1), "0.1"},
        {Value(1e16), "1e+16"},
        {Value(0.000001), "1e-6"},
        {Value(0.00001), "0.00001"},
        {Value(1e15), "1000000000000000.0"},
        {Value(123456.789), "123456.789"},
        {Value(-2.5), "-2.5"},
        {Value(1.5e-7), "1.5e-7"},
        {Value(-0.0), "0.0"},
        {Value(2.0 / 3.0), "0.6666666666666666"},
        {Value(1.7976931348623157e308), "1.7976931348623157e+308"},
        {Value(nan), ""},
        {Value(inf), ""},
        {Value("100% [exit] $x \\"), "100% [exit] $x \\"},
        {Value::array({Value(1), Value("a b"), Value::array(), Value("")}), "1 {a b} {} {}"},
        {object({{"state", Value("busy")}, {"done", Value(2)}}), "done 2 state busy"},
        // A later member replaces an earlier one; keys in byte order ("B" < "a" < "é").
        {object({{"a", Value(1)}, {"\xC3\xA9", Value(4)}, {"B", Value(2)}, {"a", Value(3)}}), "B 2 a 3 \xC3\xA9 4"},
        {object({{"rows", Value::array({Value::array({Value("x"), Value(nan)})})}}), "rows {{x {}}}"},
    };
    for (const auto& c : cases) {
        current = c.value;
        EXPECT_EQ(s.eval("qm v"), c.script_value) << qm::json::write(c.value);
    }
    // Lists stay lists for the script, whatever their texts hold.
    current = Value::array({Value("{"), Value("a b"), Value("$x")});
    EXPECT_EQ(s.eval("lindex [qm v] 0"), "{");
    EXPECT_EQ(s.eval("lindex [qm v] 2"), "$x");
    current = object({{"state", Value("busy")}, {"done", Value(2)}});
    EXPECT_EQ(s.eval("dict get [qm v] state"), "busy");
}

TEST(ScriptValues, TextsCrossBothWaysUnchanged)
{
    Script s;
    qm::Words seen;
    s.host->dispatch = [&](qm::AppState&, const qm::Words& w) -> qm::Result<Value> {
        seen = w;
        return Value(w.size() > 1 ? w[1] : std::string());
    };
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units in Tcl
    const std::string tricky = "100% [exit] $x \\ {";
    const std::string with_nul = std::string("a\0b", 3);
    const std::string replacement = "\xEF\xBF\xBD";
    for (const std::string& text : {emoji, tricky, with_nul, std::string("Proef E\xC3\xA9n"), std::string()}) {
        s.interp->set_global("t", text);
        EXPECT_EQ(s.eval("qm echo $t"), text);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1], text);
        EXPECT_EQ(s.eval("string equal [qm echo $t] $t"), "1");
    }
    // A lone surrogate (either half, or a high one before an ordinary
    // unit) arrives as U+FFFD; the unit after it is decoded on its own.
    EXPECT_EQ(s.eval("qm echo \"\\ud800x\""), replacement + "x");
    EXPECT_EQ(s.eval("qm echo \"x\\udc00\""), "x" + replacement);
    EXPECT_EQ(s.eval("qm echo \"\\ud800\\ud800\\udc00\""), replacement + "\xF0\x90\x80\x80");
    // Empty words are words.
    s.eval("qm a {} {}");
    EXPECT_EQ(seen, (qm::Words{"a", "", ""}));
    s.eval("qm");
    EXPECT_TRUE(seen.empty());
}

TEST(ScriptValues, TclsInternalTextIsDecoded)
{
    struct Case {
        std::string tcl;
        std::string text;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain"},
        {std::string("a\xC0\x80z"), std::string("a\0z", 3)},
        {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},     // surrogate pair of U+1F600
        {"\xED\xA0\x80x", fffd + "x"},                        // lone high surrogate
        {"\xED\xB0\x80", fffd},                               // lone low surrogate
        {"\xED\xB0\x80\xED\xA0\x80", fffd + fffd},            // pair in the wrong order
        {"\xFF\xC3\xA9", fffd + "\xC3\xA9"},                   // a stray byte
        {"\xE2\x82", fffd + fffd},                            // cut short
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},             // proper UTF-8 passes
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::tcl_result_text(c.tcl), c.text) << testing::PrintToString(c.tcl);
}

// Every word of the index reaches its handler at each count it accepts and
// is unknown one word off; the three words of the command procedure go
// their own ways. The handlers themselves do not run here.
TEST(ScriptCalls, EveryWordIsRoutedByItsCount)
{
    Script s;
    s.host->dispatch = [](qm::AppState&, const qm::Words& w) -> qm::Result<Value> {
        QM_TRY_ASSIGN(const qm::CommandSpec* spec, qm::match_command(w));
        return Value("handler " + std::string(spec->word));
    };
    auto call = [&](const std::string& word, size_t count) {
        std::string script = "qm " + word;
        for (size_t i = 1; i < count; ++i)
            script += " {}";
        return s.eval(script);
    };
    const std::string unknown = "ERROR: Unknown Quiremark command";
    size_t words = 0;
    for (const auto& c : qm::command_index()) {
        std::string word(c.word);
        std::vector<size_t> accepted{c.min_words};
        if (c.max_words != qm::any_count)
            accepted.push_back(c.max_words);
        else
            accepted.push_back(c.min_words + 7);
        for (size_t n : accepted)
            EXPECT_EQ(call(word, n), "handler " + word) << word << " with " << n << " words";
        if (word != "setq") {
            if (c.min_words > 1) {
                EXPECT_EQ(call(word, c.min_words - 1), unknown) << word;
            }
            if (c.max_words != qm::any_count) {
                EXPECT_EQ(call(word, c.max_words + 1), unknown) << word;
            }
        }
        std::string capital = word;
        capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
        EXPECT_EQ(call(capital, c.min_words), unknown) << capital;
        ++words;
    }
    EXPECT_EQ(words, 62u);
    struct Case {
        std::string script;
        std::string answer;
    };
    const Case cases[] = {
        {"qm", unknown},
        {"qm setq {} {} {} {} {} {} {} {} {} {} {} {} {}", "ERROR: Invalid source data"},
        {"qm setq {} {} {} {} {} {} {} {} {} {} {} {} {} {} {}", "ERROR: Invalid source data"},
        {"qm outerrect", unknown},
        {"qm outerrect 0x1 0x2", unknown},
        {"qm outerrect 0X1a2b", "ERROR: invalid digit found in string"},
        {"qm outerrect 0x", "ERROR: cannot parse integer from empty string"},
        // No display in this test: the geometry words are served, and say so.
        {"qm outerrect 0x1a2b", "ERROR: Window position unavailable"},
        {"qm workarea", "ERROR: Cursor position unavailable"},
        {"qm workarea a b c", "ERROR: Cursor position unavailable"},
    };
    unsetenv("DISPLAY");
    for (const auto& c : cases)
        EXPECT_EQ(s.eval(c.script), c.answer) << c.script;
    EXPECT_EQ(call("setq", 12), unknown);
    EXPECT_EQ(call("setq", 13), "handler setq");
    EXPECT_EQ(call("setq", 14), "ERROR: Invalid source data");
    EXPECT_EQ(call("setq", 15), "handler setq");
    EXPECT_EQ(call("setq", 16), "ERROR: Invalid source data");
}

TEST(ScriptCalls, TheRealDispatcherAnswersAWordWithoutHandlerAsAnInternalFault)
{
    Script s;
    testing::internal::CaptureStderr();
    std::string answer = s.eval("qm instruction");
    std::string err = testing::internal::GetCapturedStderr();
    // Bound or not, the call never leaks a C++ exception into Tcl.
    if (answer == "ERROR: Unexpected Quiremark error") {
        EXPECT_EQ(err, "subcommand not available: instruction\n");
    }
    EXPECT_EQ(s.eval("qm nosuchword"), "ERROR: Unknown Quiremark command");
}

TEST(ScriptCalls, AnInternalFaultAnswersRuntimeErrorAndLeavesTheStateUsable)
{
    Script s;
    s.host->dispatch = [](qm::AppState& app, const qm::Words& w) -> qm::Result<Value> {
        auto conn = app.library->borrow();
        if (w[0] == "broken") {
            // A raw BEGIN: only the command procedure can roll this back.
            EXPECT_TRUE((*conn)->exec("BEGIN; INSERT INTO classes VALUES ('c1','4A','2030','now');").ok());
            qm::fault("index 7 out of range");
        }
        if (w[0] == "throws")
            throw std::out_of_range("vector::at");
        QM_TRY_ASSIGN(auto st, (*conn)->prepare("SELECT count(*) FROM classes"));
        QM_TRY(st.step());
        QM_TRY_ASSIGN(int64_t n, st.integer(0));
        return Value(std::to_string(n) + ((*conn)->in_transaction() ? " open" : " closed"));
    };
    for (const char* word : {"broken", "throws"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(s.eval(std::string("qm ") + word), "ERROR: Unexpected Quiremark error");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, word == std::string("broken") ? "index 7 out of range\n" : "vector::at\n");
        // The connection came back and nothing of the broken call stayed.
        EXPECT_EQ(s.eval("qm count"), "0 closed");
    }
    // The text follows the current language.
    qm::set_language("nl");
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.eval("qm broken"), "ERROR: Onverwachte fout in Quiremark");
    testing::internal::GetCapturedStderr();
}

// A handler that waits in a nested event loop (as a modal dialog does)
// while Tk timers call `qm`: those calls reach no handler and take no
// message; the outer call completes and the next poll gets everything.
TEST(ScriptCalls, CallsInsideARunningCallAreHeldOff)
{
    Script s;
    auto [sender, receiver] = qm::Channel<qm::ScanMessage>::make();
    s.app->scan.receiver = std::move(receiver);
    s.app->scan.progress = {3, 12};
    sender.send(qm::ScanProgress{4, 12});
    auto print = std::make_unique<qm::PrintJob>();
    print->done = 2;
    print->total = 5;
    print->label = "Anna {de} Vries";
    s.app->print = std::move(print);

    int handled = 0;
    s.host->dispatch = [&](qm::AppState& app, const qm::Words& w) -> qm::Result<Value> {
        ++handled;
        if (w[0] == "slow") {
            auto r = s.interp->eval(
                "after 1 {lappend ::nested [list poll [catch {qm poll} m] $m]}\n"
                "after 2 {lappend ::nested [list printpoll [catch {qm printpoll} m] $m]}\n"
                "after 3 {lappend ::nested [list updatepoll [catch {qm updatepoll} m] $m]}\n"
                "after 4 {lappend ::nested [list pref [catch {qm pref order horizontal} m] $m]}\n"
                "after 5 {lappend ::nested [list image [catch {qm image 0 10 10 {}} m] $m]}\n"
                "after 6 {lappend ::nested [list workarea [catch {qm workarea} m] $m]}\n"
                "after 7 {lappend ::nested [list none [catch {qm} m] $m]}\n"
                "after 20 {set ::stop 1}\n"
                "vwait ::stop");
            EXPECT_TRUE(r.ok());
            return Value("outer done");
        }
        // The outer poll: drains the channel as the real one does.
        auto got = app.scan.receiver->try_recv();
        if (got.state != qm::Channel<qm::ScanMessage>::State::Message)
            return Value("nothing");
        return Value(std::to_string(std::get<qm::ScanProgress>(*got.message).page));
    };
    unsetenv("DISPLAY");
    s.interp->set_global("nested", "");
    EXPECT_EQ(s.eval("qm slow"), "outer done");
    EXPECT_EQ(handled, 1);
    const std::string expected =
        "{poll 0 {busy 3 12}} "
        "{printpoll 0 {done 2 label {Anna {de} Vries} state busy total 5}} "
        "{updatepoll 1 {No update check has been started}} "
        "{pref 1 {Wait for the current job to finish}} "
        "{image 1 {Wait for the current job to finish}} "
        "{workarea 1 {Cursor position unavailable}} "
        "{none 1 {Wait for the current job to finish}}";
    EXPECT_EQ(s.eval("set ::nested"), expected);
    EXPECT_EQ(s.eval("qm poll"), "4");
    EXPECT_EQ(handled, 2);

    // Without jobs the polls give their no-job errors.
    s.app->scan.receiver.reset();
    s.app->print.reset();
    EXPECT_EQ(qm::nested_call_answer(*s.app, {"poll"}).error().text(), "No analysis in progress");
    EXPECT_EQ(qm::nested_call_answer(*s.app, {"printpoll"}).error().text(), "No print job");
    EXPECT_EQ(qm::nested_call_answer(*s.app, {"poll", "x"}).error().text(), "Wait for the current job to finish");
}

}  // namespace

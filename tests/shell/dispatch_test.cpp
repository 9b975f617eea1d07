// The dispatcher's frame: the index and the refusals that need no handler.
#include <gtest/gtest.h>

#include <set>

#include "core/i18n.h"
#include "library/workspace.h"
#include "shell/tk_actions.h"
#include "support/temp.h"

namespace {

// Comparing both the set's size and the index's own size is what rules out duplicates: a word
// listed twice would make the set smaller than the index.
TEST(Dispatcher, IndexesSixtyTwoWordsOnce)
{
    std::set<std::string_view> words;
    for (const auto& c : qm::command_index())
        words.insert(c.word);
    EXPECT_EQ(words.size(), 62u);
    EXPECT_EQ(qm::command_index().size(), 62u);
}

TEST(Dispatcher, RefusesWhatNoHandlerNeedsToSee)
{
    // The answers below are literal English texts, so the language is fixed before the first call.
    qm::set_language("en");
    qmtest::Scratch dir;
    auto lib = qm::create_library(dir / "lib.db");
    ASSERT_TRUE(lib.ok()) << lib.error().text();
    qm::AppState app(std::move(lib).value());
    struct Case {
        qm::Words words;
        const char* answer;
    };
    // Spelling is matched by case ("List" fails), and a known word with too few or too many words
    // after it gets the same answer as an unknown one. The setq counts include the command word
    // itself: twelve words are unknown, while fourteen or sixteen get a different refusal.
    const Case cases[] = {
        {{}, "Unknown Quiremark command"},
        {{"nosuchword"}, "Unknown Quiremark command"},
        {{"List", "classes"}, "Unknown Quiremark command"},
        {{"list"}, "Unknown Quiremark command"},
        {{"list", "classes", "x"}, "Unknown Quiremark command"},
        {{"results", "a", "b"}, "Unknown Quiremark command"},
        {{"outerrect", "0x1", "x"}, "Unknown Quiremark command"},
        {qm::Words(12, "setq"), "Unknown Quiremark command"},
        {qm::Words(14, "setq"), "Invalid source data"},
        {qm::Words(16, "setq"), "Invalid source data"},
    };
    for (const auto& c : cases) {
        auto r = qm::dispatch_command(app, c.words);
        ASSERT_FALSE(r.ok()) << testing::PrintToString(c.words);
        EXPECT_EQ(r.error().text(), c.answer) << testing::PrintToString(c.words);
    }
}

TEST(Dispatcher, PathWordsWithNulAreRefusedBeforeAnyFile)
{
    using namespace std::string_literals;
    // The s suffix keeps the NUL and the bytes after it in the string; a plain literal read as a C
    // string would end at ".txt" and pass unnoticed.
    auto bad = qm::path_word("/tmp/marks.txt\0.pdf"s);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "Invalid argument (os error 22)");
    auto good = qm::path_word("/tmp/a b/\xc3\xa9.pdf");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good->string(), "/tmp/a b/\xc3\xa9.pdf");
}

}  // namespace

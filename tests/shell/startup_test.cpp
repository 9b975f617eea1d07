// Which library a start opens, creates or copies, with the first-run
// dialog answered by a fake; and the language the library brings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/i18n.h"
#include "core/sqlite.h"
#include "platform/program_dir.h"
#include "shell/startup.h"
#include "support/temp.h"

namespace {

namespace stdfs = std::filesystem;
using qm::fs::Path;

// Every file below a folder, as relative paths, sorted (what a start changed).
std::vector<std::string> tree(const Path& root)
{
    std::vector<std::string> out;
    if (!stdfs::exists(root))
        return out;
    for (const auto& e : stdfs::recursive_directory_iterator(root))
        out.push_back(e.path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Gives fixed answers and records each dialog in the order it was shown, so a test can check both
// the choice made and the questions asked. Without settings the answer is an empty string and no
// file is picked.
class FakeDialogs : public qm::FirstRunDialogs {
public:
    std::string answer;                  // of the box
    // Without a value it stands for a picker closed without a choice.
    std::optional<Path> picked;          // of the file picker
    std::vector<std::string> shown;      // "box: TITLE\nTEXT" and "pick: TITLE|TYPE"
    qm::Result<std::string> ask(const std::string& title, const std::string& text) override
    {
        shown.push_back("box: " + title + "\n" + text);
        return answer;
    }
    qm::Result<std::optional<Path>> pick(const std::string& title, const std::string& type) override
    {
        shown.push_back("pick: " + title + "|" + type);
        return picked;
    }
};

// A clean environment for the library choice: no work home, the personal
// folder in the scratch folder.
class Startup : public testing::Test {
protected:
    void SetUp() override
    {
        // The language belongs to the process, not to the test, so one set by an earlier test
        // would still hold here.
        qm::set_language("en");
        // The environment also outlives a test. Either variable, left over from a work home test,
        // would steer the choice away from the personal folder.
        unsetenv("QUIREMARK_WORK_HOME");
        unsetenv("QUIREMARK_LUMO_HOME");
        setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
        stdfs::create_directories(dir / "local");
        stdfs::create_directories(dir / "runtime");
    }
    qm::Result<std::unique_ptr<qm::WorkLibrary>> choose()
    {
        return qm::choose_library(qm::LibraryChoice{std::nullopt, dir / "runtime"}, dialogs);
    }
    // The library is closed again when this returns, so the start under test finds a file nobody
    // holds open. Without a language no row is added here. A failing ASSERT leaves only this
    // helper; the calling test goes on.
    void make_library(const Path& p, const char* language = nullptr)
    {
        stdfs::create_directories(p.parent_path());
        auto lib = qm::create_library(p);
        ASSERT_TRUE(lib.ok()) << lib.error().text();
        if (language) {
            // Declared in the inner block so that the connection is given back before the library
            // itself is destroyed.
            auto c = (*lib)->borrow();
            ASSERT_TRUE((*c)->execute("INSERT INTO review_preferences(name,value) VALUES('interface_language',?)",
                                      {std::string(language)})
                            .ok());
        }
    }
    // Opens the file a second time, so the tests first let go of the library they got from the
    // start.
    std::string stored_language(const Path& p)
    {
        auto lib = qm::open_library_file(p);
        EXPECT_TRUE(lib.ok());
        auto c = (*lib)->borrow();
        auto st = (*c)->prepare("SELECT value FROM review_preferences WHERE name='interface_language'");
        EXPECT_TRUE(st.ok());
        auto row = st->step();
        // "(none)" stands both for a missing row and for a failed read.
        return row.ok() && *row ? st->text(0).value() : "(none)";
    }
    qmtest::Scratch dir;
    FakeDialogs dialogs;
};

// With both variables set the first one wins, and the folder named by the other is not even made.
// Both missing levels of home/deeper are created.
TEST_F(Startup, WorkHomeIsCreatedWithANewLibraryInTheCurrentLanguage)
{
    qm::set_language("de");
    Path home = dir / "home" / "deeper";
    setenv("QUIREMARK_WORK_HOME", home.c_str(), 1);
    setenv("QUIREMARK_LUMO_HOME", (dir / "lumo").c_str(), 1);
    auto lib = choose();
    ASSERT_TRUE(lib.ok()) << lib.error().text();
    // A good result can still hold no library, which is how a cancelled first start is reported,
    // so both are checked before the pointer is used.
    ASSERT_TRUE(*lib);
    EXPECT_EQ((*lib)->path(), home / "quiremark.db");
    lib.value().reset();
    EXPECT_EQ(stored_language(home / "quiremark.db"), "de");
    EXPECT_FALSE(stdfs::exists(dir / "lumo"));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(tree(dir / "local"), std::vector<std::string>{});
}

// A library made by the start is this program's from the moment it exists,
// as one that was opened: a second start on it is refused.
TEST_F(Startup, ALibraryMadeByTheStartIsHeldAsAnOpenedOne)
{
    qm::set_language("it");
    setenv("QUIREMARK_WORK_HOME", (dir / "home").c_str(), 1);
    auto made = choose();
    ASSERT_TRUE(made.ok()) << made.error().text();
    ASSERT_TRUE(*made);
    EXPECT_TRUE((*made)->claimed());
    qm::set_language("en");
    auto second = choose();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().text(), qm::translate_in("work_library_open", qm::Language::Italian));
    made.value().reset();
    EXPECT_TRUE(choose().ok());

    // The same for the first start's copy of an earlier library.
    unsetenv("QUIREMARK_WORK_HOME");
    make_library(dir / "runtime" / "data-lumo" / "quiremark.db", "de");
    dialogs.answer = "yes";
    auto copied = choose();
    ASSERT_TRUE(copied.ok()) << copied.error().text();
    ASSERT_TRUE(*copied);
    EXPECT_TRUE((*copied)->claimed());
}

TEST_F(Startup, WorkHomeVariants)
{
    // The older variable alone is used; an old file there gets its new name.
    setenv("QUIREMARK_LUMO_HOME", (dir / "lumo").c_str(), 1);
    make_library(dir / "lumo" / "quiremark.qmwerk", "fr");
    auto lib = choose();
    ASSERT_TRUE(lib.ok()) << lib.error().text();
    EXPECT_EQ((*lib)->path(), dir / "lumo" / "quiremark.db");
    // SetUp made English current, so "fr" can only come from the language row, which therefore
    // survived the renaming.
    ASSERT_TRUE(qm::take_library_language(**lib).ok());
    EXPECT_EQ(qm::language_code(), "fr");
    EXPECT_FALSE(stdfs::exists(dir / "lumo" / "quiremark.qmwerk"));
    lib.value().reset();

    // Set but empty: refused before anything is made.
    setenv("QUIREMARK_WORK_HOME", "", 1);
    // The older variable is still set and its folder holds a usable library. The failure thus
    // shows that an empty work home counts as set and does not fall through to the older one.
    auto empty = choose();
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().text(), "cannot make an empty path absolute");
}

TEST_F(Startup, TwoPersonalLibrariesStopTheStartAndChangeNothing)
{
    make_library(dir / "local" / "Quiremark/Library" / "Library.db");
    make_library(dir / "local" / "Quiremark Lumo" / "Mijn bibliotheek.qmwerk");
    // Taken once both libraries are closed. One of them still has the old extension, so the
    // comparison also shows that no renaming happens before the start is refused.
    auto before = tree(dir / "local");
    auto lib = choose();
    ASSERT_FALSE(lib.ok());
    EXPECT_EQ(lib.error().text(),
              "Multiple personal libraries found. Choose the library explicitly with --library; nothing has "
              "been changed.");
    EXPECT_EQ(tree(dir / "local"), before);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Startup, TheOnePersonalLibraryIsOpenedUnderItsNewName)
{
    make_library(dir / "local" / "Quiremark/Werkbibliotheek" / "Mijn bibliotheek.qmwerk", "xx");
    auto lib = choose();
    ASSERT_TRUE(lib.ok()) << lib.error().text();
    EXPECT_EQ((*lib)->path(), dir / "local" / "Quiremark/Werkbibliotheek" / "Mijn bibliotheek.db");
    EXPECT_FALSE(stdfs::exists(dir / "local" / "Quiremark/Werkbibliotheek" / "Mijn bibliotheek.qmwerk"));
    // Set once more after the choice, so that "nl" below can only be the work of
    // take_library_language.
    qm::set_language("en");
    ASSERT_TRUE(qm::take_library_language(**lib).ok());
    EXPECT_EQ(qm::language_code(), "nl");  // an unknown stored language
    EXPECT_TRUE(dialogs.shown.empty());
}

// English is current here, yet the missing row gives Dutch: the current language is no fallback
// for an existing library. It counts only when a start creates a new one, which then stores it.
TEST_F(Startup, ALibraryWithoutLanguageStartsInDutch)
{
    make_library(dir / "local" / "Quiremark/Library" / "Library.db");
    auto lib = choose();
    ASSERT_TRUE(lib.ok());
    ASSERT_TRUE(qm::take_library_language(**lib).ok());
    EXPECT_EQ(qm::language_code(), "nl");
}

TEST_F(Startup, AGivenLibraryIsOpenedWhereItLiesWithItsExtension)
{
    make_library(dir / "elsewhere" / "class.qmwerk");
    // Only a library found by the start itself gets the new extension; one named explicitly keeps
    // its path, .qmwerk included.
    auto lib = qm::choose_library(qm::LibraryChoice{dir / "elsewhere" / "class.qmwerk", dir / "runtime"}, dialogs);
    ASSERT_TRUE(lib.ok()) << lib.error().text();
    EXPECT_EQ((*lib)->path(), dir / "elsewhere" / "class.qmwerk");
    EXPECT_TRUE(stdfs::exists(dir / "elsewhere" / "class.qmwerk"));
    EXPECT_TRUE(dialogs.shown.empty());
}

// The first start, by what lies in the runtime folder and what the teacher answers.
TEST_F(Startup, FirstRunTable)
{
    const std::string found_text =
        "An earlier working library was found in the program folder.\n\n"
        "Yes: continue with a local copy of that library.\n"
        "No: choose another library, such as your quiremark.db file.\n"
        "Cancel: change nothing.";
    const std::string none_text =
        "Would you like to use your existing library?\n\n"
        "Yes: choose your quiremark.db or .qmwerk file to make a local copy.\n"
        "No: start with a new, empty library.\n"
        "Cancel: change nothing.";
    const std::string pick = "pick: Select your closed library file \xC2\xB7 the source stays intact|Quiremark library";
    enum Earlier { None, Db, Qmwerk };
    enum Outcome { Cancelled, Empty, CopyOfEarlier, CopyOfPicked };
    struct Case {
        Earlier earlier;
        std::string answer;
        bool pick_file;  // the picker gives a file (else it is closed)
        Outcome outcome;
        bool picker_shown;
    };
    // The meaning of "no" depends on what was found. Without an earlier library it makes an empty
    // one and asks nothing more; with one it opens the picker, so {Db, "no", true} ends as a copy
    // of the picked file. An empty answer counts as a cancel.
    const Case cases[] = {
        {None, "yes", true, CopyOfPicked, true},  {None, "yes", false, Cancelled, true},
        {None, "no", true, Empty, false},         {None, "cancel", true, Cancelled, false},
        {None, "", true, Cancelled, false},       {Db, "yes", true, CopyOfEarlier, false},
        {Qmwerk, "yes", true, CopyOfEarlier, false}, {Db, "no", true, CopyOfPicked, true},
        {Db, "no", false, Cancelled, true},       {Qmwerk, "cancel", true, Cancelled, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(n++));
        // Every case needs its own folders: a library made by one case would be found as the
        // personal library in the next, and no first-run question would come.
        qmtest::Scratch run;
        setenv("LOCALAPPDATA", (run / "local").c_str(), 1);
        Path runtime = run / "runtime";
        stdfs::create_directories(runtime);
        Path earlier = runtime / "data-lumo" / (c.earlier == Qmwerk ? "quiremark.qmwerk" : "quiremark.db");
        if (c.earlier != None)
            make_library(earlier, "it");
        // The stored languages mark where a library came from: "it" for the earlier one, "es" for
        // the picked one, and "de", current during the choice, for a new one.
        make_library(run / "picked" / "mine.db", "es");
        auto source_before = tree(runtime);
        FakeDialogs d;
        d.answer = c.answer;
        if (c.pick_file)
            d.picked = run / "picked" / "mine.db";
        qm::set_language("de");
        auto lib = qm::choose_library(qm::LibraryChoice{std::nullopt, runtime}, d);
        ASSERT_TRUE(lib.ok()) << lib.error().text();
        ASSERT_FALSE(d.shown.empty());
        // Only the start of the entry is compared, because the dialogs are in German at this
        // point; the English texts are checked after the loop.
        EXPECT_EQ(d.shown[0].substr(0, 4), "box:");
        qm::set_language("en");
        EXPECT_EQ(d.shown.size(), c.picker_shown ? 2u : 1u);
        Path made = run / "local" / "Quiremark/Library/Library.db";
        if (c.outcome == Cancelled) {
            EXPECT_FALSE(*lib);
            // The local folder was not made beforehand, so this shows that cancelling creates
            // nothing at all, not even a folder.
            EXPECT_FALSE(stdfs::exists(run / "local"));
            continue;
        }
        ASSERT_TRUE(*lib);
        EXPECT_EQ((*lib)->path(), made);
        lib.value().reset();
        const char* expected_language = c.outcome == Empty ? "de" : (c.outcome == CopyOfEarlier ? "it" : "es");
        EXPECT_EQ(stored_language(made), expected_language);
        // The source must be copied, not moved or renamed: an earlier quiremark.qmwerk keeps its
        // name while the copy is called Library.db.
        EXPECT_EQ(tree(runtime), source_before);
    }
    // The texts themselves, in English.
    qmtest::Scratch run;
    setenv("LOCALAPPDATA", (run / "local").c_str(), 1);
    make_library(run / "runtime" / "data-lumo" / "quiremark.db");
    // The round with an earlier library goes first, since the other removes it. Neither picks a
    // file, so no personal library is made and the second round is still a first start.
    for (bool found : {true, false}) {
        if (!found)
            stdfs::remove_all(run / "runtime" / "data-lumo");
        FakeDialogs d;
        // In each round this is the answer that opens the picker, so both dialogs are recorded.
        d.answer = found ? "no" : "yes";
        auto lib = qm::choose_library(qm::LibraryChoice{std::nullopt, run / "runtime"}, d);
        ASSERT_TRUE(lib.ok());
        ASSERT_EQ(d.shown.size(), 2u);
        EXPECT_EQ(d.shown[0], "box: Quiremark \xC2\xB7 first start\n" + (found ? found_text : none_text));
        EXPECT_EQ(d.shown[1], pick);
    }
}

// A symbolic link among the places a start looks at counts as what it points
// to; one that leads nowhere (dangling, or looping back on itself) as
// nothing at all.
TEST_F(Startup, LinksCountAsWhatTheyPointTo)
{
    enum Link { Dangling, Looping, ToALibrary };
    auto make_link = [&](Link kind, const Path& at) {
        stdfs::create_directories(at.parent_path());
        if (kind == Dangling)
            stdfs::create_symlink(dir / "nowhere" / "gone.db", at);
        else if (kind == Looping)
            stdfs::create_symlink(at.filename(), at);
        else
            stdfs::create_symlink(dir / "real" / "library.db", at);
    };
    make_library(dir / "real" / "library.db", "fr");
    const Path local = dir / "local";
    const Path personal = local / "Quiremark/Library" / "Library.db";

    // The personal library: a broken link leaves the first start to the
    // dialog (here cancelled: nothing made); a link to a library opens it.
    for (Link kind : {Dangling, Looping}) {
        SCOPED_TRACE(kind == Dangling ? "dangling" : "looping");
        make_link(kind, personal);
        FakeDialogs d;
        d.answer = "cancel";
        auto lib = qm::choose_library(qm::LibraryChoice{std::nullopt, dir / "runtime"}, d);
        ASSERT_TRUE(lib.ok()) << lib.error().text();
        EXPECT_FALSE(*lib);
        EXPECT_EQ(d.shown.size(), 1u);
        EXPECT_EQ(tree(local), (std::vector<std::string>{"Quiremark", "Quiremark/Library",
                                                         "Quiremark/Library/Library.db"}));
        stdfs::remove(personal);
    }
    make_link(ToALibrary, personal);
    {
        auto lib = choose();
        ASSERT_TRUE(lib.ok()) << lib.error().text();
        ASSERT_TRUE(*lib);
        EXPECT_EQ((*lib)->path(), personal);
        EXPECT_TRUE(dialogs.shown.empty());
    }
    // A broken link beside one real candidate makes no second library.
    stdfs::remove(personal);
    make_link(Dangling, personal);
    make_library(local / "Quiremark Lumo" / "Mijn bibliotheek.db", "es");
    {
        auto lib = choose();
        ASSERT_TRUE(lib.ok()) << lib.error().text();
        ASSERT_TRUE(*lib);
        EXPECT_EQ((*lib)->path(), local / "Quiremark Lumo" / "Mijn bibliotheek.db");
    }

    // The earlier library of the program folder: a broken link is not
    // offered, and the old name beside it is; a link to a library is.
    const std::string found = "box: Quiremark \xC2\xB7 first start\nAn earlier working library was found";
    const std::string none = "box: Quiremark \xC2\xB7 first start\nWould you like to use your existing library?";
    struct Case {
        Link db;            // runtime/data-lumo/quiremark.db
        bool old_name;      // a real runtime/data-lumo/quiremark.qmwerk beside it
        std::string shown;  // the start of the box's text
    };
    const Case cases[] = {
        {Dangling, false, none}, {Looping, false, none}, {Dangling, true, found},
        {Looping, true, found},  {ToALibrary, false, found},
    };
    for (const Case& c : cases) {
        qmtest::Scratch run;
        setenv("LOCALAPPDATA", (run / "local").c_str(), 1);
        make_link(c.db, run / "runtime" / "data-lumo" / "quiremark.db");
        if (c.old_name)
            make_library(run / "runtime" / "data-lumo" / "quiremark.qmwerk", "it");
        FakeDialogs d;
        d.answer = "yes";
        auto lib = qm::choose_library(qm::LibraryChoice{std::nullopt, run / "runtime"}, d);
        ASSERT_TRUE(lib.ok()) << lib.error().text();
        ASSERT_FALSE(d.shown.empty());
        EXPECT_EQ(d.shown[0].substr(0, c.shown.size()), c.shown);
        if (c.shown == found) {
            // Yes copies the earlier library that is really there.
            ASSERT_TRUE(*lib);
            lib.value().reset();
            EXPECT_EQ(stored_language(run / "local" / "Quiremark/Library/Library.db"), c.old_name ? "it" : "fr");
        }
    }
}

TEST(RuntimeFolder, ABuildTreeUsesItsDistFolder)
{
    qmtest::Scratch dir;
    stdfs::create_directories(dir / "a" / "dist" / "tk");
    stdfs::create_directories(dir / "b" / "dist" / "tk");
    stdfs::create_directories(dir / "b" / "tk");
    stdfs::create_directories(dir / "c");
    // A tk folder of its own comes first: b has both and stays b. Only a, with nothing but
    // dist/tk, moves to its dist folder, and c, with neither, is returned as given.
    EXPECT_EQ(qm::runtime_dir_of(dir / "a"), dir / "a" / "dist");
    EXPECT_EQ(qm::runtime_dir_of(dir / "b"), dir / "b");
    EXPECT_EQ(qm::runtime_dir_of(dir / "c"), dir / "c");
}

}  // namespace

// Preferences, the interface language, the version, and the learning data
// of the row reader through the dispatcher.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "library/training.h"
#include "library/vision_files.h"
#include "shell/app_fixture.h"

using Words = qm::Words;
namespace stdfs = std::filesystem;

namespace {

class PrefActions : public qmtest::AppTest {};

// The third word is returned only while no value is stored: an empty stored text wins over the
// default 300. Names are case-sensitive, so Review_only finds nothing.
TEST_F(PrefActions, PreferencesFallBackToTheDefaultWord)
{
    EXPECT_EQ(answer({"pref", "review_only", "1"}), R"("1")");
    EXPECT_EQ(answer({"setpref", "review_only", "0"}), "null");
    EXPECT_EQ(answer({"pref", "review_only", "1"}), R"("0")");
    EXPECT_EQ(answer({"setpref", "sash_wide", ""}), "null");
    EXPECT_EQ(answer({"pref", "sash_wide", "300"}), R"("")");
    EXPECT_EQ(answer({"pref", "Review_only", "x"}), R"("x")");
    EXPECT_EQ(answer({"setpref", "review_only", "1"}), "null");
    // Storing a name again replaces its value, so one row remains after two writes.
    EXPECT_EQ(one("SELECT count(*) FROM review_preferences WHERE name='review_only'"), "1");
}

TEST_F(PrefActions, TheInterfaceLanguageSwitchesTheProgramAtOnce)
{
    struct Case {
        const char* code;
        const char* stored;
        const char* refusal;  // of `list x` afterwards
    };
    // An unknown code is stored as given, yet the program then answers in Dutch. Codes are
    // case-sensitive, which is why DE counts as unknown although de gives German.
    const Case cases[] = {
        {"de", "de", "Unbekannte Ansicht"},
        {"en", "en", "Unknown view"},
        {"xx", "xx", "Onbekende weergave"},
        {"fr", "fr", "Vue inconnue"},
        {"DE", "DE", "Onbekende weergave"},
        {"", "", "Onbekende weergave"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answer({"setpref", "interface_language", c.code}), "null") << c.code;
        EXPECT_EQ(one("SELECT value FROM review_preferences WHERE name='interface_language'"), c.stored);
        // The refusal of an unknown view serves as a probe, because its text depends on the
        // language in force.
        EXPECT_EQ(answer({"list", "x"}), c.refusal) << c.code;
    }
    // Another name never switches the language.
    qm::set_language("en");
    // The loop ended in Dutch, so English is set first; an unchanged English refusal then proves
    // that this almost identical name was stored as an ordinary preference.
    EXPECT_EQ(answer({"setpref", "interface_languag", "de"}), "null");
    EXPECT_EQ(answer({"list", "x"}), "Unknown view");
    // A store that fails switches nothing.
    exec("CREATE TRIGGER frozen BEFORE INSERT ON review_preferences BEGIN SELECT RAISE(ABORT,'preferences are "
         "frozen'); END");
    EXPECT_EQ(answer({"setpref", "interface_language", "de"}), "preferences are frozen");
    EXPECT_EQ(answer({"list", "x"}), "Unknown view");
    // The empty text is what the last case of the table stored, so the refused write left the old
    // value in place.
    EXPECT_EQ(one("SELECT value FROM review_preferences WHERE name='interface_language'"), "");
}

TEST_F(PrefActions, VersionAndToday)
{
    EXPECT_EQ(answer({"appversion"}), R"("0.3.20")");
    auto day = call({"today"});
    ASSERT_TRUE(day.ok());
    EXPECT_EQ(day->as_string(), one("SELECT date('now','localtime')"));
    // Ten characters is the length of a date such as 2030-01-05.
    EXPECT_EQ(day->as_string().size(), 10u);
}

// The learning answer holds three values: whether collection is on, the number of samples, and
// whether a vision model is usable. Here only the first one changes.
TEST_F(PrefActions, CollectionIsOnOnlyForTheWordOne)
{
    EXPECT_EQ(answer({"learning"}), "[false,0,false]");
    // Collection is switched on with "1" before each other word, so "true", " 1", "" and "01" each
    // have something to switch off.
    const std::pair<const char*, bool> cases[] = {{"1", true}, {"true", false}, {"1", true}, {" 1", false},
                                                  {"1", true}, {"", false},     {"1", true}, {"01", false}};
    for (const auto& [word, on] : cases) {
        EXPECT_EQ(answer({"collect", word}), "null");
        EXPECT_EQ(answer({"learning"}), on ? "[true,0,false]" : "[false,0,false]") << word;
    }
}

// A stand-in xdg-open first on the search path, writing its arguments to a log.
class OpenHelp : public PrefActions {
protected:
    void SetUp() override
    {
        PrefActions::SetUp();
        stdfs::create_directories(dir / "bin");
        // The script appends all its arguments as one line to the log, so what would have been
        // opened can be read back.
        qmtest::write_text(dir / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log.string() + "'\n");
        chmod((dir / "bin" / "xdg-open").c_str(), 0755);
        // The old search path has to be read before it is changed; TearDown puts it back.
        path = std::getenv("PATH");
        setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", path.c_str(), 1); }

    // The first line the opener wrote, waited for.
    std::string opened()
    {
        // The opener may still be running when the command has answered. 500 tries of 10 ms wait
        // about five seconds before giving up with a text that matches no expected path.
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(log);
            std::string line;
            if (std::getline(in, line))
                return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "<nothing opened>";
    }

    // Set from dir when the fixture is constructed, so it is ready when SetUp writes it into the
    // script.
    qm::fs::Path log = dir / "opened.txt";
    std::string path;
};

TEST_F(OpenHelp, OfflineOpensTheRuntimeFoldersGuideOfTheLanguage)
{
    // The program's own runtime folder holds a guide per language.
    ASSERT_EQ(answer({"setpref", "interface_language", "de"}), "null");
    EXPECT_EQ(answer({"openhelp", "offline"}), "null");
    // The language code chosen above is a folder name in the path of the guide.
    EXPECT_EQ(opened(), (qm::fs::Path(QM_DIST_DIR) / "help" / "de" / "help.html").string());

    // A runtime folder without a guide for the language.
    app->runtime = dir / "runtime";
    stdfs::create_directories(dir / "runtime" / "help" / "en");
    qmtest::write_text(dir / "runtime" / "help" / "en" / "help.html", "<html></html>");
    // The folder holds an English guide, but German does not fall back on it: the answer is the
    // German message.
    EXPECT_EQ(answer({"openhelp", "offline"}), qm::translate_in("help_missing", qm::Language::German));
    // The log is appended to and opened() returns its first line, so the German path from before
    // would be read again if the file stayed.
    stdfs::remove(log);
    ASSERT_EQ(answer({"setpref", "interface_language", "en"}), "null");
    EXPECT_EQ(answer({"openhelp", "offline"}), "null");
    EXPECT_EQ(opened(), (dir / "runtime" / "help" / "en" / "help.html").string());
}

TEST_F(OpenHelp, OnlyTheTwoModeWordsAreKnown)
{
    for (const char* mode : {"Online", "offline ", "", "help"})
        EXPECT_EQ(answer({"openhelp", mode}), "Unknown Quiremark command") << mode;
    EXPECT_EQ(answer({"openhelp", "online"}), "null");
    // Eight characters cover the scheme alone; the test does not fix the address itself.
    EXPECT_EQ(opened().substr(0, 8), "https://");
}

class Samples : public PrefActions {
protected:
    // The metadata is stored as given, malformed or not, next to a one-byte blob in place of a
    // picture.
    void add_sample(const std::string& id, const std::string& metadata)
    {
        exec("INSERT INTO training_samples VALUES (?,?,x'00')", {id, metadata});
    }
    // Builds the complete expected answer, including the library's path, so wording and blank
    // lines are checked along with the counts.
    std::string info(uint64_t total, uint64_t round, uint64_t square, uint64_t none, uint64_t one_,
                     uint64_t multiple)
    {
        auto n = [](uint64_t v) { return std::to_string(v); };
        return "Total samples: " + n(total) + "\nRound choices: " + n(round) + "\nSquare choices: " + n(square) +
               "\n\nNo choice: " + n(none) + "\nOne choice: " + n(one_) + "\nMultiple choices: " + n(multiple) +
               "\n\nLocal folder:\n" + lib().path().string();
    }
};

TEST_F(Samples, SummaryCountsShapesAndChoices)
{
    EXPECT_EQ(call({"sampleinfo"})->as_string(), info(0, 0, 0, 0, 0, 0));
    add_sample("a", R"({"vorm":"rond","gekozen":["A"]})");
    add_sample("b", R"({"vorm":"vierkant","gekozen":["A","B"]})");
    add_sample("c", R"({"vorm":"rond","gekozen":"A"})");   // not an array: no choice
    add_sample("d", R"({"vorm":["rond"],"gekozen":[]})");  // not the text: square
    add_sample("e", R"({})");
    add_sample("f", R"({"vorm":"Rond","gekozen":["A","B","C"]})");
    // Round are a and c; b, d, e and f count as square, since anything but the exact text "rond"
    // does. No choice fits c, d and e, one fits a, several fit b and f. Both splits add up to 6.
    EXPECT_EQ(call({"sampleinfo"})->as_string(), info(6, 2, 4, 3, 1, 2));
    EXPECT_EQ(answer({"learning"}), "[false,6,false]");
    add_sample("g", "{not json");
    // One malformed row makes the whole summary fail with the parser's message; it is not skipped.
    EXPECT_EQ(answer({"sampleinfo"}).substr(0, 18), "key must be a stri");
    // Clearing works even with that malformed row present, and the summary is readable again
    // afterwards.
    EXPECT_EQ(answer({"clearsamples"}), "null");
    EXPECT_EQ(call({"sampleinfo"})->as_string(), info(0, 0, 0, 0, 0, 0));
}

TEST_F(Samples, ExportWritesTheZipAndCountsItsSamples)
{
    const qm::fs::Path zip = dir / "samples.zip";
    // Without samples the export is refused, although the file name is acceptable.
    EXPECT_EQ(answer({"samples", zip.string()}), qm::translate("work_no_samples"));
    qm::RowSample s;
    s.width = 4;
    s.height = 2;
    // Eight grey values, one for each pixel of the 4 by 2 picture; the single band spans both rows
    // and belongs to the one label.
    s.grey = {0, 50, 100, 150, 200, 250, 255, 0};
    s.labels = {"A"};
    s.bands = {{0, 2}};
    {
        // The inner block ends the borrow of the connection before the export command runs.
        auto conn = lib().borrow();
        ASSERT_TRUE(qm::save_training_sample(**conn, s, "single", "A").ok());
    }
    // A sample exists by now, so the refusal is due to the extension alone. With a zip name the
    // answer is the number of samples written.
    EXPECT_EQ(answer({"samples", (dir / "samples.txt").string()}), qm::translate_with("work_choose_extension", {"zip"}));
    EXPECT_EQ(answer({"samples", zip.string()}), "1");
    EXPECT_TRUE(stdfs::is_regular_file(zip));
}

TEST_F(PrefActions, VisionInfoShowsTheDescriptorEvenWithoutTheModel)
{
    EXPECT_EQ(answer({"visioninfo"}), "No local vision model is installed.");
    // Only the descriptor is stored, without the model itself. That is enough for visioninfo to
    // report an active model, while the learning answer still says there is none.
    exec("INSERT INTO app_files VALUES ('vision_model/model.json',?)",
         {qm::sql::Blob{R"({"row_count":1234,"accuracy":0.9734,"label":"x"})"}});
    const std::string path = lib().path().string();
    EXPECT_EQ(call({"visioninfo"})->as_string(), "Vision model is active.\n\nAnswer rows: 1234\nValidation rows: "
                                                 "null\nAccuracy: 0.9734\n\nModel file:\n" + path);
    EXPECT_EQ(answer({"learning"}), "[false,0,false]");
    // Values are shown as the JSON holds them: a text keeps its quotes and -3 and 1e-7 pass
    // unchecked. A missing field, like the validation count above, shows as null.
    exec("UPDATE app_files SET content=? WHERE name='vision_model/model.json'",
         {qm::sql::Blob{R"({"row_count":"many","validation_count":-3,"accuracy":1e-7})"}});
    EXPECT_EQ(call({"visioninfo"})->as_string(), "Vision model is active.\n\nAnswer rows: \"many\"\nValidation rows: "
                                                 "-3\nAccuracy: 1e-7\n\nModel file:\n" + path);
    // A descriptor cut off in the middle of an array gives the parser's message instead of a
    // summary.
    exec("UPDATE app_files SET content=? WHERE name='vision_model/model.json'", {qm::sql::Blob{"[1,"}});
    EXPECT_EQ(answer({"visioninfo"}).substr(0, 16), "EOF while parsin");
}

TEST_F(PrefActions, InstallAndRemoveTheVisionModel)
{
    stdfs::create_directories(dir / "model");
    // The descriptor lies beside the model file, while the install command is given only the path
    // of the model.
    qmtest::write_text(dir / "model" / "model.json", qmtest::vision_descriptor());
    qmtest::write_text(dir / "model" / "quiremark-marker-model.yml", qmtest::vision_svm_text());
    // A path that does not exist gives the system's message, and the next line shows that nothing
    // was installed.
    EXPECT_EQ(answer({"install", (dir / "model" / "missing.yml").string()}), "No such file or directory (os error 2)");
    EXPECT_EQ(answer({"learning"}), "[false,0,false]");
    EXPECT_EQ(answer({"install", (dir / "model" / "quiremark-marker-model.yml").string()}), "null");
    EXPECT_EQ(answer({"learning"}), "[false,0,true]");
    EXPECT_EQ(call({"visioninfo"})->as_string().substr(0, 24), "Vision model is active.\n");
    // An empty path removes the model together with its descriptor, so both queries below answer
    // as they did before the install.
    EXPECT_EQ(answer({"install", ""}), "null");
    EXPECT_EQ(answer({"learning"}), "[false,0,false]");
    EXPECT_EQ(answer({"visioninfo"}), "No local vision model is installed.");
}

}  // namespace

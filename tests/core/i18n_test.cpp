// Language selection and placeholder filling.
#include "core/i18n.h"

#include <gtest/gtest.h>

#include "core/error.h"

TEST(Language, CodesAreExactTwoLetterWords)
{
    // "EN" follows the Italian row, so its Dutch result shows a fallback and not a kept earlier
    // choice. Case and length both count.
    struct Case {
        const char* code;
        qm::Language lang;
    } cases[] = {
        {"en", qm::Language::English}, {"nl", qm::Language::Dutch},  {"de", qm::Language::German},
        {"fr", qm::Language::French},  {"es", qm::Language::Spanish}, {"it", qm::Language::Italian},
        {"EN", qm::Language::Dutch},   {"eng", qm::Language::Dutch},  {"", qm::Language::Dutch},
        {"e", qm::Language::Dutch},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qm::set_language(c.code), c.lang) << c.code;
        EXPECT_EQ(qm::current_language(), c.lang);
    }
    qm::set_language("it");
    EXPECT_EQ(qm::language_code(), "it");
}

TEST(Language, SwitchingChangesTheNextLookup)
{
    // The language is shared by the whole process and the test above leaves it Italian, so it is
    // set before the first lookup.
    qm::set_language("en");
    EXPECT_EQ(qm::translate("runtime_cli"), "Use --library FILE or --working-copy SOURCE DESTINATION.");
    qm::set_language("de");
    std::string_view german = qm::translate("runtime_cli");
    EXPECT_NE(german, qm::translate_in("runtime_cli", qm::Language::English));
    EXPECT_EQ(german, qm::translate_in("runtime_cli", qm::Language::German));
    qm::set_language("en");
}

TEST(Language, UnknownKeyIsAnInternalFault)
{
    // EXPECT_THROW alone would not check the text, which has to name the missing key.
    try {
        (void)qm::translate("no_such_key");
        FAIL();
    } catch (const qm::InternalFault& f) {
        EXPECT_STREQ(f.what(), "unknown locale key no_such_key");
    }
    EXPECT_THROW(qm::translate_with("no_such_key", {}), qm::InternalFault);
}

TEST(Placeholders, FillingRules)
{
    // An index may have a plus sign or leading zeros, so "{+1}" and "{01}" both pick the second
    // argument. A placeholder without a matching argument stays as written, and 2^64 must not wrap
    // round to index 0. Doubled braces are no escape: "{{0}" gives "{x". Inserted text is not
    // scanned again, so an argument "{0}" survives.
    struct Case {
        const char* templ;
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {"{0} of {1}", {"3", "7"}, "3 of 7"},
        {"{0} of {1}", {"3"}, "3 of {1}"},
        {"{}", {"x"}, "{}"},
        {"{+1}", {"a", "b"}, "b"},
        {"{01}", {"a", "b"}, "b"},
        {"{-0}", {"a"}, "{-0}"},
        {"{ 0}", {"a"}, "{ 0}"},
        {"{+}", {"a"}, "{+}"},
        {"{0", {"a"}, "{0"},
        {"{{0}", {"x"}, "{x"},
        {"}{0}}", {"x"}, "}x}"},
        {"plain", {"x"}, "plain"},
        {"{0}{0}", {"{0}"}, "{0}{0}"},
        {"{18446744073709551616}", {"a"}, "{18446744073709551616}"},
        {"{1}{0}", {"a", "b"}, "ba"},
        {"100% {0}", {"%s"}, "100% %s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::fill_placeholders(c.templ, c.args), c.out) << c.templ;
}

TEST(Language, SystemLanguageFromEnvironment)
{
    // LANGUAGE wins over LC_ALL, which wins over LANG, and an empty LANGUAGE counts as unset. From
    // "fr:de" the first entry is taken. An unsupported or absent locale gives English, whereas
    // set_language falls back to Dutch.
    struct Case {
        const char* language;
        const char* lc_all;
        const char* lang;
        const char* code;
    } cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de"},
        {nullptr, nullptr, "nl_BE@euro", "nl"},
        {nullptr, nullptr, "C", "en"},
        {nullptr, nullptr, "POSIX", "en"},
        {nullptr, nullptr, "pt_BR.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "en"},
        {"fr:de", nullptr, "de_DE.UTF-8", "fr"},
        {nullptr, "it_IT.UTF-8", "de_DE.UTF-8", "it"},
        {"", "es_ES", "de_DE", "es"},
    };
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // The values are copied into strings because getenv's pointers may not survive the setenv and
    // unsetenv calls below.
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* n : names)
        if (const char* v = getenv(n))
            saved.emplace_back(n, v);
    for (const auto& c : cases) {
        // Everything is cleared for each case, including LC_MESSAGES, which no case sets, so
        // neither the caller's environment nor the previous row can affect the result.
        for (const char* n : names)
            unsetenv(n);
        if (c.language)
            setenv("LANGUAGE", c.language, 1);
        if (c.lc_all)
            setenv("LC_ALL", c.lc_all, 1);
        if (c.lang)
            setenv("LANG", c.lang, 1);
        EXPECT_EQ(qm::system_language_code(), c.code) << (c.lang ? c.lang : "(unset)");
    }
    // Clearing first means that a variable which was unset before the test is unset again
    // afterwards.
    for (const char* n : names)
        unsetenv(n);
    for (auto& [n, v] : saved)
        setenv(n.c_str(), v.c_str(), 1);
}

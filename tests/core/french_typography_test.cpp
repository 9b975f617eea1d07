// French typography of the message catalog and the caption table: the space
// before ":", ";", "?", "!", "»" and a per cent sign, and the one after "«",
// is a no-break space, so that no line of a dialog or a printed sheet starts
// with the sign or ends with an opening guillemet. The French help page keeps
// the same rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n.h"

namespace {

namespace fs = std::filesystem;

constexpr int french_field = 4;  // key, en, nl, de, fr, es, it

// Byte offsets of the breakable spaces (space or tab) that French wants
// unbreakable. "%s" and "%d" are conversions, not per cent signs.
std::vector<size_t> breakable_spaces(std::string_view text)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ' && text[i] != '\t')
            continue;
        std::string_view before = text.substr(0, i), after = text.substr(i + 1);
        bool sign = !after.empty() && std::string_view(":;?!").find(after.front()) != std::string_view::npos;
        bool closing = after.starts_with("\u00bb");
        bool percent = after.starts_with("%") && !after.starts_with("%s") && !after.starts_with("%d");
        bool opening = before.ends_with("\u00ab");
        if (sign || closing || percent || opening)
            out.push_back(i);
    }
    return out;
}

std::string shown(std::string_view text, const std::vector<size_t>& at)
{
    std::string out;
    for (size_t i : at)
        out += "\n    …" + std::string(text.substr(i < 12 ? 0 : i - 12, 24)) + "…";
    return out;
}

TEST(FrenchTypography, TheCheckFindsEveryBreakableSpace)
{
    const std::string nbsp = "\u00a0", thin = "\u202f";
    struct Case {
        std::string text;
        std::vector<size_t> faults;
    } cases[] = {
        {"Titre : x", {5}},
        {"Titre" + nbsp + ": x", {}},
        {"Titre" + thin + ": x", {}},
        {"Pourquoi ?", {8}},
        {"Pourquoi" + thin + "?", {}},
        {"Remplacer ; annuler !", {9, 19}},
        {"a\t:", {1}},
        {"\u00ab x \u00bb", {2, 4}},
        {"\u00ab" + nbsp + "x" + nbsp + "\u00bb", {}},
        {"Moyenne (%s %%)", {11}},
        {"Moyenne (%s" + thin + "%%)", {}},
        {"plus de 100 % au total", {11}},
        {"Proposition" + nbsp + ": %s \u00b7 %d items", {}},
        {"a:b; c?d!", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(breakable_spaces(c.text), c.faults) << c.text;
}

TEST(FrenchTypography, CatalogTextsKeepTheirSignsAttached)
{
    int checked = 0;
    for (std::string_view key : qm::catalog_keys()) {
        std::string_view fr = qm::translate_in(key, qm::Language::French);
        auto faults = breakable_spaces(fr);
        EXPECT_TRUE(faults.empty()) << key << ":" << shown(fr, faults);
        ++checked;
    }
    EXPECT_GT(checked, 600);
}

TEST(FrenchTypography, CaptionsKeepTheirSignsAttached)
{
    std::ifstream in(fs::path(QM_SOURCE_DIR) / "ui" / "captions.txt", std::ios::binary);
    ASSERT_TRUE(in) << "ui/captions.txt";
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string f; std::getline(row, f, '|');)
            fields.push_back(f);
        ASSERT_GT(fields.size(), size_t(french_field)) << "captions.txt:" << n;
        auto faults = breakable_spaces(fields[french_field]);
        EXPECT_TRUE(faults.empty()) << "captions.txt:" << n << " " << fields[0] << ":"
                                    << shown(fields[french_field], faults);
    }
    EXPECT_GT(n, 100);
}

TEST(FrenchTypography, HelpPageKeepsItsSignsAttached)
{
    // The page's text only: the style sheet and the tags are not French.
    std::ifstream in(fs::path(QM_SOURCE_DIR) / "help" / "fr" / "help.html", std::ios::binary);
    ASSERT_TRUE(in) << "help/fr/help.html";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string page = bytes.str();
    size_t body = page.find("<body");
    ASSERT_NE(body, std::string::npos);
    std::string text;
    bool in_tag = false;
    for (char c : page.substr(body)) {
        if (c == '<' || c == '>')
            in_tag = c == '<';
        else if (!in_tag)
            text += c;
    }
    auto faults = breakable_spaces(text);
    EXPECT_TRUE(faults.empty()) << "help/fr/help.html:" << shown(text, faults);
    EXPECT_GT(text.size(), 1000u);
}

}  // namespace

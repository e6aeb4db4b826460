// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/IniFile.h"
#include "support/TestSupport.h"

namespace pw {
namespace {

struct IniCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    std::string expected;
};

void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

class IniCases : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniCases, ReadsValue) {
    const IniCase& c = GetParam();
    EXPECT_EQ(IniFile::Parse(c.text).Get(c.section, c.key, "DEFAULT"), c.expected);
}

const std::string kLong(3000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Syntax, IniCases,
    ::testing::Values(
        IniCase{"plain", "[config]\nurl=http://a/b.jpg\n", "config", "url", "http://a/b.jpg"},
        IniCase{"capitals", "[CONFIG]\nTITLE=Hi\n", "config", "title", "Hi"},
        IniCase{"lookup_in_capitals", "[config]\ntitle=Hi\n", "Config", "Title", "Hi"},
        IniCase{"blanks", "  [ config ]  \n \t title \t=  two words  \n", "config", "title",
                "two words"},
        IniCase{"double_quotes", "[config]\ntitle=\"Quoted title\"\n", "config", "title",
                "Quoted title"},
        IniCase{"single_quotes", "[config]\ntitle='Quoted'\n", "config", "title", "Quoted"},
        IniCase{"quotes_inside_blanks", "[config]\ntitle=  \" padded \"  \n", "config", "title",
                " padded "},
        IniCase{"unmatched_quote_kept", "[config]\ntitle=\"half\n", "config", "title", "\"half"},
        IniCase{"one_pair_only", "[config]\ntitle=\"\"x\"\"\n", "config", "title", "\"x\""},
        IniCase{"empty_value", "[config]\ntab_title=\n", "config", "tab_title", ""},
        IniCase{"empty_quoted", "[config]\ntab_title=\"\"\n", "config", "tab_title", ""},
        IniCase{"missing_key", "[config]\nurl=x\n", "config", "title", "DEFAULT"},
        IniCase{"missing_section", "[other]\ntitle=x\n", "config", "title", "DEFAULT"},
        IniCase{"key_before_any_section", "title=x\n[config]\n", "config", "title", "DEFAULT"},
        IniCase{"other_section_not_read", "[config]\n[other]\ntitle=x\n", "config", "title",
                "DEFAULT"},
        IniCase{"crlf", "[config]\r\ntitle=Win\r\n", "config", "title", "Win"},
        IniCase{"comment", "[config]\n;title=no\ntitle=yes\n", "config", "title", "yes"},
        IniCase{"first_key_wins", "[config]\ntitle=first\ntitle=second\n", "config", "title",
                "first"},
        IniCase{"first_section_wins", "[config]\ntitle=first\n[config]\ntitle=second\nurl=u\n",
                "config", "url", "DEFAULT"},
        IniCase{"bom_skipped", "\xEF\xBB\xBF[config]\ntitle=Bom\n", "config", "title", "Bom"},
        IniCase{"equals_in_value", "[config]\nurl=http://h/p?a=1&b=2\n", "config", "url",
                "http://h/p?a=1&b=2"},
        IniCase{"cp1251_bytes_kept", "[config]\ntitle=\xCF\xF0\xE8\xE2\xE5\xF2\n", "config",
                "title", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        IniCase{"cut_to_2047", "[config]\nopisatie=" + kLong + "\n", "config", "opisatie",
                std::string(2047, 'x')},
        IniCase{"no_newline_at_end", "[config]\ntitle=end", "config", "title", "end"},
        IniCase{"binary_noise", std::string("\0\x01[config\xff\n=\n[]\n\0=\0\n", 17), "config",
                "title", "DEFAULT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, UnreadableFileGivesDefaults) {
    test::TempDir dir;
    EXPECT_EQ(ReadIniString(dir / "missing.ini", "config", "url", "d"), "d");
    test::MakeDirs(dir / "folder.ini");
    EXPECT_EQ(ReadIniString(dir / "folder.ini", "config", "url", "d"), "d");
}

TEST(IniFile, NamedPipeIsUnreadableNotAHang) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "config.ini").c_str(), 0644), 0);
    EXPECT_EQ(ReadIniString(dir / "config.ini", "config", "url", "d"), "d");
}

TEST(IniFile, ReadsFromFile) {
    test::TempDir dir;
    test::WriteFile(dir / "config.ini", "[config]\nurl = http://h/x.png\n");
    EXPECT_EQ(ReadIniString(dir / "config.ini", "config", "url", "d"), "http://h/x.png");
}

TEST(IniFile, HugeValueLineIsCutNotFatal) {
    const std::string text =
        "[config]\ntitle=" + std::string(std::size_t(5) * 1024 * 1024, 'y') + "\n";
    EXPECT_EQ(IniFile::Parse(text).Get("config", "title", "d").size(), kIniMaxValueLength);
}

}  // namespace
}  // namespace pw

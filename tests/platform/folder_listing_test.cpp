// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/TextDecoding.h"
#include "support/TestSupport.h"

namespace pw {
namespace {

std::vector<std::string> Names(const std::vector<FolderEntry>& entries) {
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const auto& e : entries) names.push_back(e.name + (e.directory ? "/" : ""));
    return names;
}

TEST(ListFolder, ReturnsEverythingButDotsInStableCaseBlindOrder) {
    test::TempDir dir;
    test::MakeDirs(dir / "beta");
    test::MakeDirs(dir / ".hidden");
    test::MakeDirs(dir / "Alpha");
    test::WriteFile(dir / "gamma.txt", "");
    ASSERT_EQ(::symlink("/", (dir / "link").c_str()), 0);
    const auto entries = ListFolder(dir.path());
    ASSERT_TRUE(entries.has_value());
    // A link to a folder is no folder: nothing walks through it.
    EXPECT_EQ(Names(*entries),
              (std::vector<std::string>{".hidden/", "Alpha/", "beta/", "gamma.txt", "link"}));
}

TEST(ListFolder, MissingFolderCannotBeListed) {
    EXPECT_FALSE(ListFolder("/nonexistent/pw-folder").has_value());
}

TEST(FileAttributes, MapOntoThisSystem) {
    test::TempDir dir;
    test::WriteFile(dir / "plain", "x");
    test::WriteFile(dir / ".dot", "x");
    test::WriteFile(dir / "ro", "x");
    ::chmod((dir / "ro").c_str(), 0444);
    EXPECT_TRUE(GetFileAttributes(dir / "plain").archiveOnly);
    EXPECT_TRUE(GetFileAttributes(dir / ".dot").hidden);
    EXPECT_FALSE(GetFileAttributes(dir / ".dot").archiveOnly);
    EXPECT_TRUE(GetFileAttributes(dir / "ro").readOnly);
    EXPECT_TRUE(GetFileAttributes(dir.path()).directory);
    EXPECT_FALSE(GetFileAttributes(dir / "none").exists);
    EXPECT_TRUE(FileExists(dir / "plain"));
    EXPECT_FALSE(FileExists(dir.path()));
}

TEST(Paths, FolderOfExecutableEndsInSeparator) {
    EXPECT_EQ(FolderOfPath("/opt/pw/PICTOWATCH2"), "/opt/pw/");
    EXPECT_EQ(FolderOfPath("/PICTOWATCH2"), "/");
    EXPECT_FALSE(ExecutablePath().empty());
}

TEST(Paths, TempFolderFromTmpdirWhenAbsolute) {
    {
        test::ScopedTmpDir tmp("/var/tmp/x");
        EXPECT_EQ(GetTempPath(), "/var/tmp/x/");
    }
    {
        test::ScopedTmpDir tmp("relative/dir");
        EXPECT_EQ(GetTempPath(), "/tmp/");
    }
    {
        test::ScopedTmpDir tmp("/var/tmp/");
        EXPECT_EQ(GetTempPath(), "/var/tmp/");
    }
}

TEST(DisplayText, Utf8StaysAndEverythingElseIsWindows1251) {
    EXPECT_EQ(DisplayText("plain"), "plain");
    EXPECT_EQ(DisplayText("Главная"), "Главная");
    EXPECT_EQ(DisplayText("\xC3\xEB\xE0\xE2\xED\xE0\xFF"), "Главная");
    EXPECT_EQ(DisplayText("\xA8\xB8\x88"), "Ёё€");
    EXPECT_EQ(Cp1251ToUnicode(0x98), u'\u0098');  // undefined in the code page
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));        // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));    // surrogate
    EXPECT_FALSE(IsValidUtf8("\xE2\x82"));        // cut short
}

}  // namespace
}  // namespace pw

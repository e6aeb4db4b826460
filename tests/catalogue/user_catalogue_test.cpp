// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/SourceFolders.h"
#include "catalogue/UserCatalogue.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace pw {
namespace {

struct RecordingList : EntryList {
    std::vector<std::string> items;
    void AppendItem(const std::string& text) override { items.push_back(text); }
};

constexpr const char* kExample = "[config]\nurl=http://example.com/a.jpg\ntab_title=Example\n";

// An installed program (a folder the user may not write) run by a user whose configuration
// folder lies in the test's own folder.
class UserCatalogueTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::string program = dir / "program/";
    std::string configHome = dir / "config";
    test::ScopedEnv xdg{"XDG_CONFIG_HOME", configHome.c_str()};
    std::string root = configHome + "/pictowatch2/PICTOWATCH2CONFIG";
    std::vector<std::string> messages;

    void SetUp() override { test::MakeDirs(program); }
    std::vector<std::string> Load(bool mayWriteProgramFolder = false) {
        RecordingList list;
        EntryTable table(list);
        InitEntryTable(table);
        const std::string read =
            LoadCatalogue(table, program, mayWriteProgramFolder, kExample,
                          [this](const std::string& m) { messages.push_back(m); });
        EXPECT_EQ(read, mayWriteProgramFolder ? program + "PICTOWATCH2CONFIG" : root);
        return list.items;
    }
};

TEST_F(UserCatalogueTest, TheFirstStartMakesTheUsersCatalogueWithTheExampleQuietly) {
    EXPECT_EQ(Load(), (std::vector<std::string>{"Главная", "Example"}));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(test::ReadFile(root + "/example/config.ini"), kExample);
    // The folders made in the configuration folder are private to the user.
    struct stat st {};
    ASSERT_EQ(::stat((configHome + "/pictowatch2").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_EQ(::stat(configHome.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // Nothing is made beside the program.
    EXPECT_FALSE(GetFileAttributes(program + "PICTOWATCH2CONFIG").exists);
}

TEST_F(UserCatalogueTest, ALaterStartReadsTheUsersCatalogueAsTheyLeftIt) {
    Load();
    test::RemoveTree(root + "/example");
    test::MakeDirs(root + "/webcam");
    test::WriteFile(root + "/webcam/config.ini", "[config]\ntab_title=Webcam\n");
    EXPECT_EQ(Load(), (std::vector<std::string>{"Главная", "Webcam"}));
    EXPECT_FALSE(GetFileAttributes(root + "/example").exists);
    // Emptied, it stays empty: the example is made only where no catalogue is.
    test::RemoveTree(root + "/webcam");
    EXPECT_EQ(Load(), (std::vector<std::string>{"Главная"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(UserCatalogueTest, WhateverStandsAtTheCataloguesNameIsLeftAlone) {
    test::MakeDirs(configHome + "/pictowatch2");
    // A link that leads nowhere is not made through, and a file in the way is not replaced.
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), root.c_str()), 0);
    EXPECT_EQ(Load(), (std::vector<std::string>{"Главная"}));
    EXPECT_FALSE(GetFileAttributes(dir / "nowhere").exists);
    ASSERT_EQ(::unlink(root.c_str()), 0);
    test::WriteFile(root, "not a folder");
    EXPECT_EQ(Load(), (std::vector<std::string>{"Главная"}));
    EXPECT_EQ(test::ReadFile(root), "not a folder");
    EXPECT_TRUE(messages.empty());
    // A configuration folder that cannot be made: the built-in entry alone, no message.
    test::WriteFile(dir / "blocked", "");
    test::ScopedEnv blocked("XDG_CONFIG_HOME", (dir / "blocked/config").c_str());
    RecordingList list;
    EntryTable table(list);
    InitEntryTable(table);
    LoadCatalogue(table, program, false, kExample, {});
    EXPECT_EQ(list.items, (std::vector<std::string>{"Главная"}));
}

TEST_F(UserCatalogueTest, AProgramFolderTheUserMayWriteKeepsItsOwnCatalogue) {
    EXPECT_EQ(Load(true), (std::vector<std::string>{"Главная"}));
    EXPECT_EQ(messages, (std::vector<std::string>{kMissingConfigMessage}));
    EXPECT_TRUE(DirectoryExists(program + "PICTOWATCH2CONFIG"));
    EXPECT_FALSE(GetFileAttributes(configHome).exists);
    EXPECT_EQ(CatalogueRoot(program, true), program + "PICTOWATCH2CONFIG");
    EXPECT_EQ(CatalogueRoot(program, false), root);
}

}  // namespace
}  // namespace pw

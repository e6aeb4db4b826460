// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/SourceFolders.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace pw {
namespace {

// Loads a catalogue from config.ini files in temporary folders and checks the entries, their
// order, the reported messages and the growth of the table. EntryTable hands the label of each
// entry to an EntryList; this one keeps the labels, so a test can compare table and list index by
// index. Loading through Catalogue puts the built-in entry at index 0 and the folders after it,
// while ScanSourceFolders by itself adds no built-in entry.
struct RecordingList : EntryList {
    std::vector<std::string> items;
    void AppendItem(const std::string& text) override { items.push_back(text); }
};

// list is declared before table because table is constructed with it. Load() has to set up the
// built-in entry before it reads the folders, or that entry would not be number 0.
struct Catalogue {
    RecordingList list;
    EntryTable table{list};
    std::vector<std::string> messages;
    void Load(const std::string& programFolder) {
        InitEntryTable(table);
        LoadSourceFolders(table, programFolder,
                          [this](const std::string& m) { messages.push_back(m); });
    }
};

// The members build on one another in order: dir, then program, then root. root itself is not
// created, so a test that wants it missing just calls Load(), and the others make it first.
class SourceFoldersTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::string program = dir.path() + "/";
    std::string root = program + "PICTOWATCH2CONFIG";

    void Config(const std::string& sub, const std::string& text) {
        test::MakeDirs(root + "/" + sub);
        test::WriteFile(root + "/" + sub + "/config.ini", text);
    }
};

TEST_F(SourceFoldersTest, MissingConfigFolderIsReportedOnceThenCreated) {
    Catalogue first;
    first.Load(program);
    EXPECT_EQ(first.messages,
              (std::vector<std::string>{
                  "Ошибка.Нет директории PICTOWATCH2CONFIG.Директория будет создана."}));
    EXPECT_EQ(first.list.items, (std::vector<std::string>{"Главная"}));
    EXPECT_TRUE(DirectoryExists(root));

    // The first load made the folder, so this one finds it empty and has nothing to report.
    Catalogue second;
    second.Load(program);
    EXPECT_TRUE(second.messages.empty());
    EXPECT_EQ(second.table.count(), 1);
}

TEST_F(SourceFoldersTest, ConfigFolderMayBeALinkToAFolderAndADanglingLinkIsMissing) {
    const std::string real = dir.path() + "/catalogue";
    test::MakeDirs(real + "/a");
    test::WriteFile(real + "/a/config.ini", "[config]\ntab_title=Linked\n");
    ASSERT_EQ(::symlink(real.c_str(), root.c_str()), 0);
    Catalogue linked;
    linked.Load(program);
    EXPECT_TRUE(linked.messages.empty());
    EXPECT_EQ(linked.list.items, (std::vector<std::string>{"Главная", "Linked"}));

    // The link stays behind and now leads nowhere, which must count as a missing folder.
    test::RemoveTree(real);
    Catalogue dangling;
    dangling.Load(program);
    EXPECT_EQ(dangling.messages.size(), 1u);
    EXPECT_EQ(dangling.table.count(), 1);
}

TEST_F(SourceFoldersTest, BuiltInEntryComesFirst) {
    test::MakeDirs(root);
    Catalogue c;
    c.Load(program);
    ASSERT_EQ(c.table.count(), 1);
    EXPECT_EQ(c.table.url(0), kBuiltInUrl);
    EXPECT_EQ(c.table.fileType(0), ".jpg");
    EXPECT_EQ(c.table.title(0), "Главная");
    EXPECT_EQ(c.table.description(0), "Привет.Это моя прога.");
    EXPECT_TRUE(c.messages.empty());
}

TEST_F(SourceFoldersTest, EachSubfolderWithConfigBecomesOneEntry) {
    Config("a_empty", "");
    // Section and key names are in mixed case and the title is in quotes; the checks below expect
    // the case to be ignored and the quotes dropped.
    Config("b_full",
           "[CONFIG]\nURL=http://pics/x.png\nfiletype=.png\nTitle=\"Quoted\"\nopisatie=Desc\n"
           "tab_title=Tab B\n");
    Config("c_empty_tab", "[config]\ntab_title=\n");
    Config(".d_hidden", "[config]\ntitle=Hidden\n");
    Config("e_long", "[config]\nopisatie=" + std::string(3000, 'z') + "\n");
    test::MakeDirs(root + "/f_no_config");
    // A config.ini that is itself a folder does not count, nor does one a level deeper or one
    // directly in the root.
    test::MakeDirs(root + "/g_config_is_folder/config.ini");
    test::MakeDirs(root + "/h_deeper/inner");
    test::WriteFile(root + "/h_deeper/inner/config.ini", "[config]\ntitle=Deep\n");
    test::WriteFile(root + "/config.ini", "[config]\ntitle=Loose file\n");
    test::WriteFile(root + "/loose.txt", "x");

    Catalogue c;
    c.Load(program);
    // The built-in entry, then .d_hidden, a_empty, b_full, c_empty_tab and e_long, in that order.
    ASSERT_EQ(c.table.count(), 6);
    ASSERT_EQ(c.list.items.size(), 6u);
    // A hidden folder is read like any other; "." sorts before letters.
    EXPECT_EQ(c.table.title(1), "Hidden");
    EXPECT_EQ(c.list.items[1], "Null");

    // An empty config.ini gives every default.
    EXPECT_EQ(c.table.url(2), kDefaultUrl);
    EXPECT_EQ(c.table.fileType(2), ".jpg");
    EXPECT_EQ(c.table.title(2), "text");
    EXPECT_EQ(c.table.description(2), "opisanie");
    EXPECT_EQ(c.list.items[2], "Null");

    EXPECT_EQ(c.table.url(3), "http://pics/x.png");
    EXPECT_EQ(c.table.fileType(3), ".png");
    EXPECT_EQ(c.table.title(3), "Quoted");
    EXPECT_EQ(c.table.description(3), "Desc");
    EXPECT_EQ(c.list.items[3], "Tab B");

    EXPECT_EQ(c.list.items[4], "");  // present but empty: not "Null"
    // 3000 characters were written and 2047 are kept.
    EXPECT_EQ(c.table.description(5), std::string(2047, 'z'));
}

TEST_F(SourceFoldersTest, UnreadableConfigStillAppendsDefaults) {
    // Mode 0 does not stop root from reading, so the defaults would not be seen.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Config("locked", "[config]\ntitle=Secret\n");
    ::chmod((root + "/locked/config.ini").c_str(), 0);
    Catalogue c;
    c.Load(program);
    ASSERT_EQ(c.table.count(), 2);
    EXPECT_EQ(c.table.title(1), "text");
}

TEST_F(SourceFoldersTest, ScanAcceptsPathWithOrWithoutSeparator) {
    Config("one", "[config]\ntitle=One\n");
    for (const std::string& path : {root, root + "/"}) {
        RecordingList list;
        EntryTable table(list);
        ScanSourceFolders(table, path);
        ASSERT_EQ(table.count(), 1) << path;
        EXPECT_EQ(table.title(0), "One");
    }
}

TEST(EntryTable, GrowsAt50Then300ThenBy100) {
    RecordingList list;
    EntryTable table(list);
    EXPECT_EQ(table.capacity(), 50);
    EXPECT_EQ(table.nextSize(), 300);
    struct Step {
        int count;
        int capacity;
        int nextSize;
    };
    // Growth comes with the append that finds the table full, not with the one that fills it: 50
    // entries still fit in 50, and the 51st makes it 300. One table runs through all the steps, so
    // their counts must rise.
    const Step steps[] = {{50, 50, 300},   {51, 300, 400},  {300, 300, 400},
                          {301, 400, 500}, {400, 400, 500}, {401, 500, 600}};
    for (const Step& step : steps) {
        while (table.count() < step.count)
            table.AppendEntry("u", ".jpg", "t", "d", std::to_string(table.count()));
        EXPECT_EQ(table.capacity(), step.capacity) << "at count " << step.count;
        EXPECT_EQ(table.nextSize(), step.nextSize) << "at count " << step.count;
    }
    EXPECT_EQ(static_cast<int>(list.items.size()), table.count());
    // Each label was the count before its append, so label 300 at index 300 shows that growth kept
    // the order.
    EXPECT_EQ(list.items[300], "300");
    EXPECT_EQ(table.url(400), "u");
}

TEST(EntryTable, ListThatRefusesAnItemKeepsTableAndListInStep) {
    struct FullList : EntryList {
        void AppendItem(const std::string&) override {
            throw std::runtime_error("Unable to insert a line");
        }
    } list;
    EntryTable table(list);
    EXPECT_THROW(table.AppendEntry("u", ".jpg", "t", "d", "x"), std::runtime_error);
    // The failed entry must not be counted, or the table would have a row that the list lacks.
    EXPECT_EQ(table.count(), 0);
}

TEST_F(SourceFoldersTest, FortyNineConfiguredFoldersFillTheTableExactly) {
    for (int i = 0; i < 50; ++i) Config("e" + std::to_string(1000 + i), "[config]\n");
    RecordingList list;
    EntryTable table(list);
    InitEntryTable(table);
    // With the built-in entry these make 50, a full table that has not grown yet.
    for (int i = 0; i < 49; ++i) table.AppendEntry("u", ".jpg", "t", "d", "l");
    EXPECT_EQ(table.count(), 50);
    EXPECT_EQ(table.capacity(), 50);
    ScanSourceFolders(table, root);  // 50 more: the first of them makes it grow
    EXPECT_EQ(table.count(), 100);
    EXPECT_EQ(table.capacity(), 300);
}

}  // namespace
}  // namespace pw

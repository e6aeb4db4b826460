#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "cache/CacheFolder.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace pw {
namespace {

TEST(CacheNames, IndexThenFileTypeAsStored) {
    test::TempDir dir;
    test::ScopedTmpDir tmp(dir.path());
    EXPECT_EQ(GetTempFolder(), dir.path() + "/");
    EXPECT_EQ(CacheFolder(), dir.path() + "/PICTOWATCH");
    EXPECT_EQ(CacheFileName(0, ".jpg"), "0.jpg");
    EXPECT_EQ(CacheFileName(10, ".gif"), "10.gif");
    EXPECT_EQ(CacheFileName(2, "jpg"), "2jpg");
    EXPECT_EQ(CachePath(12, ".png"), dir.path() + "/PICTOWATCH/12.png");
    EXPECT_TRUE(FileTypeStaysInCache(".jpg"));
    for (const char* bad : {"/../x.jpg", ".j\\pg", "c:.jpg"})
        EXPECT_FALSE(FileTypeStaysInCache(bad));
}

TEST(CacheFolder, CreatedAtStartAndAnExistingOneIsKept) {
    test::TempDir dir;
    test::ScopedTmpDir tmp(dir.path());
    CreateCacheFolder();
    EXPECT_TRUE(DirectoryExists(CacheFolder()));
    test::WriteFile(CachePath(3, ".jpg"), "earlier run");
    CreateCacheFolder();
    EXPECT_EQ(test::ReadFile(CachePath(3, ".jpg")), "earlier run");
}

class DeleteFolderTreeTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::string cache = dir / "PICTOWATCH";
    std::vector<std::string> messages;
    MessageSink sink = [this](const std::string& m) { messages.push_back(m); };
};

TEST_F(DeleteFolderTreeTest, RemovesEverythingDepthFirst) {
    test::MakeDirs(cache + "/sub/.hidden_sub");
    test::WriteFile(cache + "/0.jpg", "a");
    test::WriteFile(cache + "/.hidden.png", "b");
    test::WriteFile(cache + "/readonly.gif", "c");
    ::chmod((cache + "/readonly.gif").c_str(), 0444);
    test::WriteFile(cache + "/sub/1.jpg", "d");
    test::WriteFile(cache + "/sub/.hidden_sub/2.jpg", "e");
    test::MakeDirs(cache + "/locked_sub");
    test::WriteFile(cache + "/locked_sub/3.jpg", "f");
    ::chmod((cache + "/locked_sub").c_str(), 0555);

    DeleteFolderTree(cache, sink);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(GetFileAttributes(cache).exists);
}

TEST_F(DeleteFolderTreeTest, LinksAreRemovedAsLinksAndTheirTargetsSurvive) {
    test::MakeDirs(cache);
    test::MakeDirs(dir / "outside");
    test::WriteFile(dir / "outside/keep.jpg", "keep");
    test::WriteFile(dir / "outside.jpg", "keep too");
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (cache + "/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside.jpg").c_str(), (cache + "/filelink.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent", (cache + "/dangling").c_str()), 0);
    ::chmod((dir / "outside.jpg").c_str(), 0444);

    DeleteFolderTree(cache, sink);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(GetFileAttributes(cache).exists);
    EXPECT_EQ(test::ReadFile(dir / "outside/keep.jpg"), "keep");
    EXPECT_EQ(test::ReadFile(dir / "outside.jpg"), "keep too");
    // The link's target kept its own attributes: nothing reached through the link was changed.
    EXPECT_TRUE(GetFileAttributes(dir / "outside.jpg").readOnly);
}

// Refuses to delete chosen files, as a file held open by another program would on Windows.
class RefusingOps : public FileOps {
  public:
    std::set<std::string> refused;
    bool DeleteFile(const std::string& path) const override {
        return refused.count(path) ? false : FileOps::DeleteFile(path);
    }
};

TEST_F(DeleteFolderTreeTest, UndeletableFileIsReportedOnceAndTheRestGoes) {
    test::MakeDirs(cache + "/sub");
    test::WriteFile(cache + "/0.jpg", "a");
    test::WriteFile(cache + "/1.jpg", "held");
    test::WriteFile(cache + "/sub/2.jpg", "b");
    RefusingOps ops;
    ops.refused = {cache + "/1.jpg"};

    DeleteFolderTree(cache, sink, ops);
    EXPECT_EQ(messages, (std::vector<std::string>{"Could NOT delete " + cache + "/1.jpg"}));
    EXPECT_TRUE(DirectoryExists(cache));  // it cannot go while a file is left in it
    EXPECT_FALSE(GetFileAttributes(cache + "/0.jpg").exists);
    EXPECT_FALSE(GetFileAttributes(cache + "/sub").exists);
    EXPECT_TRUE(FileExists(cache + "/1.jpg"));
}

TEST_F(DeleteFolderTreeTest, MissingFolderIsNoError) {
    DeleteFolderTree(cache, sink);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace pw

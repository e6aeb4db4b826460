// SPDX-License-Identifier: MIT
// Private cache folders that copies ended by SIGKILL or a crash left in the temporary folder: a
// start removes the user's own that no running copy holds, and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "cache/CacheFolder.h"
#include "cache/StalePrivateFolders.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace pw {
namespace {

TEST(PrivateFolderName, IsExactlyWhatMkdtempMakesOfTheCacheFoldersPattern) {
    for (const char* name : {"PICTOWATCH-abcXYZ", "PICTOWATCH-000000", "PICTOWATCH-Zz09aA"})
        EXPECT_TRUE(IsPrivateFolderName(name)) << name;
    for (const char* name : {"PICTOWATCH", "PICTOWATCH-", "PICTOWATCH-abc12", "PICTOWATCH-abc1234",
                             "PICTOWATCH-ab_123", "PICTOWATCH-ab.123", "PICTOWATCH-ab-123",
                             "PICTOWATCH_abc123", "pictowatch-abc123", "xPICTOWATCH-abc123",
                             "PICTOWATCH-abc12\xc3\xa9", "PICTOWATCH2-abc12"})
        EXPECT_FALSE(IsPrivateFolderName(name)) << name;
}

// A temporary folder of the test's own, with TMPDIR pointing at it.
class StalePrivateFoldersTest : public ::testing::Test {
  protected:
    // A folder such as a killed copy leaves: a picture and a subfolder in it, then `mode`.
    std::string Leftover(const std::string& name, mode_t mode = 0700) {
        std::string path = dir / name;
        test::MakeDirs(path + "/sub");
        test::WriteFile(path + "/1.jpg", "picture");
        test::WriteFile(path + "/sub/2.jpg", "in a subfolder");
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }
    static bool Exists(const std::string& path) { return GetFileAttributes(path).exists; }
    static void Sweep(const std::string& temp) {
        RemoveStalePrivateFolders(FolderHandle::Open(temp), temp + "/");
    }

    test::TempDir dir;
    test::ScopedTmpDir tmp{dir.path()};
};

TEST_F(StalePrivateFoldersTest, AStartRemovesTheUsersOwnThatNoCopyHoldsAndLeavesEverythingElse) {
    // Left by killed copies: removed, links inside as links.
    const std::string outside = dir / "outside";
    test::MakeDirs(outside);
    test::WriteFile(outside + "/precious.jpg", "not the cache's");
    const std::string killed = Leftover("PICTOWATCH-Killed");
    ASSERT_EQ(::symlink(outside.c_str(), (killed + "/sub/link").c_str()), 0);
    test::WriteFile(killed + "/readonly.gif", "r");
    ASSERT_EQ(::chmod((killed + "/readonly.gif").c_str(), 0400), 0);
    const std::string empty = dir / "PICTOWATCH-abc123";
    ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);

    // Everything else stays exactly as it is.
    const std::string running = Leftover("PICTOWATCH-Runnin");
    const FolderHandle held = FolderHandle::Open(running);
    ASSERT_TRUE(held.TryLock());  // a running copy's
    std::vector<std::string> kept = {running};
    for (const mode_t mode : {0755, 0770, 0701, 0500, 01700, 02700})
        kept.push_back(Leftover("PICTOWATCH-m" + std::to_string(100000 + mode).substr(1), mode));
    for (const char* name : {"PICTOWATCH-abc12", "PICTOWATCH-abc1234", "PICTOWATCH-ab_123",
                             "pictowatch-abc123", "xPICTOWATCH-abc123"})
        kept.push_back(Leftover(name));
    const std::string target = Leftover("target");
    const std::string link = dir / "PICTOWATCH-linked";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string file = dir / "PICTOWATCH-afile1";
    test::WriteFile(file, "a file");
    ASSERT_EQ(::chmod(file.c_str(), 0700), 0);
    const std::string fifo = dir / "PICTOWATCH-afifo1";  // opening it to read would wait
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0700), 0);
    std::optional<std::string> otherUsers;
    const std::string nobody = Leftover("PICTOWATCH-nobody");
    if (::geteuid() != 65534 && ::chown(nobody.c_str(), 65534, 65534) == 0) otherUsers = nobody;
    const std::string usual = Leftover("PICTOWATCH");  // an earlier run's, reused

    const CacheFolderHandle cache = CreateCacheFolder();
    EXPECT_FALSE(Exists(killed));
    EXPECT_FALSE(Exists(empty));
    EXPECT_EQ(test::ReadFile(outside + "/precious.jpg"), "not the cache's");
    EXPECT_FALSE(cache.isPrivateFolder());
    EXPECT_TRUE(cache.Holds("1.jpg"));
    if (otherUsers) kept.push_back(*otherUsers);
    for (const std::string& folder : kept) {
        EXPECT_EQ(test::ReadFile(folder + "/1.jpg"), "picture") << folder;
        EXPECT_EQ(test::ReadFile(folder + "/sub/2.jpg"), "in a subfolder") << folder;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::ReadFile(target + "/1.jpg"), "picture");
    EXPECT_EQ(test::ReadFile(file), "a file");
    EXPECT_TRUE(Exists(fifo));
    if (!otherUsers) GTEST_SKIP() << "cannot give a folder to another user here";
}

// A copy sweeps at its start just while another has made its private folder and not yet locked
// it: the sweep takes the folder (unheld, it looks like a killed copy's), or holds it while the
// maker tries its lock. Either way the maker notices and makes another, and never works in a
// folder that is gone or not its own.
TEST_F(StalePrivateFoldersTest, AFolderSweptBeforeItsMakerLocksItIsMadeAgain) {
    const CacheFolderHandle first = CreateCacheFolder();  // holds the usual folder
    ASSERT_FALSE(first.isPrivateFolder());
    for (const bool sweepStillHolds : {false, true}) {
        SCOPED_TRACE(sweepStillHolds ? "the sweep holds it" : "the sweep removed it");
        std::vector<std::string> made;
        FolderHandle sweeping;
        CacheFolderHandle second = CreateCacheFolder([&](const std::string& name) {
            made.push_back(name);
            if (made.size() > 1) return;
            if (sweepStillHolds) {
                sweeping = FolderHandle::Open(dir / name);
                EXPECT_TRUE(sweeping.TryLock());
            } else {
                Sweep(dir.path());
                EXPECT_FALSE(Exists(dir / name));
            }
        });
        ASSERT_EQ(made.size(), 2u);
        sweeping = FolderHandle();
        ASSERT_TRUE(second.isPrivateFolder());
        ASSERT_TRUE(second.folder().valid());
        EXPECT_EQ(second.path(), dir / made[1]);
        test::WriteFile(second.PathOf("1.jpg"), "ours");
        EXPECT_TRUE(second.Holds("1.jpg"));  // the folder held is the one of that name

        // Held from then on: a later start's sweep leaves it, and takes the first one made.
        Sweep(dir.path());
        EXPECT_EQ(test::ReadFile(second.PathOf("1.jpg")), "ours");
        EXPECT_FALSE(Exists(dir / made[0]));
        second.Remove({});
        EXPECT_FALSE(Exists(second.path()));
    }
}

// Two copies' private folders: the one still running keeps its folder through a third start,
// the one gone without its end loses it.
TEST_F(StalePrivateFoldersTest, ACopysFolderGoesOnlyOnceTheCopyHasGone) {
    const CacheFolderHandle first = CreateCacheFolder();
    std::optional<CacheFolderHandle> killed = CreateCacheFolder();
    const CacheFolderHandle running = CreateCacheFolder();
    ASSERT_TRUE(killed->isPrivateFolder());
    ASSERT_TRUE(running.isPrivateFolder());
    const std::string killedPath = killed->path();
    test::WriteFile(killed->PathOf("1.jpg"), "killed");
    test::WriteFile(running.PathOf("1.jpg"), "running");
    killed.reset();  // its lock goes with it, as the kernel lets go of a killed copy's

    const CacheFolderHandle third = CreateCacheFolder();
    EXPECT_FALSE(Exists(killedPath));
    EXPECT_EQ(test::ReadFile(running.PathOf("1.jpg")), "running");
    EXPECT_TRUE(third.isPrivateFolder());
    EXPECT_NE(third.path(), running.path());
}

}  // namespace
}  // namespace pw

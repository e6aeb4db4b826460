// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "cache/CacheFolder.h"
#include "cache/DownloadToFile.h"
#include "platform/FileSystem.h"
#include "support/ScriptedServer.h"
#include "support/TestSupport.h"

namespace pw {
namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `work` in a child process that, like any user but root, is bound by permission bits
// (root's override of them is dropped); true when it returned true.
bool RunBoundByPermissions(const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) ::_exit(2);
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        if (::syscall(SYS_capset, &header, data) != 0) ::_exit(2);
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A temporary folder of the test's own, with TMPDIR pointing at it.
class CacheFolderTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    test::ScopedTmpDir tmp{dir.path()};
    std::string usual = dir / "PICTOWATCH";
    std::vector<std::string> messages;
    MessageSink sink = [this](const std::string& m) { messages.push_back(m); };
};

TEST_F(CacheFolderTest, NamesAreTheIndexThenTheFileTypeAsStored) {
    EXPECT_EQ(GetTempFolder(), dir.path() + "/");
    EXPECT_EQ(CacheFolder(), usual);
    EXPECT_EQ(CacheFileName(0, ".jpg"), "0.jpg");
    EXPECT_EQ(CacheFileName(10, ".gif"), "10.gif");
    EXPECT_EQ(CacheFileName(2, "jpg"), "2jpg");
    EXPECT_EQ(CreateCacheFolder().PathOf("12.png"), usual + "/12.png");
    EXPECT_TRUE(FileTypeStaysInCache(".jpg"));
    for (const char* bad : {"/../x.jpg", ".j\\pg", "c:.jpg"})
        EXPECT_FALSE(FileTypeStaysInCache(bad));
}

TEST_F(CacheFolderTest, CreatedPrivateAtStartAndAnEarlierRunsFolderIsKept) {
    {
        const mode_t previous = ::umask(0);
        CacheFolderHandle first = CreateCacheFolder();
        ::umask(previous);
        EXPECT_FALSE(first.isPrivateFolder());
        EXPECT_EQ(first.path(), usual);
        EXPECT_EQ(ModeOf(usual), 0700u);
    }  // that run ended without its shutdown

    test::WriteFile(usual + "/3.jpg", "earlier run");
    const CacheFolderHandle second = CreateCacheFolder();
    EXPECT_EQ(second.path(), usual);
    EXPECT_TRUE(second.Holds("3.jpg"));
    EXPECT_FALSE(second.Holds("4.jpg"));
    EXPECT_EQ(test::ReadFile(usual + "/3.jpg"), "earlier run");
}

// What another user may have put in the temporary folder under the cache folder's name.
enum class Taken { kLinkToFolder, kWritableByOthers, kWritableByGroup, kOtherOwner, kPlainFile };

class TakenNameTest : public CacheFolderTest, public ::testing::WithParamInterface<Taken> {};

TEST_P(TakenNameTest, APrivateFolderIsUsedAndTheTakenNameIsNeverTouched) {
    const std::string victim = dir / "victim";
    test::MakeDirs(victim + "/sub");
    test::WriteFile(victim + "/1.jpg", "planted or precious");
    test::WriteFile(victim + "/sub/2.jpg", "in a subfolder");
    mode_t expectedMode = 0755;
    switch (GetParam()) {
        case Taken::kLinkToFolder:
            ASSERT_EQ(::symlink(victim.c_str(), usual.c_str()), 0);
            break;
        case Taken::kWritableByOthers:
        case Taken::kWritableByGroup:
            expectedMode = GetParam() == Taken::kWritableByOthers ? 0777 : 0770;
            std::filesystem::rename(victim, usual);
            ASSERT_EQ(::chmod(usual.c_str(), expectedMode), 0);
            break;
        case Taken::kOtherOwner:
            std::filesystem::rename(victim, usual);
            ASSERT_EQ(::chmod(usual.c_str(), expectedMode), 0);
            if (::chown(usual.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot chown here";
            break;
        case Taken::kPlainFile:
            test::WriteFile(usual, "a file");
            break;
    }
    const std::string takenPath = GetParam() == Taken::kLinkToFolder ? victim : usual;
    const auto before =
        GetParam() == Taken::kPlainFile ? std::vector<std::string>{} : NamesIn(takenPath);

    CacheFolderHandle cache = CreateCacheFolder();
    ASSERT_TRUE(cache.isPrivateFolder());
    ASSERT_TRUE(cache.folder().valid());
    EXPECT_EQ(cache.path().substr(0, usual.size() + 1), usual + "-");
    EXPECT_EQ(cache.path().size(), usual.size() + 7);
    EXPECT_EQ(ModeOf(cache.path()), 0700u);
    EXPECT_FALSE(cache.Holds("1.jpg"));  // the planted picture is not taken for a cached one
    test::WriteFile(cache.PathOf("1.jpg"), "ours");

    cache.Remove(sink);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(std::filesystem::exists(cache.path()));
    if (GetParam() == Taken::kPlainFile) {
        EXPECT_EQ(test::ReadFile(usual), "a file");
        return;
    }
    EXPECT_EQ(NamesIn(takenPath), before);
    EXPECT_EQ(test::ReadFile(takenPath + "/1.jpg"), "planted or precious");
    EXPECT_EQ(test::ReadFile(takenPath + "/sub/2.jpg"), "in a subfolder");
    if (GetParam() != Taken::kLinkToFolder) {
        EXPECT_EQ(ModeOf(usual), expectedMode);
    }
}

std::string TakenName(const ::testing::TestParamInfo<Taken>& info) {
    static const char* const names[] = {"LinkToFolder", "WritableByOthers", "WritableByGroup",
                                        "OtherOwner", "PlainFile"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Cases, TakenNameTest,
                         ::testing::Values(Taken::kLinkToFolder, Taken::kWritableByOthers,
                                           Taken::kWritableByGroup, Taken::kOtherOwner,
                                           Taken::kPlainFile),
                         TakenName);

// Two copies of the program at once: the second finds the usual folder locked by the first and
// makes one of its own, which the first copy's end leaves alone.
TEST_F(CacheFolderTest, SecondRunningCopyGetsAFolderOfItsOwnThatOutlivesTheFirst) {
    CacheFolderHandle first = CreateCacheFolder();
    CacheFolderHandle second = CreateCacheFolder();
    EXPECT_FALSE(first.isPrivateFolder());
    ASSERT_TRUE(second.isPrivateFolder());
    EXPECT_EQ(second.path().rfind(usual + "-", 0), 0u);
    test::WriteFile(second.PathOf("1.jpg"), "second copy's picture");

    first.Remove(sink);
    first = CacheFolderHandle();
    EXPECT_FALSE(GetFileAttributes(usual).exists);
    EXPECT_EQ(test::ReadFile(second.PathOf("1.jpg")), "second copy's picture");
    test::ScriptedServer server({test::ServerScript().Send(test::HttpResponse("fresh")).Close()});
    PollWaiter waiter;
    EXPECT_TRUE(DownloadToFile(server.Address("/2.jpg"), second.folder(), "2.jpg", waiter));
    EXPECT_EQ(test::ReadFile(second.PathOf("2.jpg")), "fresh");

    // A copy started once the first has ended takes the usual folder again.
    const CacheFolderHandle third = CreateCacheFolder();
    EXPECT_FALSE(third.isPrivateFolder());
    second.Remove(sink);
    EXPECT_FALSE(GetFileAttributes(second.path()).exists);
    EXPECT_TRUE(messages.empty());
}

TEST_F(CacheFolderTest, RemovalEmptiesEverythingDepthFirst) {
    CacheFolderHandle cache = CreateCacheFolder();
    test::MakeDirs(usual + "/sub/.hidden_sub");
    test::WriteFile(usual + "/0.jpg", "a");
    test::WriteFile(usual + "/.hidden.png", "b");
    test::WriteFile(usual + "/readonly.gif", "c");
    ::chmod((usual + "/readonly.gif").c_str(), 0444);
    test::WriteFile(usual + "/sub/1.jpg", "d");
    test::WriteFile(usual + "/sub/.hidden_sub/2.jpg", "e");
    test::MakeDirs(usual + "/locked_sub");
    test::WriteFile(usual + "/locked_sub/3.jpg", "f");
    ::chmod((usual + "/locked_sub").c_str(), 0555);

    cache.Remove(sink);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(GetFileAttributes(usual).exists);
}

// Subfolders whose owner may not list, enter or change them (left so by some tool, or a test):
// the removal gives them their owner's permissions back and takes them with everything inside.
TEST_F(CacheFolderTest, SubfoldersWithoutTheOwnersPermissionsAreRemovedToo) {
    CacheFolderHandle cache = CreateCacheFolder();
    for (const auto& [name, mode] : {std::pair{"none", 0000}, std::pair{"search_only", 0100},
                                     std::pair{"no_read", 0300}, std::pair{"no_search", 0600}}) {
        test::MakeDirs(usual + "/" + name + "/inner");
        test::WriteFile(usual + "/" + name + "/1.jpg", "a");
        test::WriteFile(usual + "/" + name + "/inner/2.jpg", "b");
        ::chmod((usual + "/" + name + "/inner").c_str(), 0);
        ::chmod((usual + "/" + name).c_str(), mode_t(mode));
    }
    EXPECT_TRUE(RunBoundByPermissions([&] {
        cache.Remove(sink);
        return messages.empty();
    }));
    EXPECT_FALSE(GetFileAttributes(usual).exists);
}

TEST_F(CacheFolderTest, LinksInsideAreRemovedAsLinksAndTheirTargetsSurvive) {
    CacheFolderHandle cache = CreateCacheFolder();
    test::MakeDirs(dir / "outside");
    test::WriteFile(dir / "outside/keep.jpg", "keep");
    test::WriteFile(dir / "outside.jpg", "keep too");
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (usual + "/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside.jpg").c_str(), (usual + "/filelink.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent", (usual + "/dangling").c_str()), 0);
    ::chmod((dir / "outside.jpg").c_str(), 0444);

    cache.Remove(sink);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(GetFileAttributes(usual).exists);
    EXPECT_EQ(test::ReadFile(dir / "outside/keep.jpg"), "keep");
    EXPECT_EQ(test::ReadFile(dir / "outside.jpg"), "keep too");
    // The link's target kept its own attributes: nothing reached through the link was changed.
    EXPECT_EQ(ModeOf(dir / "outside.jpg"), 0444u);
}

TEST_F(CacheFolderTest, UndeletableFileIsReportedOnceAndTheRestGoes) {
    CacheFolderHandle cache = CreateCacheFolder();
    test::MakeDirs(usual + "/sub");
    test::WriteFile(usual + "/0.jpg", "a");
    test::WriteFile(usual + "/1.jpg", "held");
    test::WriteFile(usual + "/sub/2.jpg", "b");
    // Refuses one file, as a file held open by another program would on Windows.
    const DeleteEntry refusing = [](const FolderHandle& folder, const std::string& name) {
        return name != "1.jpg" && folder.Unlink(name);
    };

    cache.Remove(sink, refusing);
    EXPECT_EQ(messages, (std::vector<std::string>{"Could NOT delete " + usual + "/1.jpg"}));
    EXPECT_EQ(NamesIn(usual), std::vector<std::string>{"1.jpg"});  // it cannot go while a file
                                                                   // is left in it
}

TEST_F(CacheFolderTest, FolderGoneBeforeShutdownIsNoError) {
    CacheFolderHandle cache = CreateCacheFolder();
    ASSERT_EQ(::rmdir(usual.c_str()), 0);
    cache.Remove(sink);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(GetFileAttributes(usual).exists);
}

// The cache folder's name no longer leads to it at shutdown: the folder chosen at start is
// emptied through its descriptor, and whatever now has the name is left as it is (an empty
// folder too, which a removal by name would take).
TEST_F(CacheFolderTest, NameSwappedDuringTheRunIsLeftAlone) {
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "replaced by a link" : "moved, and an empty folder made in its place");
        test::TempDir scratch;
        const std::string moved = scratch / "moved";
        const std::string other = scratch / "other";
        test::MakeDirs(other);
        if (link) test::WriteFile(other + "/1.jpg", "not ours");
        CacheFolderHandle cache = CreateCacheFolder();
        test::WriteFile(usual + "/1.jpg", "ours");

        std::filesystem::rename(usual, moved);
        if (link) {
            ASSERT_EQ(::symlink(other.c_str(), usual.c_str()), 0);
        } else {
            ASSERT_EQ(::mkdir(usual.c_str(), 0700), 0);
        }
        cache.Remove(sink);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(NamesIn(moved), std::vector<std::string>{});
        if (link) {
            EXPECT_TRUE(std::filesystem::is_symlink(usual));
            EXPECT_EQ(test::ReadFile(other + "/1.jpg"), "not ours");
        } else {
            EXPECT_TRUE(DirectoryExists(usual));
        }
        std::filesystem::remove(usual);
    }
}

}  // namespace
}  // namespace pw

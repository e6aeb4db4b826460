// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/UserFolders.h"
#include "support/TestSupport.h"

namespace pw {
namespace {

std::string PasswordHome() {
    char buffer[16384];
    passwd entry{};
    passwd* found = nullptr;
    ::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found);
    return found && found->pw_dir ? found->pw_dir : "";
}

TEST(UserConfigHome, AnAbsoluteXdgConfigHomeElseDotConfigInTheHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const std::string fromPasswd = PasswordHome() + "/.config";
    for (const Case& c : {
             Case{"/x/conf", "/h", "/x/conf"},
             Case{"/x/conf//", "/h", "/x/conf"},
             Case{"relative/conf", "/h", "/h/.config"},  // a relative one is ignored
             Case{"", "/h/", "/h/.config"},
             Case{nullptr, "/h", "/h/.config"},
             Case{nullptr, "/", "/.config"},
             Case{nullptr, "not/absolute", fromPasswd},
             Case{nullptr, nullptr, fromPasswd},
         }) {
        test::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        test::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(UserConfigHome(), c.expected) << "XDG_CONFIG_HOME=" << (c.xdg ? c.xdg : "(unset)")
                                                << " HOME=" << (c.home ? c.home : "(unset)");
    }
}

TEST(MakeFolderPath, MakesTheMissingFoldersWithTheModeAndUsesThoseThere) {
    test::TempDir dir;
    const ::mode_t old = ::umask(022);
    const std::string path = dir / "a/b/c";
    EXPECT_TRUE(MakeFolderPath(path, 0700));
    ::umask(old);
    for (const std::string& made : {dir / "a", dir / "a/b", path}) {
        struct stat st {};
        ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
    // A link to a folder on the way is followed; a file in the way, or a relative path, fails.
    ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(MakeFolderPath(dir / "link/b/d", 0700));
    EXPECT_TRUE(DirectoryExists(dir / "a/b/d"));
    test::WriteFile(dir / "file", "x");
    EXPECT_FALSE(MakeFolderPath(dir / "file/sub", 0700));
    EXPECT_FALSE(MakeFolderPath("relative/sub", 0700));
    EXPECT_FALSE(DirectoryExists("relative"));
}

TEST(MayWriteFolder, AsTheKernelDecidesForTheUser) {
    test::TempDir dir;
    EXPECT_TRUE(MayWriteFolder(dir.path()));
    EXPECT_FALSE(MayWriteFolder(dir / "missing"));
    EXPECT_FALSE(MayWriteFolder(""));
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any folder";
    test::MakeDirs(dir / "locked");
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    EXPECT_FALSE(MayWriteFolder(dir / "locked"));
}

}  // namespace
}  // namespace pw

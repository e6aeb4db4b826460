// SPDX-License-Identifier: MIT
// Keeping a cached picture: the copy holds its bytes exactly, replaces what stood at the name
// (a link as a link), and a failed or cancelled copy leaves the target and the folder as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cache/PictureCopy.h"
#include "support/DownloadFolder.h"

namespace pw {
namespace {

std::string Bytes(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7919) >> 3);
    return out;
}

class PictureCopyTest : public ::testing::Test {
  protected:
    test::DownloadFolder cache;
    test::DownloadFolder target;
    std::atomic<bool> cancel{false};
    const std::string picture = Bytes(3 * 1024 * 1024 + 17);  // more than one piece

    void SetUp() override { test::WriteFile(cache.Path("1.png"), picture); }
    CopyOutcome Copy(const std::string& path) {
        return CopyFileAtomically(ReadOnlyFile::Open(cache.Path("1.png")), path, cancel);
    }
};

TEST_F(PictureCopyTest, BytesExactlyAsTheyCameAndNothingElseLeft) {
    test::WriteFile(target.Path("kept.png"), "an older file");
    EXPECT_TRUE(Copy(target.Path("kept.png")).ok());
    EXPECT_EQ(test::ReadFile(target.Path("kept.png")), picture);
    EXPECT_EQ(target.Names(), std::vector<std::string>{"kept.png"});
}

TEST_F(PictureCopyTest, LinkAtTheNameIsReplacedNotFollowed) {
    test::WriteFile(target.Path("elsewhere"), "not to be written");
    ASSERT_EQ(::symlink(target.Path("elsewhere").c_str(), target.Path("kept.png").c_str()), 0);
    EXPECT_TRUE(Copy(target.Path("kept.png")).ok());
    EXPECT_FALSE(std::filesystem::is_symlink(target.Path("kept.png")));
    EXPECT_EQ(test::ReadFile(target.Path("kept.png")), picture);
    EXPECT_EQ(test::ReadFile(target.Path("elsewhere")), "not to be written");
}

TEST_F(PictureCopyTest, FailuresLeaveTheTargetAlone) {
    // The folder is missing.
    const CopyOutcome missing = Copy(target.Path("gone/kept.png"));
    EXPECT_EQ(missing.trouble, CopyTrouble::kFolderMissing);
    EXPECT_EQ(CopyTroubleText(missing), "Папку для картинки не удалось открыть.");

    // The source is gone.
    const CopyOutcome noSource = CopyFileAtomically(ReadOnlyFile::Open(cache.Path("none.png")),
                                                    target.Path("k.png"), cancel);
    EXPECT_EQ(noSource.trouble, CopyTrouble::kNoSource);

    // Cancelled before the first piece: the older file stays, no temporary file is left.
    test::WriteFile(target.Path("kept.png"), "an older file");
    cancel = true;
    EXPECT_EQ(Copy(target.Path("kept.png")).trouble, CopyTrouble::kCancelled);
    EXPECT_EQ(test::ReadFile(target.Path("kept.png")), "an older file");
    EXPECT_EQ(target.Names(), std::vector<std::string>{"kept.png"});

    // A folder at the name cannot be replaced by a file.
    cancel = false;
    std::filesystem::create_directory(target.Path("dir.png"));
    const CopyOutcome onFolder = Copy(target.Path("dir.png"));
    EXPECT_EQ(onFolder.trouble, CopyTrouble::kWriteFailed);
    EXPECT_EQ(CopyTroubleText(onFolder),
              "Картинку не удалось записать: под этим именем стоит папка.");
    EXPECT_EQ(target.Names(), (std::vector<std::string>{"dir.png", "kept.png"}));
}

TEST(CopyTroubleText, FullDisk) {
    EXPECT_EQ(CopyTroubleText({CopyTrouble::kWriteFailed, ENOSPC}),
              "Картинку не удалось записать: диск переполнен.");
    EXPECT_EQ(CopyTroubleText({}), "");
}

}  // namespace
}  // namespace pw

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/FileRead.h"
#include "support/TestSupport.h"

namespace pw {
namespace {

std::string Text(const FileBytes& f) { return std::string(f.bytes.begin(), f.bytes.end()); }

TEST(ReadRegularFile, ReadsWithinTheBoundAndSaysWhyNot) {
    test::TempDir dir;
    test::WriteFile(dir / "ten", "0123456789");
    test::MakeDirs(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);

    EXPECT_EQ(Text(ReadRegularFile(dir / "ten", 10)), "0123456789");
    EXPECT_EQ(ReadRegularFile(dir / "ten", 9).error, EFBIG);
    const FileBytes prefix = ReadRegularFile(dir / "ten", 4, Oversize::kKeepPrefix);
    EXPECT_EQ(prefix.error, 0);
    EXPECT_EQ(Text(prefix), "0123");
    EXPECT_EQ(ReadRegularFile(dir / "missing", 10).error, ENOENT);
    EXPECT_EQ(ReadRegularFile(dir / "folder", 10).error, EISDIR);
    EXPECT_EQ(ReadRegularFile(dir / "pipe", 10).error, kNotRegularFile);  // and no wait
}

}  // namespace
}  // namespace pw

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <tuple>

#include "pictures/FormatList.h"
#include "pictures/PictureFile.h"
#include "support/TestSupport.h"

namespace pw {
namespace {

TEST(PictureFile, ExtensionIsWhatFollowsTheLastDotOfTheName) {
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/PICTOWATCH/2.jpg", "jpg"},
        {"/tmp/PICTOWATCH/2.JPG", "JPG"},
        {"/tmp/PICTOWATCH/2jpg", ""},
        {"/tmp/v1.2/picture", ""},
        {"c:name.png", "png"},
        {"dir\\sub.d\\x", ""},
        {"/a/b.tar.gz", "gz"},
        {"/a/.hidden", "hidden"},
        {"/a/trailing.", ""},
    };
    for (const auto& [path, extension] : cases)
        EXPECT_EQ(PictureExtension(path), extension) << path;
}

TEST(PictureFile, FortyExtensionsAreReadWithoutRegardToCase) {
    EXPECT_EQ(PictureFormats().size(), 40u);
    for (const char* e : {"JPG", "Png", "tIf", "RGBA", "Emf", "PSP"})
        EXPECT_NE(FindReader(e), nullptr) << e;
    for (const char* e : {"", "html", "jpgx", "webp", "svg"})
        EXPECT_EQ(FindReader(e), nullptr) << e;
}

TEST(PictureFile, FilesThatCannotBeReadSayWhy) {
    test::TempDir dir;
    test::MakeDirs(dir / "folder.png");
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0644), 0);
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {dir / "page.html", "Unknown picture file extension (.html)", "file.extension-unknown"},
        {dir / "noext", "Unknown picture file extension (.)", "file.extension-unknown"},
        {dir / "missing.png",
         "Cannot open file \"" + dir / "missing.png" + "\". No such file or directory",
         "file.open-failed"},
        {dir / "folder.png", "Cannot open file \"" + dir / "folder.png" + "\". Is a directory",
         "file.open-failed"},
        // A pipe would block the open, then could be read forever.
        {dir / "pipe.png",
         "Cannot open file \"" + dir / "pipe.png" + "\". It is not a regular file",
         "file.not-regular"},
    };
    for (const auto& [path, message, reason] : cases) {
        try {
            ReadPictureFile(path);
            ADD_FAILURE() << path << " was read";
        } catch (const PictureError& e) {
            EXPECT_EQ(e.what(), message);
            EXPECT_EQ(e.reason(), reason) << path;
        }
    }
}

}  // namespace
}  // namespace pw

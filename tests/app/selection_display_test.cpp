// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QPlainTextEdit>
#include <QTest>

#include "app/EntryListBox.h"
#include "app/PictureBox.h"
#include "app/TitleLabel.h"
#include "tests/app/WindowFixture.h"

namespace pw::test {
namespace {

std::string PictureBytes(QSize size, const char* format) {
    return EncodedPicture(size, format, Qt::darkGreen);
}

class SelectionTest : public WindowTest {
  protected:
    void Entry(const std::string& sub, const std::string& fileType) {
        AddConfig(sub, "[config]\nfiletype=" + fileType + "\ntitle=Title " + sub +
                           "\nopisatie=About " + sub + "\n");
    }
    void Cache(int i, const std::string& fileType, const std::string& bytes) {
        MakeDirs(CacheDir());
        WriteFile(CacheDir() + "/" + std::to_string(i) + fileType, bytes);
    }
    QSize Shown() const { return form->Image1->picture().size(); }
    static constexpr QSize kFallback{464, 311};
};

TEST_F(SelectionTest, UnfetchedEntryShowsItsTextAndTheFallbackPicture) {
    AddFallbackPicture();
    Entry("a", ".png");
    Open();
    const QImage placeholder = form->Image1->picture();
    Select(1);
    EXPECT_EQ(form->Label1->caption(), "Title a");
    EXPECT_EQ(form->Memo1->toPlainText(), "About a");
    EXPECT_EQ(Shown(), kFallback);
    EXPECT_NE(form->Image1->picture(), placeholder);
    EXPECT_TRUE(displays.reports.empty());
}

TEST_F(SelectionTest, MissingFallbackIsReportedWithItsPathAndThePictureStays) {
    Entry("a", ".png");
    Open();
    const QImage before = form->Image1->picture();
    Select(1);
    EXPECT_EQ(form->Label1->caption(), "Title a");  // the text comes first
    ASSERT_EQ(displays.reports.size(), 1u);
    EXPECT_EQ(displays.reports[0], QString::fromStdString("Cannot open file \"" + program +
                                                          "/l0.JPG\". No such file or directory."));
    EXPECT_EQ(form->Image1->picture(), before);
}

TEST_F(SelectionTest, CachedPicturesAreShownByTheirFileType) {
    AddFallbackPicture();
    Entry("1", ".Png");   // capitals work like lower case
    Entry("2", "jpg");    // no dot: the cache name "2jpg" has no extension
    Entry("3", ".jpg");   // an earlier run's cache file
    Entry("4", ".html");  // no reader claims it
    Entry("5", ".gif");   // a folder stands at the cache path
    Cache(1, ".Png", PictureBytes({100, 100}, "PNG"));
    Cache(2, "jpg", PictureBytes({10, 10}, "JPG"));
    Cache(3, ".jpg", PictureBytes({30, 20}, "JPG"));
    Cache(4, ".html", "<html></html>");
    MakeDirs(CacheDir() + "/5.gif");
    Open();

    Select(1);
    EXPECT_EQ(Shown(), QSize(100, 100));
    // A small picture is drawn over the whole box, width and height stretched each on its own.
    const QImage& drawn = form->Image1->scaledPicture();
    EXPECT_EQ(drawn.size(), form->Image1->deviceSize());
    EXPECT_EQ(drawn.pixelColor(0, 0), QColor(Qt::darkGreen));
    EXPECT_EQ(drawn.pixelColor(drawn.width() - 1, drawn.height() - 1), QColor(Qt::darkGreen));

    Select(3);
    EXPECT_EQ(Shown(), QSize(30, 20));
    EXPECT_TRUE(displays.reports.empty());

    Select(2);
    EXPECT_EQ(displays.reports.back(), "Unknown picture file extension (.)");
    EXPECT_EQ(Shown(), QSize(30, 20));

    Select(4);
    EXPECT_EQ(displays.reports.back(), "Unknown picture file extension (.html)");
    EXPECT_EQ(form->Label1->caption(), "Title 4");
    EXPECT_EQ(Shown(), QSize(30, 20));

    Select(5);
    EXPECT_EQ(Shown(), kFallback);
    EXPECT_EQ(displays.reports.size(), 2u);
}

TEST_F(SelectionTest, BrokenCachedPictureReportsTheReaderAndKeepsThePicture) {
    AddFallbackPicture();
    Entry("a", ".bmp");
    Cache(1, ".bmp", "BM this is not a bitmap");
    Open();
    const QImage before = form->Image1->picture();
    Select(1);
    EXPECT_EQ(displays.reports, (std::vector<QString>{"Bitmap image is not valid."}));
    EXPECT_EQ(form->Image1->picture(), before);
}

TEST_F(SelectionTest, TypeAheadOnTheSelectedEntryReadsThePictureAgain) {
    AddFallbackPicture();
    Entry("a", ".png");
    AddConfig("a", "[config]\nfiletype=.png\ntab_title=Apple\n");
    Cache(1, ".png", PictureBytes({100, 100}, "PNG"));
    Open();
    Select(1);
    EXPECT_EQ(Shown(), QSize(100, 100));
    Cache(1, ".png", PictureBytes({40, 40}, "PNG"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(form->ListBox1, &press);
    EXPECT_EQ(Shown(), QSize(40, 40));
}

// A one-pixel Dr. Halo picture of colour index 5, and a palette giving index 5 that colour.
std::string OnePixelCut() { return std::string("\x01\0\x01\0\0\0\x03\0\x01\x05\0", 11); }
std::string HaloPalette(QColor colour) {
    std::string pal(40 + 8 * 6, '\0');
    pal[0] = 'A';
    pal[1] = 'H';
    pal[12] = 7;  // the highest colour index
    for (const int at : {14, 16, 18}) pal[std::size_t(at)] = char(255);
    pal[40 + 5 * 6] = char(colour.red());
    pal[40 + 5 * 6 + 2] = char(colour.green());
    pal[40 + 5 * 6 + 4] = char(colour.blue());
    return pal;
}

// The cache folder's name is swapped for a link to a folder of someone else's after start: the
// picture and the palette beside it both come from the folder held since start.
TEST_F(SelectionTest, PaletteBesideACachedPictureComesFromTheHeldFolder) {
    Entry("a", ".cut");
    Open();
    Cache(1, ".cut", OnePixelCut());
    WriteFile(CacheDir() + "/1.pal", HaloPalette(QColor(0, 200, 0)));
    const std::string other = dir / "other";
    MakeDirs(other);
    WriteFile(other + "/1.cut", OnePixelCut());
    WriteFile(other + "/1.pal", HaloPalette(QColor(200, 0, 0)));
    std::filesystem::rename(CacheDir(), dir / "moved");
    std::filesystem::create_directory_symlink(other, CacheDir());

    Select(1);
    EXPECT_TRUE(displays.reports.empty());
    ASSERT_EQ(Shown(), QSize(1, 1));
    EXPECT_EQ(form->Image1->picture().pixel(0, 0), qRgb(0, 200, 0));
}

}  // namespace
}  // namespace pw::test

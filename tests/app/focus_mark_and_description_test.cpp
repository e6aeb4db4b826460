// SPDX-License-Identifier: MIT
// What a keyboard user and a reader see at once: the list's current item is marked while the
// list has the focus, and a long description opens at its first line.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include "app/EntryListBox.h"
#include "tests/app/WindowFixture.h"

namespace pw::test {
namespace {

using app::TForm2;

class FocusMarkTest : public WindowTest {
  protected:
    TForm2& OpenActive() {
        TForm2& w = Open();
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return w;
    }
    // How many pixels of the outermost ring of list item `row` have the colour of the item's
    // text: a mark a user can see over the highlight as well as over the list's background.
    int MarkPixels(int row) {
        QCoreApplication::processEvents();
        app::EntryListBox& list = *form->ListBox1;
        const QRect r = list.visualItemRect(list.item(row));
        const QImage pixels = list.viewport()->grab(r).toImage();
        const bool selected = list.item(row)->isSelected();
        const QRgb text =
            list.palette().color(selected ? QPalette::HighlightedText : QPalette::Text).rgb();
        int count = 0;
        for (int x = 0; x < pixels.width(); ++x)
            for (int y : {0, pixels.height() - 1}) count += pixels.pixel(x, y) == text;
        for (int y = 1; y < pixels.height() - 1; ++y)
            for (int x : {0, pixels.width() - 1}) count += pixels.pixel(x, y) == text;
        return count;
    }
    // A mark is drawn along at least a quarter of the ring (a dotted line covers half).
    bool Marked(int row) {
        const QRect r = form->ListBox1->visualItemRect(form->ListBox1->item(row));
        return MarkPixels(row) >= (r.width() + r.height()) / 2;
    }
};

TEST_F(FocusMarkTest, TheCurrentItemIsMarkedWhileTheListHasTheFocusAndOnlyThen) {
    AddConfig("a", "[config]\ntab_title=Second\n");
    TForm2& w = OpenActive();
    ASSERT_EQ(QApplication::focusWidget(), w.Button1);
    EXPECT_EQ(MarkPixels(0), 0);
    EXPECT_EQ(MarkPixels(1), 0);

    // Tab into the list, as a keyboard user does: its current item (the selected one) is marked,
    // the other item is not.
    QTest::keyClick(w.Button1, Qt::Key_Tab);
    QTest::keyClick(w.Button2, Qt::Key_Tab);
    QTest::keyClick(w.Memo1, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.ListBox1);
    EXPECT_TRUE(Marked(0));
    EXPECT_EQ(MarkPixels(1), 0);

    // The mark follows the current item.
    QTest::keyClick(w.ListBox1, Qt::Key_Down);
    ASSERT_EQ(w.ListBox1->currentRow(), 1);
    EXPECT_TRUE(Marked(1));
    EXPECT_EQ(MarkPixels(0), 0);

    // Leaving the list takes the mark away; focus given by a mouse click brings it back.
    QTest::keyClick(w.ListBox1, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.Button1);
    EXPECT_EQ(MarkPixels(1), 0);
    Select(0);
    ASSERT_EQ(QApplication::focusWidget(), w.ListBox1);
    EXPECT_TRUE(Marked(0));
    w.activateWindow();
    w.Button2->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(MarkPixels(0), 0);
}

std::string LongDescription() {
    std::string text;
    for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + " of a long description ";
    return text;
}

TEST_F(FocusMarkTest, ALongDescriptionOpensAtItsFirstLine) {
    AddConfig("a", "[config]\nopisatie=" + LongDescription() + "\ntab_title=Long\n");
    AddConfig("b", "[config]\nopisatie=" + LongDescription() + "\ntab_title=Also long\n");
    AddFallbackPicture();
    TForm2& w = OpenActive();
    QScrollBar* bar = w.Memo1->verticalScrollBar();
    for (int row : {1, 2, 1}) {
        Select(row);
        QCoreApplication::processEvents();
        ASSERT_GT(bar->maximum(), 0) << "the description must be longer than its box";
        EXPECT_EQ(bar->value(), 0) << "entry " << row;
        EXPECT_EQ(w.Memo1->textCursor().position(), 0);
        EXPECT_EQ(w.Memo1->cursorForPosition(QPoint(4, 4)).block().text().left(6), "line 1");
        bar->setValue(bar->maximum());  // the user reads to the end before the next selection
    }
}

}  // namespace
}  // namespace pw::test

// SPDX-License-Identifier: MIT
#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "app/EntryListBox.h"
#include "app/HandlerGuard.h"
#include "app/LayoutDensity.h"
#include "app/PictureBox.h"
#include "app/TitleLabel.h"
#include "platform/FileSystem.h"
#include "platform/QuietEnd.h"
#include "tests/app/WindowFixture.h"

namespace pw::test {
namespace {

using app::TForm2;

TEST_F(WindowTest, StartUpShowsEntryZeroTextOverThePlaceholder) {
    AddConfig("a", "[config]\ntitle=A\ntab_title=Tab A\n");
    AddConfig("b", "[config]\ntab_title=Tab B\n");
    // A cached picture of entry 0 from an earlier run is not shown at start.
    MakeDirs(CacheDir());
    WriteFile(CacheDir() + "/0.jpg", ReadFile(FallbackPictureSource()));
    TForm2& w = Open();

    EXPECT_TRUE(DirectoryExists(CacheDir()));
    ASSERT_EQ(w.ListBox1->count(), 3);
    EXPECT_EQ(w.ListBox1->item(0)->text(), "Главная");
    EXPECT_EQ(w.ListBox1->item(2)->text(), "Tab B");
    EXPECT_EQ(w.ListBox1->selectedIndex(), 0);
    EXPECT_EQ(w.Label1->caption(), "Главная");
    EXPECT_EQ(w.Memo1->toPlainText(), "Привет.Это моя прога.");
    EXPECT_EQ(w.Image1->picture().size(), QSize(464, 311));
    EXPECT_EQ(w.Image1->picture(), app::PlaceholderPicture());
    EXPECT_FALSE(w.Button3->isVisibleTo(&w));
    EXPECT_EQ(w.Button3->text(), "Запустить таймер");
    EXPECT_FALSE(w.Timer1->isActive());
    EXPECT_EQ(w.Timer1->interval(), 5000);
    EXPECT_EQ(w.windowTitle(), "PICTOWATCH2");
    EXPECT_EQ(w.Button1->text(), "Загрузить данные");
    EXPECT_EQ(w.Button2->text(), "Загрузить все табы");
    EXPECT_TRUE(w.Memo1->isReadOnly());
    EXPECT_TRUE(displays.messages.empty());
    EXPECT_TRUE(displays.reports.empty());
}

TEST_F(WindowTest, MissingConfigFolderMessageComesBeforeTheWindow) {
    bool windowWasVisible = true;
    displays.onShow = [&] { windowWasVisible = app::Form2 && app::Form2->isVisible(); };
    TForm2& w = Open();
    EXPECT_EQ(displays.messages,
              (std::vector<QString>{
                  "Ошибка.Нет директории PICTOWATCH2CONFIG.Директория будет создана."}));
    EXPECT_FALSE(windowWasVisible);
    EXPECT_TRUE(DirectoryExists(configRoot));
    EXPECT_EQ(w.ListBox1->count(), 1);
    EXPECT_EQ(w.Label1->caption(), "Главная");
}

TEST_F(WindowTest, ControlsSitAtTheirDesignedPlacesScaledByTheMeasuredTextHeight) {
    TForm2& w = Open();
    const int m = w.measuredTextHeight();
    EXPECT_EQ(m, QFontMetrics(w.font()).height());
    EXPECT_EQ(w.font().pixelSize(),
              app::WindowFontPixels(QGuiApplication::primaryScreen()->logicalDotsPerInch()));
    struct Place {
        QWidget* widget;
        QRect designed;
    };
    for (const Place& p :
         {Place{w.Image1, {207, 69, 689, 468}}, Place{w.Memo1, {8, 472, 193, 105}},
          Place{w.Button2, {703, 559, 193, 49}}, Place{w.Button1, {225, 567, 457, 49}},
          Place{w.ListBox1, {8, 69, 193, 397}}, Place{w.Button3, {624, 8, 115, 42}}}) {
        EXPECT_EQ(p.widget->geometry(), app::ScaleRect(p.designed, m))
            << p.widget->objectName().toStdString();
    }
    EXPECT_EQ(w.Label1->pos(), app::ScaleRect({400, 21, 40, 24}, m).topLeft());
    EXPECT_EQ(w.size(), app::ScaleSize({947, 630}, m));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());  // fixed size
}

TEST(LayoutDensity, ScalesEdgesAndRoundsHalvesAwayFromZero) {
    EXPECT_EQ(app::WindowFontPixels(96), 10);
    EXPECT_EQ(app::WindowFontPixels(120), 13);
    EXPECT_EQ(app::WindowFontPixels(144), 16);
    EXPECT_EQ(app::ScaleRect({207, 69, 689, 468}, 16), QRect(207, 69, 689, 468));
    // 207 * 0.75 = 155.25, 69 * 0.75 = 51.75, 896 * 0.75 = 672, 537 * 0.75 = 402.75
    EXPECT_EQ(app::ScaleRect({207, 69, 689, 468}, 12), QRect(155, 52, 517, 351));
    // 630 * 0.75 = 472.5 rounds up
    EXPECT_EQ(app::ScaleSize({947, 630}, 12), QSize(710, 473));
    EXPECT_EQ(app::ScalePointSize(12, 24), 18);
}

TEST_F(WindowTest, FocusStartsOnButton1AndTabSkipsTheHiddenButton) {
    TForm2& w = Open();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(QApplication::focusWidget(), w.Button1);
    std::vector<QWidget*> order;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(order, (std::vector<QWidget*>{w.Button2, w.Memo1, w.ListBox1, w.Button1}));
}

TEST_F(WindowTest, EveryControlIsReadableThroughAccessibility) {
    TForm2& w = Open();
    w.show();
    struct Expected {
        QWidget* widget;
        QAccessible::Role role;
        QString name;
    };
    for (const Expected& e : {Expected{w.Button1, QAccessible::Button, "Загрузить данные"},
                              Expected{w.Button2, QAccessible::Button, "Загрузить все табы"},
                              Expected{w.Label1, QAccessible::StaticText, "Главная"},
                              Expected{w.ListBox1, QAccessible::List, "Список источников"},
                              Expected{w.Memo1, QAccessible::EditableText, "Описание"},
                              Expected{w.Image1, QAccessible::Graphic, "Картинка"}}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(e.widget);
        ASSERT_NE(a, nullptr) << e.widget->objectName().toStdString();
        EXPECT_EQ(a->role(), e.role) << e.widget->objectName().toStdString();
        EXPECT_EQ(a->text(QAccessible::Name), e.name) << e.widget->objectName().toStdString();
    }
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.ListBox1);
    ASSERT_GE(list->childCount(), 1);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "Главная");
    QAccessibleInterface* memo = QAccessible::queryAccessibleInterface(w.Memo1);
    EXPECT_EQ(memo->text(QAccessible::Value), "Привет.Это моя прога.");
}

TEST_F(WindowTest, EnterOnAFocusedButtonClicksIt) {
    TForm2& w = Open();
    int clicks = 0;
    QObject::connect(w.Button2, &QPushButton::clicked, [&] { ++clicks; });
    w.Button2->setFocus();
    QTest::keyClick(w.Button2, Qt::Key_Return);
    QTest::keyClick(w.Button2, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(w.Button2, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(clicks, 2);
}

class ListTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        AddFallbackPicture();
        AddConfig("1", "[config]\ntab_title=Alpha\ntitle=T-Alpha\n");
        AddConfig("2", "[config]\ntab_title=alps\ntitle=T-alps\n");
        AddConfig("3", "[config]\ntab_title=Beta\ntitle=T-Beta\n");
        AddConfig("4", "[config]\ntab_title=Яблоко\ntitle=T-Apple\n");
        Open();
        QObject::connect(form->ListBox1, &app::EntryListBox::userClicked, [this] { ++clicks; });
    }
    // Typed characters as the keyboard delivers them (QTest only types ASCII).
    void Type(const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(form->ListBox1, &press);
        }
    }
    int clicks = 0;
};

// What a screen reader is told: only the object with the keyboard focus claims it, the list's
// focused child is its current item while the list has the focus, and each item carries its
// entry's title. (The focus events themselves need the accessibility bus: tests/e2e.)

TEST_F(ListTest, ScreenReaderHearsTheFocusWhereTheKeyboardIs) {
    TForm2& w = *form;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_EQ(QApplication::focusWidget(), w.Button1);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.ListBox1);
    ASSERT_EQ(list->childCount(), 5);
    auto focusedItems = [&] {
        std::vector<int> rows;
        for (int i = 0; i < list->childCount(); ++i)
            if (list->child(i)->state().focused) rows.push_back(i);
        return rows;
    };
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(w.Button1)->state().focused);
    EXPECT_EQ(focusedItems(), std::vector<int>{});
    EXPECT_EQ(list->focusChild(), nullptr);

    QTest::keyClick(w.Button1, Qt::Key_Tab);
    QTest::keyClick(w.Button2, Qt::Key_Tab);
    QTest::keyClick(w.Memo1, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.ListBox1);
    EXPECT_EQ(list->focusChild(), list->child(0));
    EXPECT_EQ(focusedItems(), std::vector<int>{0});
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(w.Memo1)->state().focused);

    QTest::keyClick(w.ListBox1, Qt::Key_Down);
    EXPECT_EQ(focusedItems(), std::vector<int>{1});
    EXPECT_EQ(list->focusChild(), list->child(1));
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), "Alpha");
    EXPECT_EQ(list->child(1)->text(QAccessible::Description), "T-Alpha");
    EXPECT_EQ(list->child(4)->text(QAccessible::Description), "T-Apple");
    EXPECT_TRUE(list->child(1)->state().selected);
    EXPECT_FALSE(list->child(0)->state().selected);
    EXPECT_EQ(list->indexOfChild(list->child(3)), 3);
    EXPECT_EQ(list->child(2)->parent(), list);

    QTest::keyClick(w.ListBox1, Qt::Key_Tab);
    EXPECT_EQ(focusedItems(), std::vector<int>{});
    EXPECT_EQ(list->focusChild(), nullptr);
}

TEST_F(ListTest, TypeAheadFindsPrefixWithoutRegardToCase) {
    Type("al");
    EXPECT_EQ(form->ListBox1->selectedIndex(), 1);
    EXPECT_EQ(form->Label1->caption(), "T-Alpha");
    EXPECT_EQ(clicks, 2);  // "a" and "al" both matched Alpha: the same item is raised again
    Type("ps");
    EXPECT_EQ(form->ListBox1->selectedIndex(), 2);
    QTest::qWait(app::EntryListBox::kTypeAheadPauseMs + 20);
    Type("Я");
    EXPECT_EQ(form->ListBox1->selectedIndex(), 4);
    QTest::qWait(app::EntryListBox::kTypeAheadPauseMs + 20);
    Type("б");  // lower-case Cyrillic finds no item beginning with it
    EXPECT_EQ(form->ListBox1->selectedIndex(), 4);
    EXPECT_TRUE(displays.reports.empty());
}

TEST_F(ListTest, NoMatchChangesNothing) {
    Type("z");
    EXPECT_EQ(form->ListBox1->selectedIndex(), 0);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(form->Label1->caption(), "Главная");
}

TEST_F(ListTest, BackspaceAfterAPauseSelectsTheFirstItem) {
    Type("b");
    EXPECT_EQ(form->ListBox1->selectedIndex(), 3);
    QTest::qWait(app::EntryListBox::kTypeAheadPauseMs + 20);
    QTest::keyClick(form->ListBox1, Qt::Key_Backspace);
    EXPECT_EQ(form->ListBox1->selectedIndex(), 0);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(form->Label1->caption(), "Главная");
}

TEST_F(ListTest, BackspaceShortensTheSearchAndEmptyingItSelectsTheFirstItem) {
    Type("al");
    QTest::keyClick(form->ListBox1, Qt::Key_Backspace);  // "a": nothing selected anew
    EXPECT_EQ(clicks, 2);
    QTest::keyClick(form->ListBox1, Qt::Key_Backspace);  // "": the first item
    EXPECT_EQ(form->ListBox1->selectedIndex(), 0);
    EXPECT_EQ(clicks, 3);
}

TEST_F(ListTest, ArrowsPagesHomeEndAndMouseRaiseTheClick) {
    QTest::keyClick(form->ListBox1, Qt::Key_Down);
    EXPECT_EQ(form->ListBox1->selectedIndex(), 1);
    EXPECT_EQ(form->Label1->caption(), "T-Alpha");
    QTest::keyClick(form->ListBox1, Qt::Key_End);
    EXPECT_EQ(form->ListBox1->selectedIndex(), 4);
    QTest::keyClick(form->ListBox1, Qt::Key_Down);  // already last: no change, no click
    EXPECT_EQ(clicks, 2);
    QTest::keyClick(form->ListBox1, Qt::Key_Home);
    EXPECT_EQ(form->ListBox1->selectedIndex(), 0);
    QTest::keyClick(form->ListBox1, Qt::Key_PageDown);
    EXPECT_EQ(form->ListBox1->selectedIndex(), 4);
    const QRect beta = form->ListBox1->visualItemRect(form->ListBox1->item(3));
    QTest::mouseClick(form->ListBox1->viewport(), Qt::LeftButton, {}, beta.center());
    EXPECT_EQ(form->ListBox1->selectedIndex(), 3);
    EXPECT_EQ(form->Label1->caption(), "T-Beta");
    EXPECT_EQ(clicks, 5);
}

TEST_F(ListTest, OneItemStaysSelectedAndEveryMoveShowsItsEntry) {
    QListWidget* list = form->ListBox1;
    const QRect first = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, first.center());
    EXPECT_EQ(form->ListBox1->selectedIndex(), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(first.center().x(), list->viewport()->height() - 2));
    EXPECT_EQ(form->ListBox1->selectedIndex(), 0);
    QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(form->ListBox1->selectedIndex(), 0);
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(form->ListBox1->selectedIndex(), 1);
    EXPECT_EQ(form->Label1->caption(), "T-Alpha");  // the move showed the entry
}

TEST(ExceptionReport, FullStopRule) {
    struct Case {
        QString message, shown;
    };
    for (const Case& c :
         {Case{"Bitmap image is not valid", "Bitmap image is not valid."},
          Case{"Unknown picture file extension (.html)", "Unknown picture file extension (.html)"},
          Case{"done.", "done."}, Case{"wow!", "wow!"}, Case{"what?", "what?."},
          Case{"code 7", "code 7."}, Case{"label:", "label:."},
          Case{"quoted \"x\"", "quoted \"x\""}, Case{"blank ", "blank "}, Case{"Ошибка", "Ошибка."},
          Case{"", ""}}) {
        EXPECT_EQ(app::ExceptionReportText(c.message), c.shown) << c.message.toStdString();
    }
}

TEST(HandlerGuard, ReportsErrorsButNotTheSilentKindAndKeepsGoing) {
    EnsureApplication();
    RecordingDisplays displays;
    app::HandlerGuard guard;
    int returns = 0;
    guard.onOutermostReturn = [&] { ++returns; };
    guard.Run([] { throw std::runtime_error("JPEG error #42"); });
    guard.Run([] { throw QuietEnd("Operation aborted"); });
    guard.Run([&] { guard.Run([] {}); });
    EXPECT_EQ(displays.reports, (std::vector<QString>{"JPEG error #42."}));
    EXPECT_EQ(returns, 3);  // the nested run is not the outermost
}

// The real displays, closed the way a user would.
TEST(RealDisplays, ExceptionReportHasErrorIconCaptionAndOk) {
    EnsureApplication();
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        EXPECT_EQ(box->buttons().size(), 1);
        box->button(QMessageBox::Ok)->click();
    });
    app::ShowExceptionReport("Cannot open file \"x\". No such file or directory");
    EXPECT_EQ(text, "Cannot open file \"x\". No such file or directory.");
    EXPECT_EQ(title, "PICTOWATCH2");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_FALSE(app::ExceptionReportOpen());
}

TEST(RealDisplays, SimpleMessageWaitsForTheUserUnlessTheProgramIsEnding) {
    EnsureApplication();
    app::SetProgramEnding(false);
    QString title;
    int width = 0;
    QTimer::singleShot(50, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        width = box->width();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    app::ShowSimpleMessage(std::string(2000, 'w') + " end");
    EXPECT_EQ(title, "PICTOWATCH2");
    EXPECT_LE(width, QGuiApplication::primaryScreen()->availableGeometry().width() / 2 + 60);

    app::SetProgramEnding(true);
    app::ShowSimpleMessage("Could NOT delete /tmp/x");  // returns by itself
    app::SetProgramEnding(false);
}

TEST(RealDisplays, ExceptionReportClosesByItselfWhileTheProgramIsEnding) {
    EnsureApplication();
    app::SetProgramEnding(true);
    bool closedByHand = false;
    QTimer rescue;  // closes a report that waits, so the test fails instead of hanging
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            closedByHand = true;
            box->close();
        }
    });
    rescue.start(2000);
    app::ShowExceptionReport("Cannot open file \"x\". No such file or directory");
    EXPECT_FALSE(closedByHand);
    EXPECT_FALSE(app::ExceptionReportOpen());
    app::SetProgramEnding(false);
}

TEST(TitleLabel, AmpersandUnderlinesAndDoubleAmpersandShowsOne) {
    EXPECT_EQ(app::MnemonicToPlain("Tom && &Jerry&"), "Tom & Jerry");
    EXPECT_EQ(app::MnemonicToHtml("a&b<"), "<span style=\"white-space:pre\">a<u>b</u>&lt;</span>");
}

TEST_F(WindowTest, ShutdownRemovesTheCacheFolder) {
    TForm2& w = Open();
    WriteFile(CacheDir() + "/1.jpg", "x");
    w.show();
    w.close();
    EXPECT_TRUE(app::ProgramEnding());
    w.Shutdown();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(GetFileAttributes(CacheDir()).exists);
}

}  // namespace
}  // namespace pw::test

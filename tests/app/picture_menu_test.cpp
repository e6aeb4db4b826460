// SPDX-License-Identifier: MIT
// The picture's story and keeping a picture, in the window: the picture box's tooltip and
// accessible description after a fetch and a failure, F5, the context menu's commands.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/EntryListBox.h"
#include "app/PictureBox.h"
#include "app/PictureMenu.h"
#include "support/ScriptedServer.h"
#include "tests/app/WindowFixture.h"

namespace pw::test {
namespace {

using namespace std::chrono_literals;

class PictureMenuTest : public WindowTest {
  protected:
    std::unique_ptr<ScriptedServer> server;
    const std::string red = EncodedPicture({3000, 2000}, "PNG", QColor(220, 30, 40));

    void SetUp() override {
        WindowTest::SetUp();
        AddFallbackPicture();
    }
    app::TForm2& OpenServing(std::vector<ServerScript> scripts) {
        server = std::make_unique<ScriptedServer>(std::move(scripts));
        AddConfig("a", "[config]\nurl=" + server->Address("/a.png") +
                           "\nfiletype=.png\ntitle=Red: a/b\ntab_title=Red\n");
        app::TForm2& w = Open();
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        Select(1);
        return w;
    }
    QString Story() const { return form->Image1->accessibleDescription(); }
    QMenu* OpenMenu() {
        // What the platform sends on a right click.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10),
                                form->Image1->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(form->Image1, &click);
        QMenu* menu = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            menu = form->findChild<QMenu*>("PictureMenu");
            return menu && menu->isVisible();
        }));
        return menu;
    }
};

TEST_F(PictureMenuTest, StoryTellsAFetchAndAFailureOnRequest) {
    app::TForm2& w =
        OpenServing({ServerScript().Send(HttpResponse(red)).Close(),
                     ServerScript().Send(HttpResponse("gone", "HTTP/1.1 404 Not Found")).Close()});
    EXPECT_TRUE(Story().contains("Показана запасная картинка l0.JPG")) << Story().toStdString();
    EXPECT_TRUE(Story().contains("Адрес: " + QString::fromStdString(server->Address("/a.png"))));

    QTest::keyClick(w.ListBox1, Qt::Key_F5);  // F5 runs the command of "Загрузить данные"
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->ConnectionCount() == 1; }));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return Story().contains("Картинка получена в этом запуске");
    })) << Story().toStdString();
    EXPECT_EQ(w.Image1->toolTip(), Story());

    w.Button1->click();
    EXPECT_TRUE(Story().contains("Картинка получена в этом запуске")) << Story().toStdString();
    EXPECT_TRUE(
        Story().contains("не удалась: сервер ответил «404 Not Found»: такой картинки на "
                         "сервере нет."))
        << Story().toStdString();
    EXPECT_TRUE(displays.reports.empty());
    // The window itself shows nothing of it.
    EXPECT_EQ(w.Image1->picture().pixelColor(0, 0), QColor(220, 30, 40));
}

TEST_F(PictureMenuTest, MenuKeepsThePictureOnlyOnceItIsCached) {
    app::TForm2& w = OpenServing({ServerScript().Send(HttpResponse(red)).Close()});
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Сохранить картинку как…");
    EXPECT_EQ(actions[1]->text(), "Копировать картинку");
    EXPECT_EQ(actions[2]->text(), "Копировать адрес");
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isEnabled());
    actions[2]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(server->Address("/a.png")));
    menu->close();

    w.Button1->click();
    menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    menu->close();
}

TEST_F(PictureMenuTest, SavedBytesAreTheServedOnesAndTheCopyIsBounded) {
    app::TForm2& w = OpenServing({ServerScript().Send(HttpResponse(red)).Close()});
    w.Button1->click();

    QSignalSpy finished(&w.pictureMenu(), &app::PictureMenu::saveFinished);
    w.pictureMenu().SaveTo(1, QString::fromStdString(dir / "kept.png"));
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.at(0).at(0).toBool(), true);
    EXPECT_EQ(ReadFile(dir / "kept.png"), red);

    ASSERT_TRUE(w.pictureMenu().CopyPicture(1));
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    // Decoded no larger than the selection holds it: at most twice the box.
    EXPECT_LE(copied.width(), 2 * w.Image1->deviceSize().width());
    EXPECT_LE(copied.height(), 2 * w.Image1->deviceSize().height());
    EXPECT_EQ(copied.pixelColor(0, 0), QColor(220, 30, 40));
}

TEST_F(PictureMenuTest, SaveIntoAMissingFolderSaysSo) {
    app::TForm2& w = OpenServing({ServerScript().Send(HttpResponse(red)).Close()});
    w.Button1->click();
    QSignalSpy finished(&w.pictureMenu(), &app::PictureMenu::saveFinished);
    w.pictureMenu().SaveTo(1, QString::fromStdString(dir / "gone/kept.png"));
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.at(0).at(0).toBool(), false);
    EXPECT_EQ(displays.messages, (std::vector<QString>{"Папку для картинки не удалось открыть."}));
}

}  // namespace
}  // namespace pw::test

// SPDX-License-Identifier: MIT
// The two message displays are wide enough for the frame to show their whole title, however
// short their text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include "app/MessageDisplays.h"
#include "support/TestSupport.h"

namespace pw::test {
namespace {

struct Shown {
    int width = 0;
    int widthForTitle = 0;
    int titleText = 0;
    QString title;
};

// Shows a display with the real implementation and measures it while it is open.
template <typename Show>
Shown Measure(Show show) {
    EnsureApplication();
    app::SetProgramEnding(false);
    Shown shown;
    QTimer::singleShot(0, [&shown] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        shown.width = box->width();
        shown.widthForTitle = app::WidthForTitle(*box);
        QFont bold = box->font();
        bold.setBold(true);
        shown.titleText = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
        shown.title = box->windowTitle();
        box->close();
    });
    show();
    return shown;
}

TEST(MessageWidth, ShortTextsLeaveRoomForTheWholeTitle) {
    app::MessageDisplays real;
    for (const QString& text : {QString("x"), QString("JPEG error #53.")}) {
        const Shown report = Measure([&] { real.ExceptionReport(text); });
        const Shown simple = Measure([&] { real.SimpleMessage(text); });
        for (const Shown& box : {report, simple}) {
            EXPECT_EQ(box.title, "PICTOWATCH2");
            EXPECT_GE(box.width, box.widthForTitle) << text.toStdString();
            // Room for the icon and three buttons of a title bar beside the title.
            EXPECT_GE(box.widthForTitle - box.titleText,
                      4 * QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight));
        }
    }
}

}  // namespace
}  // namespace pw::test

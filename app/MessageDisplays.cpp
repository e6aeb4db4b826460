// SPDX-License-Identifier: MIT
#include "app/MessageDisplays.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ScopeExit.h"

namespace pw::app {

namespace {

bool g_ending = false;
int g_reportsOpen = 0;
MessageDisplays* g_displays = nullptr;

}  // namespace

QString ExceptionReportText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
    return message;
}

void SetProgramEnding(bool ending) { g_ending = ending; }
bool ProgramEnding() { return g_ending; }
bool ExceptionReportOpen() { return g_reportsOpen > 0; }

int WidthForTitle(const QWidget& window) {
    QFont bold = window.font();
    bold.setBold(true);
    const int text = QFontMetrics(bold).horizontalAdvance(window.windowTitle());
    const int button = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    // The icon, three buttons and one more for the margins and the gaps between them.
    return text + 5 * button;
}

void MessageDisplays::SimpleMessage(const QString& text) {
    QDialog box;
    box.setObjectName("SimpleMessageBox");
    box.setWindowTitle(kApplicationTitle);
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    box.setModal(true);
    auto* layout = new QVBoxLayout(&box);
    auto* label = new QLabel(text, &box);
    label->setObjectName("MessageText");
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    label->setMaximumWidth(available.width() / 2);
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText("OK");
    ok->setDefault(true);  // Enter; Escape and the close box reject, which closes it too
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons, 0, Qt::AlignHCenter);
    // A short message would make a box too narrow for its title, which the frame then cuts.
    box.setMinimumWidth(WidthForTitle(box));
    box.adjustSize();
    box.move(available.center() - box.rect().center());
    if (ProgramEnding()) QTimer::singleShot(0, &box, &QDialog::accept);
    box.exec();
}

void MessageDisplays::ExceptionReport(const QString& text) {
    QMessageBox box(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName("ExceptionReport");
    // The box sizes itself to its text when it is shown; a row as wide as the title keeps a
    // short message's box wide enough for the frame to show the whole title.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(WidthForTitle(box), 0, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    // Nobody waits for a report once the window is closed: it closes as the simple box does.
    if (ProgramEnding()) QTimer::singleShot(0, &box, [&box] { box.done(QMessageBox::Ok); });
    box.exec();
}

MessageDisplays& Displays() {
    static MessageDisplays real;
    return g_displays ? *g_displays : real;
}

void SetDisplays(MessageDisplays* displays) { g_displays = displays; }

void ShowSimpleMessage(const std::string& text) {
    Displays().SimpleMessage(QString::fromStdString(text));
}

void ShowExceptionReport(const QString& message) {
    ++g_reportsOpen;
    const ScopeExit closed([] { --g_reportsOpen; });
    Displays().ExceptionReport(ExceptionReportText(message));
}

}  // namespace pw::app

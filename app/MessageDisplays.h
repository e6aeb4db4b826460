// SPDX-License-Identifier: MIT
#pragma once
// The program's two ways of telling the user something: the simple message box for its own
// messages and the exception report for errors that end a handler.

#include <QString>
#include <string>

class QWidget;

namespace pw::app {

inline constexpr const char* kApplicationTitle = "PICTOWATCH2";

// The report's text: the message, with a full stop appended when its last character's code is
// above that of the full stop, so "x" becomes "x." while "x)", "x!" and "x." stay.
QString ExceptionReportText(const QString& message);

// Once the main window has been closed the program is ending: message boxes and exception
// reports shown from then on close by themselves.
void SetProgramEnding(bool ending);
bool ProgramEnding();

// True while an exception report is open.
bool ExceptionReportOpen();

// The displays themselves. Tests put a recording implementation in place of the real one.
class MessageDisplays {
  public:
    virtual ~MessageDisplays() = default;
    // No icon, one OK button (default and cancel), the title as caption, centred on the screen,
    // the text wrapped at half the screen's width. Returns when the user closes it, or at once
    // while the program is ending.
    virtual void SimpleMessage(const QString& text);
    // The error icon, one OK button, the title as caption, owned by the active window. Closes
    // by itself, as the simple box does, while the program is ending.
    virtual void ExceptionReport(const QString& text);
};

// How wide a window must be for the window manager to show its whole title: the title in a
// bold font (the window's own stands for the title bar's) beside the frame's icon and three
// buttons, which take about a title bar's height each, and the frame's margins.
int WidthForTitle(const QWidget& window);

MessageDisplays& Displays();
// nullptr restores the real displays.
void SetDisplays(MessageDisplays* displays);

// The entry points the program uses.
void ShowSimpleMessage(const std::string& text);
void ShowExceptionReport(const QString& message);

}  // namespace pw::app

// PICTOWATCH2: watches pictures on the web. The program takes no arguments.

#include <QApplication>

#include "app/AppResources.h"
#include "app/MessageDisplays.h"
#include "app/Unit1.h"
#include "net/HttpGet.h"

int main(int argc, char** argv) {
    // Only the program's own name reaches Qt: command-line arguments are not read.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName(pw::app::kApplicationTitle);
    QApplication::setApplicationVersion(PW_VERSION);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(pw::app::ApplicationIcon());

    pw::InitHttp();

    auto* form = new pw::app::TForm2();
    form->show();
    QApplication::exec();
    form->Shutdown();
    delete form;
    return 0;
}

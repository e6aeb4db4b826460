// SPDX-License-Identifier: MIT
// PICTOWATCH2: watches pictures on the web. The program has no options of its own beyond --help
// and --version, which are answered before Qt starts, so they work without a display.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/AppResources.h"
#include "app/MessageDisplays.h"
#include "app/SessionEnd.h"
#include "app/Unit1.h"
#include "catalogue/UserCatalogue.h"
#include "net/HttpGet.h"
#include "platform/EndSignals.h"
#include "platform/Paths.h"

namespace {

// The menu entry's id: on Wayland it is the window's app id, and docks match it to the entry.
// On X11 the window's class is the application name, which the entry's StartupWMClass names.
constexpr const char* kDesktopFileName = "org.pictowatch2.pictowatch2";

const char* ProgramName(const char* argv0) {
    if (!argv0 || !*argv0) return "pictowatch2";
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

void PrintUsage(std::FILE* to, const char* name) {
    std::fprintf(to, "Usage: %s [--help | --version]\n", name);
}

void PrintHelp(const char* name) {
    PrintUsage(stdout, name);
    std::printf(
        "Watches pictures on the web: a window lists the picture sources of its\n"
        "catalogue PICTOWATCH2CONFIG, and fetches and shows their pictures over HTTP.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "\n"
        "The catalogue is the folder PICTOWATCH2CONFIG beside the program when you may\n"
        "write the program's folder. Otherwise (an installed program) it is your own,\n"
        "$XDG_CONFIG_HOME/pictowatch2/PICTOWATCH2CONFIG (by default\n"
        "~/.config/pictowatch2/PICTOWATCH2CONFIG), made with an example source at the\n"
        "first start. Yours is:\n"
        "  %s\n"
        "\n"
        "Pictures are cached in $TMPDIR/PICTOWATCH (else /tmp/PICTOWATCH) while the\n"
        "program runs. See pictowatch2(1).\n",
        pw::CatalogueRootForUser(pw::FolderOfPath(pw::ExecutablePath())).c_str());
}

enum class Start { Window, Exit, Refuse };

// Reads the command line. A session manager restarts a program with "-session ID"; the program
// keeps no state between sessions, so that pair is accepted and ignored.
Start ReadCommandLine(int argc, char** argv) {
    const char* name = ProgramName(argc > 0 ? argv[0] : nullptr);
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            PrintHelp(name);
            return Start::Exit;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("%s %s\n", pw::app::kApplicationTitle, PW_VERSION);
            return Start::Exit;
        }
        if ((std::strcmp(arg, "-session") == 0 || std::strcmp(arg, "--session") == 0) &&
            i + 1 < argc) {
            ++i;
            continue;
        }
        std::fprintf(stderr, "%s: unknown argument '%s'\n", name, arg);
        PrintUsage(stderr, name);
        std::fprintf(stderr, "Try '%s --help' for more information.\n", name);
        return Start::Refuse;
    }
    return Start::Window;
}

// Qt ends the process with exit() when the connection to the display breaks (the X server goes
// away at log-off), so the window never gets to its shutdown: the cache folder is removed here
// instead, through its descriptor. After a normal shutdown there is no window left and nothing
// to do. exit() destroys what was built after this handler was registered before it calls it,
// while a decode may still run: our own tables that the decoding thread reads are never
// destroyed; Qt's own globals built later are out of our hands.
void RemoveCacheLeftAtExit() {
    if (pw::app::Form2) pw::app::Form2->RemoveCacheSilently();
}

}  // namespace

int main(int argc, char** argv) {
    switch (ReadCommandLine(argc, argv)) {
        case Start::Exit:
            return 0;
        case Start::Refuse:
            return 2;
        case Start::Window:
            break;
    }
    // Only the program's own name reaches Qt: Qt's own options are not offered.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName(pw::app::kApplicationTitle);
    QGuiApplication::setDesktopFileName(kDesktopFileName);
    QApplication::setApplicationVersion(PW_VERSION);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(pw::app::ApplicationIcon());

    pw::InitHttp();

    // The session's end may arrive anywhere, also inside a download that waits with the event
    // loop turning in it. The shutdown runs right there (the cache folder's removal takes the
    // download's temporary file with it), and the process then ends with exit code 0 without
    // unwinding back into the download: nothing on the way back would do anything that the end
    // of the process does not, and this way the end does not depend on how a download waits.
    pw::app::SessionEnd sessionEnd([] {
        // A shutdown already under way finishes by itself and ends with exit code 0 too.
        if (pw::app::Form2 && !pw::app::Form2->EndSession()) return;
        pw::EndProcessNow(0);
    });
    std::atexit(RemoveCacheLeftAtExit);

    auto* form = new pw::app::TForm2();
    form->show();
    QApplication::exec();
    form->Shutdown();
    delete form;
    return 0;
}

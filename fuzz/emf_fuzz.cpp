// SPDX-License-Identifier: MIT
// The EMF reader on arbitrary bytes, drawn small so that each input stays quick.
#include <QGuiApplication>

#include "pictures/Readers.h"
#include "pictures/kit/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Text is drawn only with a GUI application, so make one to reach the text code too.
    static int argc = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return 1;
    }();
    static char name[] = "fuzz_emf";
    static char* argv[] = {name, nullptr};
    // Destroyed at exit, so that the leak checker sees the font caches released.
    static QGuiApplication app(argc, argv);
    try {
        pw::MemorySource source(pw::ByteView(data, size));
        (void)pw::ReadEmf(pw::PictureInput{&source, "fuzz.emf", QSize(128, 128)});
    } catch (const pw::PictureError&) {
    }
    return 0;
}

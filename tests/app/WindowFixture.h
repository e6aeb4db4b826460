// SPDX-License-Identifier: MIT
#pragma once
// A main window built over a program folder and a temporary folder of the test's own.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <memory>

#include "app/EntryListBox.h"
#include "app/MessageDisplays.h"
#include "app/Unit1.h"
#include "support/TestSupport.h"

namespace pw::test {

inline std::string FallbackPictureSource() {
    return std::string(PW_TEST_DATA) + "/../../resources/l0.JPG";
}

// A picture of one colour, encoded as a file of that format would hold it.
inline std::string EncodedPicture(QSize size, const char* format, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

class WindowTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string program = dir / "program";
    std::string configRoot = program + "/PICTOWATCH2CONFIG";
    ScopedTmpDir tmp{dir / "tmp"};
    RecordingDisplays displays;
    std::unique_ptr<app::TForm2> form;

    void SetUp() override {
        EnsureApplication();
        app::SetProgramEnding(false);
        MakeDirs(program);
        MakeDirs(dir / "tmp");
    }
    void TearDown() override { form.reset(); }

    void AddConfig(const std::string& sub, const std::string& text) {
        MakeDirs(configRoot + "/" + sub);
        WriteFile(configRoot + "/" + sub + "/config.ini", text);
    }
    void AddFallbackPicture() { WriteFile(program + "/l0.JPG", ReadFile(FallbackPictureSource())); }
    app::TForm2& Open() {
        form = std::make_unique<app::TForm2>(program + "/PICTOWATCH2");
        return *form;
    }
    std::string CacheDir() const { return dir / "tmp/PICTOWATCH"; }
    // A mouse click on list item i, as a user selects an entry.
    void Select(int i) {
        const QRect r = form->ListBox1->visualItemRect(form->ListBox1->item(i));
        QTest::mouseClick(form->ListBox1->viewport(), Qt::LeftButton, {}, r.center());
    }
};

}  // namespace pw::test

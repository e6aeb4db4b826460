#pragma once
// A main window built over a program folder and a temporary folder of the test's own.

#include <gtest/gtest.h>

#include <memory>

#include "app/MessageDisplays.h"
#include "app/Unit1.h"
#include "support/TestSupport.h"

namespace pw::test {

inline std::string FallbackPictureSource() {
    return std::string(PW_TEST_DATA) + "/../../resources/l0.JPG";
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
};

}  // namespace pw::test

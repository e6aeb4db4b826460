// SPDX-License-Identifier: MIT
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace pw::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pw-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
}

TempDir::~TempDir() { RemoveTree(path_); }

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

void RemoveTree(const std::string& path) {
    std::error_code ec;
    // Give folders their write bit back so a test's read-only folder can go too.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(path, ec);
}

void EnsureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "pw-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

namespace {

// Setting the environment is what ScopedEnv is for, and there is no thread-safe way to do it: a
// test makes one before it starts anything that runs beside it, and what it starts later ends
// before the ScopedEnv does.
// NOLINTBEGIN(concurrency-mt-unsafe)
void SetOrUnsetEnv(const char* name, const char* value) {
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}
// NOLINTEND(concurrency-mt-unsafe)

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    SetOrUnsetEnv(name, value);
}

ScopedEnv::~ScopedEnv() { SetOrUnsetEnv(name_.c_str(), had_ ? old_.c_str() : nullptr); }

RecordingDisplays::RecordingDisplays() { app::SetDisplays(this); }
RecordingDisplays::~RecordingDisplays() { app::SetDisplays(nullptr); }

void RecordingDisplays::SimpleMessage(const QString& text) {
    messages.push_back(text);
    if (onShow) onShow();
}

void RecordingDisplays::ExceptionReport(const QString& text) {
    reports.push_back(text);
    if (onShow) onShow();
}

}  // namespace pw::test

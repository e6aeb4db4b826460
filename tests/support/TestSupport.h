// SPDX-License-Identifier: MIT
#pragma once
// Shared helpers for tests: a temporary folder that cleans up after itself, file writing, a Qt
// application for widget tests, and message displays that record instead of waiting for a user.

#include <QString>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/MessageDisplays.h"

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace pw::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder's path, without a trailing separator.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);
// Removes a tree without following links (test clean-up only).
void RemoveTree(const std::string& path);

// The one QApplication of a widget test program.
void EnsureApplication();

// Sets (or, given no value, unsets) an environment variable for the test's lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Sets TMPDIR for the test's lifetime, so the cache folder lies inside the test's own folder.
class ScopedTmpDir {
  public:
    explicit ScopedTmpDir(const std::string& folder) : env_("TMPDIR", folder.c_str()) {}

  private:
    ScopedEnv env_;
};

// Records what would be shown; `onShow` runs while the display would be open.
class RecordingDisplays : public app::MessageDisplays {
  public:
    RecordingDisplays();
    ~RecordingDisplays() override;
    void SimpleMessage(const QString& text) override;
    void ExceptionReport(const QString& text) override;

    std::vector<QString> messages;
    std::vector<QString> reports;
    std::function<void()> onShow;
};

}  // namespace pw::test

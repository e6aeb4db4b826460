// SPDX-License-Identifier: MIT
#pragma once
// Helpers for the picture tests: committed fixtures and pixel comparison against reference PNGs.

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pw::test {

// The absolute path of a file under tests/data/.
std::string DataPath(const std::string& relative);

// The bytes of a file under tests/data/ (fails the current test when it cannot be read).
std::vector<std::uint8_t> ReadDataFile(const std::string& relative);

// A reference picture under tests/data/, decoded by Qt's own PNG support (independent of the
// readers under test), as ARGB32.
QImage LoadReference(const std::string& relative);

// Empty when both images have the same size and every channel of every pixel (compared as
// unpremultiplied ARGB32) differs by at most `tolerance`; else a description of the first
// difference, for the test's failure message.
std::string CompareImages(const QImage& actual, const QImage& expected, int tolerance = 0);

// Every pixel as unpremultiplied ARGB32, row by row from the top.
std::vector<QRgb> Pixels(const QImage& image);

// The PictureError message that `decode` throws, or "no error" when it decodes.
std::string DecodeError(const std::function<void()>& decode);

}  // namespace pw::test

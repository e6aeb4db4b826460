// SPDX-License-Identifier: MIT
#include "support/ImageCompare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "pictures/kit/PictureReader.h"

namespace pw::test {

std::string DataPath(const std::string& relative) {
    return std::string(PW_TEST_DATA) + "/" + relative;
}

std::vector<std::uint8_t> ReadDataFile(const std::string& relative) {
    std::ifstream in(DataPath(relative), std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read test file " << relative;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

QImage LoadReference(const std::string& relative) {
    QImage image;
    EXPECT_TRUE(image.load(QString::fromStdString(DataPath(relative)), "PNG"))
        << "cannot load reference " << relative;
    return image.convertToFormat(QImage::Format_ARGB32);
}

std::string CompareImages(const QImage& actualIn, const QImage& expectedIn, int tolerance) {
    std::ostringstream out;
    if (actualIn.isNull()) return "actual image is null";
    if (actualIn.size() != expectedIn.size()) {
        out << "size " << actualIn.width() << "x" << actualIn.height() << ", expected "
            << expectedIn.width() << "x" << expectedIn.height();
        return out.str();
    }
    const QImage actual = actualIn.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = expectedIn.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < actual.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const int d = std::max(
                {std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                 std::abs(qBlue(a[x]) - qBlue(e[x])), std::abs(qAlpha(a[x]) - qAlpha(e[x]))});
            if (d > tolerance) {
                out << "pixel (" << x << "," << y << ") is #" << std::hex << a[x] << ", expected #"
                    << e[x] << std::dec << " (difference " << d << ", tolerance " << tolerance
                    << ")";
                return out.str();
            }
        }
    }
    return {};
}

std::vector<QRgb> Pixels(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::vector<QRgb> out;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) out.push_back(argb.pixel(x, y));
    return out;
}

std::string DecodeError(const std::function<void()>& decode) {
    try {
        decode();
    } catch (const PictureError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace pw::test

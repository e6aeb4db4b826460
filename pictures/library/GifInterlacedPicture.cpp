// SPDX-License-Identifier: MIT
#include "pictures/library/GifInterlacedPicture.h"

#include <algorithm>
#include <cstring>

#include "pictures/kit/PictureReader.h"
#include "pictures/kit/RowReducer.h"

namespace pw {

GifInterlacedPicture::GifInterlacedPicture(int width, int height, bool opaque, QSize fitSize,
                                           const std::string& error)
    : width_(width), height_(height), opaque_(opaque) {
    CheckPictureSize(std::uint64_t(width), std::uint64_t(height), error);
    const QSize target = ReducedSize(std::uint64_t(width), std::uint64_t(height), fitSize);
    reducing_ = target != QSize(width, height);
    if (!reducing_) {
        image_ = NewPicture(std::uint64_t(width), std::uint64_t(height),
                            opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32, error);
        image_.fill(0);
        return;
    }
    targetWidth_ = target.width();
    targetHeight_ = target.height();
    image_ = NewPicture(std::uint64_t(targetWidth_), std::uint64_t(targetHeight_),
                        QImage::Format_ARGB32_Premultiplied, error);
    columns_ = Weights(width, targetWidth_);
    rows_ = Weights(height, targetHeight_);
    sums_.assign(std::size_t(targetWidth_) * std::size_t(targetHeight_) * 4, 0.0f);
    rowSums_.assign(std::size_t(targetWidth_) * 4, 0);
    plainSums_.assign(rowSums_.size(), 0);
}

// Source pixel p covers [p * t, (p + 1) * t) and target pixel q covers [q * n, (q + 1) * n),
// n the source's and t the target's size on the axis; a source pixel overlaps at most two.
std::vector<GifInterlacedPicture::Weight> GifInterlacedPicture::Weights(int n, int t) {
    std::vector<Weight> weights(static_cast<std::size_t>(n));
    for (std::uint64_t p = 0; p < std::uint64_t(n); ++p) {
        const std::uint64_t begin = p * std::uint64_t(t);
        const std::uint64_t end = begin + std::uint64_t(t);
        const std::uint64_t q = begin / std::uint64_t(n);
        Weight& w = weights[static_cast<std::size_t>(p)];
        w.target = static_cast<int>(q);
        w.first = static_cast<std::uint32_t>(std::min(end, (q + 1) * std::uint64_t(n)) - begin);
        w.second = static_cast<std::uint32_t>(end - begin - w.first);
    }
    return weights;
}

void GifInterlacedPicture::addRow(int y, const QRgb* row, int x0, int x1) {
    if (y < 0 || y >= height_ || x0 >= x1) return;
    if (!reducing_) {
        std::memcpy(reinterpret_cast<QRgb*>(image_.scanLine(y)) + x0, row + x0,
                    std::size_t(x1 - x0) * sizeof(QRgb));
        return;
    }
    std::fill(rowSums_.begin(), rowSums_.end(), 0);
    std::fill(plainSums_.begin(), plainSums_.end(), 0);
    for (int x = x0; x < x1; ++x) {
        const QRgb c = opaque_ ? row[x] : qPremultiply(row[x]);
        const std::uint32_t v[4] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF,
                                    opaque_ ? 255u : c >> 24};
        const Weight& w = columns_[std::size_t(x)];
        const std::size_t at = std::size_t(w.target) * 4;
        if (w.second == 0) {
            for (int k = 0; k < 4; ++k) plainSums_[at + k] += v[k];
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            rowSums_[at + k] += std::uint64_t{v[k]} * w.first;
            rowSums_[at + 4 + k] += std::uint64_t{v[k]} * w.second;
        }
    }
    // A pixel wholly inside one target pixel weighs the target's width: summed plainly, and
    // weighted once here.
    const std::uint64_t whole = std::uint64_t(targetWidth_);
    for (std::size_t k = 0; k < rowSums_.size(); ++k) rowSums_[k] += plainSums_[k] * whole;
    const Weight& h = rows_[std::size_t(y)];
    addRowSums(h.target, h.first);
    if (h.second) addRowSums(h.target + 1, h.second);
}

void GifInterlacedPicture::addRowSums(int targetRow, std::uint32_t weight) {
    float* out = sums_.data() + std::size_t(targetRow) * std::size_t(targetWidth_) * 4;
    for (std::size_t k = 0; k < rowSums_.size(); ++k) out[k] += float(rowSums_[k]) * float(weight);
}

// Every target pixel gathered width * height units of weight.
QImage GifInterlacedPicture::finish() {
    if (!reducing_) return std::move(image_);
    const double scale = 1.0 / (double(width_) * double(height_));
    for (int i = 0; i < targetHeight_; ++i) {
        const float* s = sums_.data() + std::size_t(i) * std::size_t(targetWidth_) * 4;
        auto* argb = reinterpret_cast<QRgb*>(image_.scanLine(i));
        for (int j = 0; j < targetWidth_; ++j, s += 4) {
            // The sums are never negative: adding 0.5 and truncating rounds to nearest, as the
            // row reducer does.
            auto channel = [&](int k) {
                // NOLINTNEXTLINE(bugprone-incorrect-roundings)
                return std::min(255u, static_cast<std::uint32_t>(double(s[k]) * scale + 0.5));
            };
            // Premultiplied: rounding may not lift a colour above its alpha.
            const std::uint32_t a = channel(3);
            argb[j] = (a << 24) | (std::min(channel(2), a) << 16) | (std::min(channel(1), a) << 8) |
                      std::min(channel(0), a);
        }
    }
    if (opaque_) image_.reinterpretAsFormat(QImage::Format_RGB32);
    return std::move(image_);
}

}  // namespace pw

// SPDX-License-Identifier: MIT
#include "pictures/kit/RowReducer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pw {

namespace {

int ReducedDimension(std::uint64_t source, int fit) {
    return source > 2 * std::uint64_t(fit) ? fit : static_cast<int>(source);
}

bool Supported(QImage::Format format) {
    switch (format) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_Grayscale8:
        case QImage::Format_Indexed8:
            return true;
        default:
            return false;
    }
}

int BytesPerPixel(QImage::Format format) {
    return format == QImage::Format_Grayscale8 || format == QImage::Format_Indexed8 ? 1 : 4;
}

}  // namespace

QSize ReducedSize(std::uint64_t width, std::uint64_t height, QSize fitSize) {
    if (fitSize.isEmpty()) return QSize(static_cast<int>(width), static_cast<int>(height));
    return QSize(ReducedDimension(width, fitSize.width()),
                 ReducedDimension(height, fitSize.height()));
}

RowReducer::RowReducer(std::uint64_t width, std::uint64_t height, QImage::Format format,
                       QSize fitSize, const std::string& error, const char* reason, RowOrder order)
    : format_(format), order_(order) {
    CheckPictureSize(width, height, error, reason);
    // A reader's own mistake, not the file's.
    if (!Supported(format)) throw PictureError(error, "row-reducer.format-unsupported");
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    const QSize target = ReducedSize(width, height, fitSize);
    reducing_ = target != QSize(width_, height_);
    if (!reducing_) {
        image_ = NewPicture(width, height, format, error, reason);
        return;
    }
    targetWidth_ = target.width();
    targetHeight_ = target.height();
    channels_ = format == QImage::Format_Grayscale8 ? 1 : 4;
    image_ =
        NewPicture(targetWidth_, targetHeight_,
                   channels_ == 1 ? QImage::Format_Grayscale8 : QImage::Format_ARGB32_Premultiplied,
                   error, reason);
    rowSums_.resize(std::size_t(targetWidth_) * channels_);
    current_.resize(rowSums_.size());
    makeSpans();
    std::fill(std::begin(palette_), std::end(palette_), 0xFF000000u);
}

void RowReducer::setColorTable(const QList<QRgb>& table) {
    if (!reducing_) {
        image_.setColorTable(table);
        return;
    }
    const qsizetype count = std::min<qsizetype>(table.size(), 256);
    paletteAlpha_ = false;
    for (qsizetype i = 0; i < count; ++i) {
        paletteAlpha_ = paletteAlpha_ || qAlpha(table[i]) != 255;
        palette_[i] = qPremultiply(table[i]);
    }
}

std::uint8_t* RowReducer::row() {
    if (!reducing_ && rowsDone_ < height_) {
        return image_.scanLine(order_ == RowOrder::TopDown ? rowsDone_ : height_ - 1 - rowsDone_);
    }
    // Allocated on first use: a reader that writes only runs never needs a whole row.
    if (rowBuffer_.empty()) rowBuffer_.resize(std::size_t(width_) * BytesPerPixel(format_));
    return rowBuffer_.data();
}

void RowReducer::commit() {
    // Every reader hands its rows on here, so a cancelled decode stops within a row.
    CheckDecodeCancel();
    if (rowsDone_ >= height_) return;
    if (reducing_) {
        sumRow(row());
        addSums(1);
    }
    ++rowsDone_;
}

namespace {

// The four premultiplied channels, blue first, of a pixel of a 32-bit row format.
std::array<std::int64_t, 4> Channels(QRgb c, QImage::Format format) {
    if (format == QImage::Format_RGB32) c |= 0xFF000000u;
    if (format == QImage::Format_ARGB32) c = qPremultiply(c);
    return {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24};
}

}  // namespace

void RowReducer::commitRuns(const std::vector<Run>& runs, QRgb background, std::uint64_t count) {
    CheckDecodeCancel();
    count = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(rowsLeft()));
    if (count == 0) return;
    if (!reducing_) {
        for (std::uint64_t i = 0; i < count; ++i) {
            auto* line = reinterpret_cast<QRgb*>(row());
            std::fill(line, line + width_, background);
            for (const Run& r : runs) {
                // Clipped to the row as the reducing path clips it.
                const std::int64_t begin = std::max<std::int64_t>(r.x, 0);
                const std::int64_t end =
                    std::min<std::int64_t>(std::int64_t{r.x} + r.count, std::int64_t{width_});
                if (begin < end) std::fill(line + begin, line + end, r.colour);
            }
            ++rowsDone_;
        }
        return;
    }
    // Every target pixel gathers W units of the row's weight: the background's, less what the
    // runs cover. Unsigned sums wrap, so adding a run's difference from the background works
    // whichever is darker.
    const std::uint64_t W = std::uint64_t(width_);
    const std::uint64_t tw = std::uint64_t(targetWidth_);
    const std::array<std::int64_t, 4> back = Channels(background, format_);
    for (int j = 0; j < targetWidth_; ++j)
        for (int k = 0; k < 4; ++k) rowSums_[std::size_t(j) * 4 + k] = std::uint64_t(back[k]) * W;
    for (const Run& r : runs) {
        const std::uint64_t x0 = std::uint64_t(std::max(r.x, 0));
        const std::int64_t runEnd = std::int64_t{r.x} + std::int64_t{r.count};
        if (runEnd <= 0) continue;
        const std::uint64_t x1 = std::min<std::uint64_t>(std::uint64_t(runEnd), W);
        if (x0 >= x1) continue;
        const std::array<std::int64_t, 4> c = Channels(r.colour, format_);
        const std::uint64_t begin = x0 * tw;
        const std::uint64_t end = x1 * tw;
        for (std::uint64_t j = begin / W; j * W < end; ++j) {
            const std::uint64_t overlap = std::min(end, (j + 1) * W) - std::max(begin, j * W);
            for (int k = 0; k < 4; ++k) {
                rowSums_[j * 4 + k] +=
                    static_cast<std::uint64_t>((c[k] - back[k]) * std::int64_t(overlap));
            }
        }
    }
    addSums(count);
    rowsDone_ += static_cast<int>(count);
}

void RowReducer::repeatRow(const std::uint8_t* pixels, std::uint64_t count) {
    CheckDecodeCancel();
    count = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(rowsLeft()));
    if (count == 0) return;
    if (reducing_) {
        sumRow(pixels);
        addSums(count);
        rowsDone_ += static_cast<int>(count);
        return;
    }
    const std::size_t bytes = std::size_t(width_) * BytesPerPixel(format_);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t* line = row();
        if (line != pixels) std::memcpy(line, pixels, bytes);
        ++rowsDone_;
    }
}

namespace {

// Target pixel j gathers source pixels first..last: the two at its ends partly (by their
// overlap), those between wholly. Summing the whole ones plainly and weighting the sum once keeps
// the per-pixel work to a few additions.
template <typename Fetch>
void SumColourSpans(const RowReducer::Span* spans, int targetWidth, std::uint64_t whole,
                    Fetch fetch, std::uint64_t* sums) {
    for (int j = 0; j < targetWidth; ++j, sums += 4) {
        const RowReducer::Span& span = spans[j];
        auto addWeighted = [&](QRgb c, std::uint64_t weight) {
            sums[0] += (c & 0xFF) * weight;
            sums[1] += ((c >> 8) & 0xFF) * weight;
            sums[2] += ((c >> 16) & 0xFF) * weight;
            sums[3] += (c >> 24) * weight;
        };
        addWeighted(fetch(span.first), span.firstWeight);
        if (span.last == span.first) continue;
        std::uint64_t b = 0, g = 0, r = 0, a = 0;
        for (int x = span.first + 1; x < span.last; ++x) {
            const QRgb c = fetch(x);
            b += c & 0xFF;
            g += (c >> 8) & 0xFF;
            r += (c >> 16) & 0xFF;
            a += c >> 24;
        }
        sums[0] += b * whole;
        sums[1] += g * whole;
        sums[2] += r * whole;
        sums[3] += a * whole;
        addWeighted(fetch(span.last), span.lastWeight);
    }
}

void SumGreySpans(const RowReducer::Span* spans, int targetWidth, std::uint64_t whole,
                  const std::uint8_t* pixels, std::uint64_t* sums) {
    for (int j = 0; j < targetWidth; ++j) {
        const RowReducer::Span& span = spans[j];
        sums[j] += pixels[span.first] * span.firstWeight;
        if (span.last == span.first) continue;
        std::uint64_t sum = 0;
        for (int x = span.first + 1; x < span.last; ++x) sum += pixels[x];
        sums[j] += sum * whole + pixels[span.last] * span.lastWeight;
    }
}

}  // namespace

// Source pixel x covers [x * tw, (x + 1) * tw) and target pixel j covers [j * W, (j + 1) * W),
// with W the source's and tw the target's width.
void RowReducer::makeSpans() {
    const std::uint64_t W = std::uint64_t(width_);
    const std::uint64_t tw = std::uint64_t(targetWidth_);
    spans_.resize(std::size_t(targetWidth_));
    for (int j = 0; j < targetWidth_; ++j) {
        const std::uint64_t begin = std::uint64_t(j) * W;
        const std::uint64_t end = begin + W;
        Span& span = spans_[std::size_t(j)];
        span.first = static_cast<int>(begin / tw);
        span.last = static_cast<int>((end - 1) / tw);
        if (span.first == span.last) {
            span.firstWeight = W;
        } else {
            span.firstWeight = (std::uint64_t(span.first) + 1) * tw - begin;
            span.lastWeight = end - std::uint64_t(span.last) * tw;
        }
    }
}

void RowReducer::sumRow(const std::uint8_t* pixels) {
    std::fill(rowSums_.begin(), rowSums_.end(), 0);
    const std::uint64_t whole = std::uint64_t(targetWidth_);
    const Span* spans = spans_.data();
    std::uint64_t* sums = rowSums_.data();
    const auto* argb = reinterpret_cast<const QRgb*>(pixels);
    switch (format_) {
        case QImage::Format_Grayscale8:
            SumGreySpans(spans, targetWidth_, whole, pixels, sums);
            break;
        case QImage::Format_Indexed8:
            SumColourSpans(
                spans, targetWidth_, whole, [&](int x) { return palette_[pixels[x]]; }, sums);
            break;
        case QImage::Format_RGB32:
            SumColourSpans(
                spans, targetWidth_, whole, [&](int x) { return argb[x] | 0xFF000000u; }, sums);
            break;
        case QImage::Format_ARGB32:
            SumColourSpans(
                spans, targetWidth_, whole, [&](int x) { return qPremultiply(argb[x]); }, sums);
            break;
        default:
            SumColourSpans(
                spans, targetWidth_, whole, [&](int x) { return argb[x]; }, sums);
            break;
    }
}

void RowReducer::addSums(std::uint64_t count) {
    const std::uint64_t rowUnits = std::uint64_t(height_);
    std::uint64_t left = count * std::uint64_t(targetHeight_);
    while (left > 0 && targetRow_ < targetHeight_) {
        const std::uint64_t boundary = std::uint64_t(targetRow_ + 1) * rowUnits;
        const std::uint64_t take = std::min(boundary - position_, left);
        for (std::size_t i = 0; i < current_.size(); ++i) current_[i] += rowSums_[i] * take;
        position_ += take;
        left -= take;
        if (position_ == boundary) emitRow();
    }
}

void RowReducer::emitRow() {
    const int y = order_ == RowOrder::TopDown ? targetRow_ : targetHeight_ - 1 - targetRow_;
    // Every target pixel gathered width * height units of weight.
    const double scale = 1.0 / (double(width_) * double(height_));
    std::uint8_t* out = image_.scanLine(y);
    if (channels_ == 1) {
        // The sums are never negative, where adding a half and truncating rounds as lround
        // does, without a call per pixel.
        for (int j = 0; j < targetWidth_; ++j)
            // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative, as said above.
            out[j] = static_cast<std::uint8_t>(double(current_[j]) * scale + 0.5);
    } else {
        auto* argb = reinterpret_cast<QRgb*>(out);
        for (int j = 0; j < targetWidth_; ++j) {
            const std::uint64_t* s = &current_[std::size_t(j) * 4];
            auto channel = [&](int k) {
                // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative, as above.
                return static_cast<std::uint32_t>(double(s[k]) * scale + 0.5);
            };
            argb[j] = (channel(3) << 24) | (channel(2) << 16) | (channel(1) << 8) | channel(0);
        }
    }
    std::fill(current_.begin(), current_.end(), 0);
    ++targetRow_;
}

QImage RowReducer::finish() {
    if (!reducing_) {
        const std::size_t bytes = std::size_t(width_) * BytesPerPixel(format_);
        while (rowsDone_ < height_) {
            std::memset(row(), 0, bytes);
            ++rowsDone_;
        }
        return std::move(image_);
    }
    if (rowsLeft() > 0) {
        std::fill(rowSums_.begin(), rowSums_.end(), 0);
        addSums(static_cast<std::uint64_t>(rowsLeft()));
        rowsDone_ = height_;
    }
    const bool opaque =
        format_ == QImage::Format_RGB32 || (format_ == QImage::Format_Indexed8 && !paletteAlpha_);
    if (opaque) image_.reinterpretAsFormat(QImage::Format_RGB32);
    return std::move(image_);
}

QImage ReduceToFit(const QImage& picture, QSize fitSize) {
    if (picture.isNull() ||
        ReducedSize(picture.width(), picture.height(), fitSize) == picture.size()) {
        return picture;
    }
    QImage source = picture;
    if (!Supported(source.format())) {
        source = source.convertToFormat(
            source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }
    RowReducer reducer(source.width(), source.height(), source.format(), fitSize,
                       "Picture is too large", "reduce.too-large");
    if (source.format() == QImage::Format_Indexed8) reducer.setColorTable(source.colorTable());
    for (int y = 0; y < source.height(); ++y) reducer.repeatRow(source.constScanLine(y), 1);
    return reducer.finish();
}

}  // namespace pw

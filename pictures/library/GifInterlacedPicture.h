// SPDX-License-Identifier: MIT
#pragma once
// The screen of a GIF whose one visible image is interlaced, built from the image's rows in the
// order the file stores them (every eighth row first, then the rows between in three more
// passes), so the data is decoded once, front to back. At full size each row goes straight to
// its place. Reduced, an area average does not care in which order its rows come: each row is
// summed across as the row reducer sums it and added, weighted by its overlap, into the totals
// of the one or two target rows it lands on; the totals of the whole target picture are kept
// (four floats a target pixel) until the last row is in.

#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>
#include <vector>

namespace pw {

class GifInterlacedPicture {
  public:
    // `opaque`: every pixel will be written opaque, and the picture has no alpha channel.
    GifInterlacedPicture(int width, int height, bool opaque, QSize fitSize,
                         const std::string& error);

    // Row y's pixels from x0 to x1 (ARGB32, `row` indexed by column); the rest of the row is
    // transparent. Each row comes at most once.
    void addRow(int y, const QRgb* row, int x0, int x1);

    // Rows that never came are transparent.
    QImage finish();

  private:
    struct Weight {
        int target = 0;
        std::uint32_t first = 0;   // overlap with `target`
        std::uint32_t second = 0;  // overlap with `target + 1`
    };
    static std::vector<Weight> Weights(int n, int t);
    void addRowSums(int targetRow, std::uint32_t weight);

    int width_;
    int height_;
    bool opaque_;
    bool reducing_ = false;
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    QImage image_;
    std::vector<Weight> columns_;
    std::vector<Weight> rows_;
    std::vector<float> sums_;               // per target pixel and channel
    std::vector<std::uint64_t> rowSums_;    // of the row being added, per target column
    std::vector<std::uint32_t> plainSums_;  // its pixels that lie wholly in one target pixel
};

}  // namespace pw

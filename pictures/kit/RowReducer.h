// SPDX-License-Identifier: MIT
#pragma once
// Decoding straight to the picture box's scale. A reader writes its decoded rows, in the order
// the file stores them, into a RowReducer; when the picture is more than twice the box's size in
// a dimension, the reducer averages the rows down to the box's size as they arrive, so memory is
// the reduced picture plus a few rows, whatever size the file claims. Otherwise the rows go
// straight into the full-size picture, as if the reader had allocated it itself.
//
// The filter is a true area average: each target pixel is the mean of the source area it
// covers, with fractional coverage where a source pixel straddles two target pixels. An
// integer-factor box would leave a narrower last column and row that the box then stretches to
// full width, shifting the picture's edges; fractional coverage keeps the geometry exact, costs
// no more per source pixel (a source pixel touches at most two target pixels per dimension),
// and is the filter the box itself uses to shrink a picture, so a reduced picture stretched over
// the box looks as the full one did. Alpha is premultiplied while averaging, so transparent
// pixels add no colour of their own.
//
// Readers that cannot produce rows in storage order must keep their own state: a stream whose
// runs jump ahead (RLE deltas) keeps only the row being written; planar formats read one row of
// every channel before they write the row; a format whose later data rewrites earlier pixels
// must hold the picture in its own, smallest form and write it at the end (see each reader).

#include <QImage>
#include <QList>
#include <QSize>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/kit/PictureReader.h"

namespace pw {

enum class RowOrder { TopDown, BottomUp };

// The size a width x height picture is decoded to for a box of fitSize: each dimension larger
// than twice the box's becomes the box's, the others keep theirs. An empty fitSize keeps the full
// size.
QSize ReducedSize(std::uint64_t width, std::uint64_t height, QSize fitSize);

class RowReducer {
  public:
    // `format` is the format of the rows the reader writes: Format_RGB32, Format_ARGB32,
    // Format_ARGB32_Premultiplied, Format_Grayscale8 or Format_Indexed8 (then with a colour table
    // before the first row is committed). Checks the size against the pixel cap and allocates
    // the result; throws PictureError(error, reason) when it cannot.
    RowReducer(std::uint64_t width, std::uint64_t height, QImage::Format format, QSize fitSize,
               const std::string& error, const char* reason, RowOrder order = RowOrder::TopDown);
    RowReducer(std::uint64_t width, std::uint64_t height, QImage::Format format, QSize fitSize,
               const std::string& error, RowOrder order = RowOrder::TopDown)
        : RowReducer(width, height, format, fitSize, error, "", order) {}
    RowReducer(const RowReducer&) = delete;
    RowReducer& operator=(const RowReducer&) = delete;

    int width() const { return width_; }    // of the source picture
    int height() const { return height_; }  // of the source picture
    bool reducing() const { return reducing_; }
    int rowsLeft() const { return height_ - rowsDone_; }

    void setColorTable(const QList<QRgb>& table);

    // Memory for the next row, width() pixels in the rows' format, holding whatever it held
    // before; it stays valid until commit().
    std::uint8_t* row();
    // The row written into row() is done. Rows beyond height() are ignored.
    void commit();
    // `count` rows equal to `pixels`, at the cost of about one row each target row.
    void repeatRow(const std::uint8_t* pixels, std::uint64_t count);

    // `count` pixels of one colour (in the rows' format) from x on.
    struct Run {
        int x = 0;
        std::uint32_t count = 0;
        QRgb colour = 0;
    };
    // `count` rows of `background` with `runs` over it (in order, not overlapping; what lies past
    // the width is dropped), for 32-bit row formats. When reducing, no row buffer is used at all,
    // so a run-length stream of a huge width costs what its runs cost, not its width.
    void commitRuns(const std::vector<Run>& runs, QRgb background, std::uint64_t count = 1);

    // The picture: reduced when reducing(), else full size in the rows' format. Rows never
    // committed are zero (transparent, or black without alpha; index 0 when indexed).
    QImage finish();

    // The source pixels of one target pixel, for the reduction.
    struct Span {
        int first = 0;
        int last = 0;
        std::uint64_t firstWeight = 0;
        std::uint64_t lastWeight = 0;
    };

  private:
    void makeSpans();
    void sumRow(const std::uint8_t* pixels);  // into rowSums_
    void addSums(std::uint64_t count);        // rowSums_ as `count` rows
    void emitRow();

    int width_;
    int height_;
    QImage::Format format_;
    RowOrder order_;
    bool reducing_;
    int rowsDone_ = 0;
    QImage image_;  // the result: full size, or reduced

    // Reduction state. Source pixel x covers [x*tw, (x+1)*tw) and target pixel j covers
    // [j*W, (j+1)*W) on one axis (W the source, tw the target width), likewise for rows, so every
    // target pixel gathers exactly W*H units of weight.
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    int channels_ = 4;
    std::vector<Span> spans_;
    std::vector<std::uint8_t> rowBuffer_;
    std::vector<std::uint64_t> rowSums_;  // this row's weighted sums per target pixel
    std::vector<std::uint64_t> current_;  // the target row being gathered
    std::uint64_t position_ = 0;          // rows gathered so far, in row units
    int targetRow_ = 0;                   // rows emitted so far
    QRgb palette_[256] = {};
    bool paletteAlpha_ = false;
};

// The same filter over a picture already in memory (for pictures that come whole, and as the
// reference in tests). Returns `picture` itself when nothing needs reducing.
QImage ReduceToFit(const QImage& picture, QSize fitSize);

}  // namespace pw

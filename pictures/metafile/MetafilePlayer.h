// SPDX-License-Identifier: MIT
#pragma once
// Plays the drawing calls of a WMF or EMF onto a QImage with QPainter: the device context
// (mapping, objects, colours, modes, clipping, paths, the saved-state stack) and the drawing
// itself. The two readers parse their records and call this in logical coordinates. Its parts
// live in Player*.cpp, one file a concern: mapping, objects, painter set-up, drawing, text,
// bitmaps, paths, clipping.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pictures/kit/PictureReader.h"
#include "pictures/metafile/MetafileObjects.h"
#include "pictures/metafile/Records.h"

namespace pw {

// Metafiles are read whole: their records refer to each other by index and are played twice
// (once to measure, once to draw). So a file is taken only up to this size, which keeps a
// selection's memory bounded; real metafiles, embedded bitmaps included, are far smaller.
inline constexpr std::uint64_t kMaxMetafileBytes = std::uint64_t{32} << 20;

// Mapping modes, text alignment and the other GDI constants both formats share.
namespace gdi {
inline constexpr int kMmText = 1, kMmLoMetric = 2, kMmHiMetric = 3, kMmLoEnglish = 4,
                     kMmHiEnglish = 5, kMmTwips = 6, kMmIsotropic = 7, kMmAnisotropic = 8;
inline constexpr int kTransparent = 1, kOpaque = 2;
inline constexpr int kAlternate = 1, kWinding = 2;
inline constexpr int kR2CopyPen = 13;
inline constexpr std::uint32_t kTaUpdateCp = 1, kTaRight = 2, kTaCenter = 6, kTaBottom = 8,
                               kTaBaseline = 24;
inline constexpr std::uint32_t kEtoOpaque = 2, kEtoClipped = 4;
inline constexpr std::uint32_t kSrcCopy = 0x00CC0020;
inline constexpr int kRgnAnd = 1, kRgnOr = 2, kRgnXor = 3, kRgnDiff = 4, kRgnCopy = 5;
enum class ArcKind { Arc, Chord, Pie };
}  // namespace gdi

// The image a metafile is played onto: the picture's natural size in pixels at 96 per inch,
// scaled up or down to the smallest size that covers `fit` (when given), with its longer side
// held at 16384 pixels, and filled with white. `scale` receives the factor from natural size
// to the image.
// `refusals` names the two checks: a size that is not a positive number, an image that cannot be
// had.
struct ImageRefusals {
    const char* sizeNotPositive;
    const char* tooLarge;
};
QImage NewMetafileImage(double widthPx, double heightPx, QSize fit, ImageRefusals refusals,
                        double* scale);

// The drawing work a picture may cost is spent: playback ends there, and the picture shows what
// was drawn up to that point. The readers catch it around their record loops.
struct MetafileBudgetSpent {};

class MetafilePlayer {
  public:
    // Drawing work, in units of about one touched image pixel: a fill counts the pixels it
    // covers, a stroke the pixels its pen sweeps plus its joins, text its glyphs, a bitmap the
    // pixels it reads and writes. About two seconds of drawing on a current machine.
    static constexpr std::uint64_t kWorkBudget = std::uint64_t{3} << 27;
    // Every call counts at least this, so that a million empty calls cost something too.
    static constexpr std::uint64_t kWorkPerCall = 64;

    struct Setup {
        QSize size;                // the image to draw on
        QTransform deviceToImage;  // reference device pixels to image pixels
        double devicePxPerMmX = 96 / 25.4;
        double devicePxPerMmY = 96 / 25.4;
        bool fixedViewport = false;  // WMF: the window always maps onto the whole image
        std::size_t objectSlots = 0;
        // The reasons the object table's checks give, in the reader's names.
        const char* objectIndexTooLarge = "";    // a slot past the table's bound is written
        const char* objectTableFull = "";        // no slot is left for a created object
        const char* objectIndexOutOfRange = "";  // a record names a slot the table lacks
    };

    struct DcState {
        MetaPen pen;
        MetaBrush brush;
        MetaFont font;
        MetaPalette palette;
        MetaColor textColor{0x000000};
        MetaColor bkColor{0xFFFFFF};
        int bkMode = gdi::kOpaque;
        int polyFillMode = gdi::kAlternate;
        int rop2 = gdi::kR2CopyPen;
        int stretchMode = gdi::kBlackOnWhite;  // gdi::kHalftone smooths stretched bitmaps
        std::uint32_t textAlign = 0;
        int mapMode = gdi::kMmText;
        QPointF windowOrg{0, 0}, windowExt{1, 1};
        QPointF viewportOrg{0, 0}, viewportExt{1, 1};
        QTransform world;
        QPointF current{0, 0};
        bool clockwise = false;
        std::optional<QRegion> clip;  // image pixels; none is the whole image
        bool inPath = false;
        QPainterPath path;          // image pixels
        bool pathNeedsMove = true;  // the next line starts a new figure
    };

    MetafilePlayer(QImage& image, Setup setup);
    ~MetafilePlayer();
    MetafilePlayer(const MetafilePlayer&) = delete;
    MetafilePlayer& operator=(const MetafilePlayer&) = delete;

    DcState& dc() { return dc_; }

    // Mapping.
    void SetMapMode(int mode);
    void SetWindowOrg(QPointF p) { dc_.windowOrg = p; }
    void SetWindowExt(QPointF e);
    void SetViewportOrg(QPointF p);
    void SetViewportExt(QPointF e);
    void ScaleWindowExt(double xNum, double xDen, double yNum, double yDen);
    void ScaleViewportExt(double xNum, double xDen, double yNum, double yDen);
    void SetWorldTransform(const QTransform& t);
    void ModifyWorldTransform(const QTransform& t, std::uint32_t mode);
    void SaveDc();
    void RestoreDc(int which);
    QTransform LogicalToImage() const;

    // Objects. Slots are created on demand up to a fixed bound.
    void SetObject(std::size_t index, MetaObject object);
    std::size_t CreateObject(MetaObject object);  // into the lowest free slot
    void SelectObject(std::size_t index);
    void SelectStockObject(std::uint32_t stock);
    void DeleteObject(std::size_t index);
    const MetaObject& Object(std::size_t index) const;
    QColor Color(MetaColor c) const;

    // Drawing, in logical coordinates.
    void MoveTo(QPointF p);
    void LineTo(QPointF p);
    void Polyline(const QPolygonF& points);
    void PolylineTo(const QPolygonF& points);
    void Polygon(const QPolygonF& points);
    void PolyPolygon(const std::vector<QPolygonF>& polygons);
    void PolyPolyline(const std::vector<QPolygonF>& lines);
    void PolyBezier(const QPolygonF& points, bool fromCurrent);
    void PolyDraw(const QPolygonF& points, const std::vector<std::uint8_t>& types);
    void Rectangle(QRectF box);
    void RoundRect(QRectF box, QSizeF corner);
    void Ellipse(QRectF box);
    void ArcShape(gdi::ArcKind kind, QRectF box, QPointF start, QPointF end);
    void ArcTo(QRectF box, QPointF start, QPointF end);
    void AngleArc(QPointF center, double radius, double startDeg, double sweepDeg);
    void SetPixel(QPointF p, MetaColor color);
    void FillRegion(const MetaRegion& region, const MetaBrush& brush);
    void FrameRegion(const MetaRegion& region, const MetaBrush& brush, QSizeF stroke);
    void PatBlt(QRectF box, std::uint32_t rop);
    void GradientRect(QRectF box, QColor from, QColor to, bool vertical);
    void GradientTriangle(const QPolygonF& triangle, QColor color);

    // Text: an 8-bit or UTF-16 string at a reference point, with optional advances (logical
    // units, one per UTF-16 unit) and an optional opaque/clip rectangle.
    void Text(QPointF reference, const QString& text, const std::vector<double>& advances,
              std::uint32_t options, const std::optional<QRectF>& rect);

    // Bitmaps: `source` in bitmap pixels (top-left origin), `dest` in logical units.
    void StretchBitmap(const QImage& bitmap, QRectF source, QRectF dest, std::uint32_t rop);
    void AlphaBitmap(const QImage& bitmap, QRectF source, QRectF dest, int constantAlpha,
                     bool perPixelAlpha);
    void TransparentBitmap(const QImage& bitmap, QRectF source, QRectF dest, QRgb transparent);
    // The size to decode a `full`-sized bitmap to when its `source` part (bitmap pixels) is
    // drawn into `dest` (logical units) under the current mapping: as many pixels as it covers
    // on the image, never more than its own, and at most 2^22 pixels in all.
    QSize BitmapFitSize(QSize full, QSizeF source, QSizeF dest) const;
    // Pattern brushes are tiled one bitmap pixel to an image pixel, so nothing of a pattern
    // beyond the image's size is ever seen; a larger one is decoded reduced to about it.
    QSize PatternFitSize() const { return image_.size(); }

    // Paths.
    void BeginPath();
    void EndPath() { dc_.inPath = false; }
    void AbortPath();
    void CloseFigure();
    void FillPath();
    void StrokePath();
    void StrokeAndFillPath();
    void SelectClipPath(int mode);

    // Clipping.
    void IntersectClipRect(QRectF box);
    void ExcludeClipRect(QRectF box);
    void OffsetClip(QPointF logicalOffset);
    void SelectClipRegion(const std::vector<QRectF>& deviceRects, int mode);
    void SelectClipLogicalRegion(const MetaRegion& region);
    void ResetClip() { dc_.clip.reset(); }

  private:
    // Object tables of both formats are indexed by 16 bits; nothing legitimate needs more.
    static constexpr std::size_t kMaxObjects = 65536;

    QPointF Map(QPointF logical) const;
    QPainterPath MapPath(const QPainterPath& logical) const;
    QPointF Clamp(QPointF p) const;
    double LineScale() const;
    QPen MakePen() const;
    QBrush MakeBrush(const MetaBrush& brush) const;
    void Prepare();
    void Charge(const QRectF& imageArea);
    // Adds `units` of work; throws MetafileBudgetSpent when the budget is spent.
    void ChargeUnits(double units);
    // The work left before the budget is spent.
    std::uint64_t WorkLeft() const { return work_ < kWorkBudget ? kWorkBudget - work_ : 0; }
    void StrokeInPieces(const QPainterPath& path, const QPen& pen);
    void Draw(const QPainterPath& logical, bool fill, bool stroke);
    void DrawImagePath(const QPainterPath& imagePath, bool fill, bool stroke);
    void CombineClip(const QRegion& region, int mode);
    QRegion RegionOf(const QPainterPath& imagePath, Qt::FillRule rule) const;
    void DrawBitmapPart(const QImage& bitmap, QRectF source, QRectF dest,
                        QPainter::CompositionMode mode, double opacity);
    QPainterPath ArcPath(QRectF box, QPointF start, QPointF end, double* startDeg,
                         double* sweepDeg) const;
    void AppendOrStroke(const QPainterPath& logicalFromCurrent);
    QFont MakeFont(double yScale, double xScale) const;
    std::size_t FirstFreeSlot() const;

    QImage& image_;
    Setup setup_;
    QPainter painter_;
    DcState dc_;
    std::vector<DcState> saved_;
    std::vector<MetaObject> objects_;
    std::size_t firstFree_ = 0;
    double clampLimit_ = 0;
    std::uint64_t work_ = 0;
};

}  // namespace pw

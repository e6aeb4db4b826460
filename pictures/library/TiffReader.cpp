// SPDX-License-Identifier: MIT
// TIFF (and fax, which is TIFF with CCITT compression) over libtiff, read from the byte source
// through client procedures: the first page. libtiff's RGBA interface reads the photometrics it
// converts itself (YCbCr, CIE Lab, LogLuv, JPEG-compressed pages) and the common unsigned
// depths; every other depth and sample format, fax, and a page stored in strips too large to
// decode whole (row by row), is read strip by strip or tile by tile (TiffSamples). Both go band by
// band into a RowReducer, so only the page at the box's scale and a strip or a band of tiles are
// held. The page's orientation is applied last to the reduced page, the same way for both.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include "pictures/kit/ByteSource.h"
#include "pictures/kit/Orientation.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/library/LibraryReaders.h"
#include "pictures/library/NamedRefusal.h"
#include "pictures/library/TiffCodecMemory.h"
#include "pictures/library/TiffSamples.h"

namespace pw {
namespace {

const char* const kInvalid = kTiffInvalid;
const char* const kTooLarge = kTiffTooLarge;

// Why libtiff's RGBA interface does not take a page: "Sorry, can not handle ..." (or "probably
// can not handle image format") where the format allows what it does not draw; a missing tag or
// a failed allocation otherwise.
// `reason` is the check that refused it.
PictureError RgbaRefusal(const char* why, const char* reason) {
    return {std::strstr(why, "can not handle") ? kTiffUnsupported : kInvalid, reason};
}

// A compression code the format's registry names: libtiff's codecs and those it has none for
// (JBIG by T.85 and T.43, the IT8 and Pixar film codes, Kodak DCS, JPEG 2000, JPEG XL).
bool KnownCompression(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_T85:
        case COMPRESSION_T43:
        case COMPRESSION_IT8CTPAD:
        case COMPRESSION_IT8LW:
        case COMPRESSION_IT8MP:
        case COMPRESSION_IT8BL:
        case COMPRESSION_PIXARFILM:
        case COMPRESSION_DCS:
        case COMPRESSION_JP2000:
        case COMPRESSION_JXL:
            return true;
        default:
            return TIFFFindCODEC(compression) != nullptr;
    }
}

// The photometric interpretations TIFF and its common extensions define (34892 is DNG's linear
// raw); any other value makes the page not valid rather than not supported.
bool KnownPhotometric(std::uint16_t photometric) {
    return photometric <= PHOTOMETRIC_YCBCR ||
           (photometric >= PHOTOMETRIC_CIELAB && photometric <= PHOTOMETRIC_ITULAB) ||
           photometric == PHOTOMETRIC_CFA || photometric == PHOTOMETRIC_LOGL ||
           photometric == PHOTOMETRIC_LOGLUV || photometric == 34892;
}

// CCITT codes compress one bit per pixel, and libtiff decodes that one bit per pixel of a row
// whatever the header claims; a fax row of more samples would be cleared and read whole for a
// sliver of data.
bool IsFax(std::uint16_t compression) {
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
           compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

// The largest single buffer libtiff may allocate for its own work (a strip's stored bytes,
// tables). Real files use strips of kilobytes; only a lying header asks for more.
constexpr tmsize_t kMaxLibtiffAlloc = tmsize_t{48} << 20;

// libtiff reads a strip's or tile's stored bytes whole before decoding any of it, even when it
// hands out its rows one at a time, and its own allocation cap does not hold for that read. So
// a page with a block stored in more bytes than libtiff may allocate is refused before it is
// read (an uncompressed page in one strip is not: libtiff cuts that into rows itself).
bool BlocksStoredWithinCap(TIFF* tiff, std::uint64_t fileSize) {
    const std::uint32_t count =
        TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, i);
        if (offset >= fileSize) continue;
        const std::uint64_t stored = std::min(TIFFGetStrileByteCount(tiff, i), fileSize - offset);
        if (stored > static_cast<std::uint64_t>(kMaxLibtiffAlloc)) return false;
    }
    return true;
}

struct TiffSource {
    ByteSource& source;
    std::uint64_t pos;
};

TiffSource& SourceOf(thandle_t handle) { return *static_cast<TiffSource*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t length) {
    TiffSource& in = SourceOf(handle);
    if (length <= 0) return 0;
    const std::size_t n = in.source.read(in.pos, out, static_cast<std::size_t>(length));
    in.pos += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    TiffSource& source = SourceOf(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = source.pos;
    else if (whence == SEEK_END)
        base = source.source.size();
    else if (whence != SEEK_SET)
        return static_cast<toff_t>(-1);
    // Offsets past the end are allowed (reads there return nothing); wrapping is not.
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    const std::uint64_t target = base + offset;
    source.pos = target;
    return target;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return SourceOf(handle).source.size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's messages would go to stderr; the user sees this reader's own message instead. An
// error is remembered: a decode that failed with warnings only keeps what it decoded.
int OnError(TIFF*, void* log, const char*, const char*, va_list) {
    static_cast<TiffLog*>(log)->error = true;
    return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// The RGBA interface's band for one call: a strip or a row of tiles, so that each is decoded
// once; a strip taller than this is read in pieces (libtiff then decodes it from its start for
// each piece, which only a file of one huge strip pays for).
constexpr std::uint64_t kMaxRgbaBandBytes = std::uint64_t{16} << 20;

// The page in stored order: asking for the file's own orientation makes libtiff flip nothing
// (for orientations 5 to 8 it would flip as for 1 to 4, never swapping rows and columns). The
// page is read a band of rows at a time (what TIFFReadRGBAStrip and TIFFReadRGBATile do, with
// the orientation left as stored).
QImage ReadThroughRgba(TIFF* tiff, std::uint32_t width, std::uint32_t height,
                       std::uint16_t orientation, const TiffLog& log, QSize fitSize) {
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tiff, why)) throw RgbaRefusal(why, "tiff.rgba-refused-page");
    // The interface decodes a strip or tile whole.
    const std::uint64_t blockBytes =
        TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    if (blockBytes > kMaxWholeBlockBytes)
        throw PictureError(kTooLarge, "tiff.rgba-block-too-large");
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    const bool alpha =
        TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) &&
        extraCount > 0;

    std::uint32_t bandRows = 0;
    if (TIFFIsTiled(tiff))
        TIFFGetFieldDefaulted(tiff, TIFFTAG_TILELENGTH, &bandRows);
    else
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &bandRows);
    const std::uint64_t rowBytes = std::uint64_t{4} * width;
    if (bandRows == 0 || bandRows > height) bandRows = height;
    if (bandRows * rowBytes > kMaxRgbaBandBytes) {
        // Pieces of a whole number of chroma blocks, which are at most 4 rows high.
        bandRows = std::max<std::uint32_t>(
            16, static_cast<std::uint32_t>(kMaxRgbaBandBytes / rowBytes) / 16 * 16);
        bandRows = std::min(bandRows, height);
    }

    // libtiff writes R, G, B, A with the alpha already multiplied in, whatever the file stored.
    RowReducer reducer = Named("tiff.out-of-memory", [&] {
        return RowReducer(width, height,
                          alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32,
                          fitSize, kTooLarge);
    });
    std::vector<std::uint32_t> band(static_cast<std::size_t>(std::uint64_t{bandRows} * width));

    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tiff, /*stop_on_error=*/0, why))
        throw RgbaRefusal(why, "tiff.rgba-begin-refused");
    struct End {
        TIFFRGBAImage& image;
        ~End() { TIFFRGBAImageEnd(&image); }
    } end{image};
    image.req_orientation = orientation;
    for (std::uint32_t top = 0; top < height; top += bandRows) {
        const std::uint32_t rows = std::min(bandRows, height - top);
        image.row_offset = static_cast<int>(top);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, band.data(), width, rows) || log.error)
            throw PictureError(kInvalid, "tiff.decoder-error");
        for (std::uint32_t y = 0; y < rows; ++y) {
            const std::uint32_t* in = band.data() + std::size_t{y} * width;
            auto* out = reinterpret_cast<QRgb*>(reducer.row());
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t v = in[x];  // A, B, G, R from the top byte down
                out[x] = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
            }
            reducer.commit();
        }
    }
    return reducer.finish();
}

}  // namespace

QImage ReadTiff(const PictureInput& in) {
    TiffSource source{*in.source, 0};
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) throw PictureError(kInvalid, "tiff.open-options-failed");
    TiffLog log;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &log);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibtiffAlloc);
    // "m": no memory mapping (another program may shorten the file); "r": read only.
    std::unique_ptr<TIFF, TiffClose> tiff(
        TIFFClientOpenExt("picture", "rm", &source, ReadProc, WriteProc, SeekProc, CloseProc,
                          SizeProc, MapProc, UnmapProc, options.get()));
    if (!tiff) throw PictureError(kInvalid, "tiff.open-failed");

    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0)
        throw PictureError(kInvalid, "tiff.size-missing");
    Named("tiff.page-too-large", [&] { CheckPictureSize(width, height, kTooLarge); });

    // A compression code libtiff has no codec for is refused before anything is sized for it:
    // a registered one makes a valid file that cannot be decoded here.
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression))
        throw KnownCompression(compression)
            ? PictureError(kTiffUnsupported, "tiff.codec-not-built-in")
            : PictureError(kInvalid, "tiff.compression-unknown");
    std::uint16_t samplesPerPixel = 1;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    if (IsFax(compression) && samplesPerPixel != 1)
        throw PictureError(kInvalid, "tiff.fax-of-many-samples");
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    if (TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) &&
        !KnownPhotometric(photometric))
        throw PictureError(kInvalid, "tiff.photometric-unknown");
    if (!StripsCanFillTheirSize(tiff.get(), in.source->size()))
        throw PictureError(kInvalid, "tiff.strips-too-short-for-size");
    if (!BlocksStoredWithinCap(tiff.get(), in.source->size()))
        throw PictureError(kTooLarge, "tiff.stored-block-too-large");
    if (!CodecBuffersWithinCap(tiff.get(), *in.source))
        throw PictureError(kTooLarge, "tiff.codec-buffer-too-large");

    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
        orientation = ORIENTATION_TOPLEFT;

    const Orientation turn(orientation);
    const QSize box = turn.storedBox(in.fitSize);
    const bool samples = UseTiffSampleRoute(tiff.get());
    log.error = false;  // what the directory's reading reported is no decoding error
    QImage stored = samples ? ReadTiffSamples(tiff.get(), width, height, log, box)
                            : ReadThroughRgba(tiff.get(), width, height, orientation, log, box);
    return turn.upright(std::move(stored));
}

}  // namespace pw

// SPDX-License-Identifier: MIT
// JPEG over libjpeg-turbo. libjpeg reports fatal errors through error_exit, which must not
// return; it longjmps back into one of the two small decode steps below. Those steps hold no
// C++ object with a destructor, so nothing is skipped by the jump, and the image they fill is
// allocated in between, outside any setjmp scope.
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <QtEndian>
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pictures/kit/ByteSource.h"
#include "pictures/kit/Orientation.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/library/LibraryReaders.h"
#include "pictures/library/NamedRefusal.h"

namespace pw {
namespace {

// A hostile progressive file can hold thousands of tiny scans, each of which makes libjpeg
// walk the whole coefficient buffer: decoding time grows without bound. Real encoders write
// about ten.
constexpr int kMaxScans = 500;

// libjpeg's own working memory beyond the output rows: for a progressive (or multi-scan)
// picture, the whole picture's DCT coefficients, 128 bytes a block of every component. A
// photograph's file holds about a tenth of that (a 24-megapixel photo of 10 MB needs 72 MB),
// but a file of a few kilobytes may declare a picture whose buffer takes a gigabyte. So the
// memory follows the file: 128 MB for any file, up to 32 times its size for a larger one (a
// 48-megapixel photo needs 144 MB, its file 4.5 MB or more), and never more than 512 MB (about
// 170 megapixels with the usual 4:2:0 subsampling). libjpeg here has no backing store: a
// picture needing more fails with the decoder's JERR_NO_BACKING_STORE while its buffers are
// sized, before any of them is allocated.
constexpr std::uint64_t kDecoderMemoryFloor = 128u << 20;
constexpr std::uint64_t kDecoderMemoryPerFileByte = 32;
constexpr std::uint64_t kMaxDecoderMemory = 512u << 20;

long DecoderMemoryFor(std::uint64_t fileBytes) {
    const std::uint64_t byFile = fileBytes > kMaxDecoderMemory / kDecoderMemoryPerFileByte
                                     ? kMaxDecoderMemory
                                     : fileBytes * kDecoderMemoryPerFileByte;
    return static_cast<long>(std::clamp(byFile, kDecoderMemoryFloor, kMaxDecoderMemory));
}

constexpr int kTooManyScans = -1;
constexpr int kTooLarge = -2;
constexpr int kCancelled = -3;

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE kRgb32Space = JCS_EXT_BGRA;  // Format_RGB32 is B, G, R, 0xFF in memory
#else
constexpr J_COLOR_SPACE kRgb32Space = JCS_EXT_ARGB;
#endif

enum class Output { Grey, Rgb, Cmyk };

// libjpeg's source manager over the byte source: a piece at a time into `buffer`.
struct JpegInput {
    jpeg_source_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to this
    ByteSource* source;
    std::uint64_t pos;  // of the next byte not yet in the buffer
    JOCTET* buffer;
    std::size_t bufferBytes;
};

constexpr std::size_t kJpegPieceBytes = std::size_t{64} * 1024;

JpegInput& InputOf(j_decompress_ptr cinfo) { return *reinterpret_cast<JpegInput*>(cinfo->src); }

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// As libjpeg's own file source does: a file of no bytes is an error; data that ends early is a
// warning, and an end-of-image marker stands in for the rest.
boolean FillInput(j_decompress_ptr cinfo) {
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    JpegInput& in = InputOf(cinfo);
    const std::size_t got = in.source->read(in.pos, in.buffer, in.bufferBytes);
    if (got == 0) {
        if (in.pos == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        in.manager.next_input_byte = kEnd;
        in.manager.bytes_in_buffer = 2;
        return TRUE;
    }
    in.pos += got;
    in.manager.next_input_byte = in.buffer;
    in.manager.bytes_in_buffer = got;
    return TRUE;
}

// Skipped data past the buffer is never read.
void SkipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    JpegInput& in = InputOf(cinfo);
    const auto n = static_cast<std::size_t>(count);
    if (n <= in.manager.bytes_in_buffer) {
        in.manager.next_input_byte += n;
        in.manager.bytes_in_buffer -= n;
        return;
    }
    in.pos += n - in.manager.bytes_in_buffer;
    in.manager.bytes_in_buffer = 0;
    (void)FillInput(cinfo);
}

struct JpegSession {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    int errorCode;
    bool created;
    Output output;
    Orientation orientation;
    JpegInput input;
};

JpegSession& SessionOf(j_common_ptr cinfo) {
    return *static_cast<JpegSession*>(cinfo->client_data);
}

void OnFatalError(j_common_ptr cinfo) {
    JpegSession& session = SessionOf(cinfo);
    session.errorCode = cinfo->err->msg_code;
    std::longjmp(session.jump, 1);
}

// Warnings (such as data that ends too early) are not reported: the picture shows what was
// decoded.
void OnMessage(j_common_ptr) {}

void OnProgress(j_common_ptr cinfo) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number > kMaxScans) {
        SessionOf(cinfo).errorCode = kTooManyScans;
        std::longjmp(SessionOf(cinfo).jump, 1);
    }
    // A progressive picture is read whole inside jpeg_start_decompress, which calls this as
    // it goes; a cancelled decode leaves there the way an error does.
    if (DecodeCancelRequested()) {
        SessionOf(cinfo).errorCode = kCancelled;
        std::longjmp(SessionOf(cinfo).jump, 1);
    }
}

// The smallest DCT scale whose output still covers the box, so that the box never has to
// enlarge the picture.
void ChooseScale(j_decompress_ptr cinfo, int fitWidth, int fitHeight) {
    for (unsigned denom : {8u, 4u, 2u}) {
        cinfo->scale_num = 1;
        cinfo->scale_denom = denom;
        jpeg_calc_output_dimensions(cinfo);
        if (cinfo->output_width >= static_cast<unsigned>(fitWidth) &&
            cinfo->output_height >= static_cast<unsigned>(fitHeight))
            return;
    }
    cinfo->scale_num = 1;
    cinfo->scale_denom = 1;
    jpeg_calc_output_dimensions(cinfo);
}

// The orientation of the first EXIF block among the saved APP1 markers (1 without one).
Orientation OrientationOf(j_decompress_ptr cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return Orientation::FromExif(ByteView(m->data, m->data_length));
    return Orientation();
}

// Step one: the header, the output colour space and the output size. False after a fatal
// error (session.errorCode tells which).
bool ReadHeader(JpegSession& s, int fitWidth, int fitHeight) {
    if (setjmp(s.jump)) return false;
    s.created = true;
    jpeg_create_decompress(&s.cinfo);
    s.cinfo.client_data = &s;
    s.cinfo.progress = &s.progress;
    s.cinfo.mem->max_memory_to_use = DecoderMemoryFor(s.input.source->size());
    s.input.manager.init_source = InitSource;
    s.input.manager.fill_input_buffer = FillInput;
    s.input.manager.skip_input_data = SkipInput;
    s.input.manager.resync_to_restart = jpeg_resync_to_restart;
    s.input.manager.term_source = TermSource;
    s.cinfo.src = &s.input.manager;
    // APP1 holds the EXIF block with the camera's orientation. A marker is at most 64 KB.
    jpeg_save_markers(&s.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&s.cinfo, TRUE);
    s.orientation = OrientationOf(&s.cinfo);

    // Checked before libjpeg sizes its buffers in jpeg_start_decompress.
    const std::uint64_t pixels = std::uint64_t{s.cinfo.image_width} * s.cinfo.image_height;
    if (pixels > kMaxPixels) {
        s.errorCode = kTooLarge;
        return false;
    }

    switch (s.cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            s.cinfo.out_color_space = JCS_GRAYSCALE;
            s.output = Output::Grey;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            s.cinfo.out_color_space = JCS_CMYK;
            s.output = Output::Cmyk;
            break;
        default:
            s.cinfo.out_color_space = kRgb32Space;
            s.output = Output::Rgb;
            break;
    }
    const QSize box = s.orientation.storedBox(QSize(fitWidth, fitHeight));
    const int boxWidth = box.width();
    const int boxHeight = box.height();
    const bool fit = boxWidth > 0 && boxHeight > 0;
    if (fit && (static_cast<unsigned>(boxWidth) < s.cinfo.image_width ||
                static_cast<unsigned>(boxHeight) < s.cinfo.image_height)) {
        ChooseScale(&s.cinfo, boxWidth, boxHeight);
    } else {
        jpeg_calc_output_dimensions(&s.cinfo);
    }
    return true;
}

// Four-component JPEGs are written inverted (0 means full ink): Adobe's applications do it and
// say so with their marker, and the writers that leave the marker out mean the same, which is
// how other readers show their files. So every CMYK picture is read inverted; YCCK comes out of
// libjpeg as CMYK the same way.
void CmykRowToRgb32(std::uint8_t* row, unsigned width) {
    auto* out = reinterpret_cast<QRgb*>(row);
    for (unsigned x = 0; x < width; ++x) {
        const std::uint8_t* p = row + std::size_t{4} * x;
        const int c = p[0], m = p[1], y = p[2], k = p[3];
        out[x] = qRgb((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
    }
}

// Step two: decodes every line into the reducer, one at a time (libjpeg buffers what its
// upsampling needs); the rows go straight into the image's own memory when nothing is reduced.
bool DecodeLines(JpegSession& s, RowReducer& reducer, int components) {
    if (setjmp(s.jump)) return false;
    jpeg_start_decompress(&s.cinfo);
    const auto width = static_cast<unsigned>(reducer.width());
    const auto height = static_cast<unsigned>(reducer.height());
    if (s.cinfo.output_width != width || s.cinfo.output_height != height ||
        s.cinfo.output_components != components) {
        s.errorCode = JERR_BAD_DCTSIZE;  // cannot happen with a sound libjpeg; never write blind
        return false;
    }
    while (s.cinfo.output_scanline < height) {
        JSAMPROW row = reducer.row();
        if (jpeg_read_scanlines(&s.cinfo, &row, 1) == 0)
            break;  // the source never suspends; do not loop on a broken decoder
        if (s.output == Output::Cmyk) CmykRowToRgb32(row, width);
        reducer.commit();
    }
    // jpeg_finish_decompress is skipped on purpose: every line is decoded, and what follows the
    // last scan cannot change the picture, so it should not turn a good picture into an error.
    return true;
}

[[noreturn]] void Fail(const JpegSession& s) {
    if (s.errorCode == kCancelled) throw DecodeCancelled();
    if (s.errorCode == kTooManyScans)
        throw PictureError("JPEG image has too many scans", "jpeg.too-many-scans");
    if (s.errorCode == kTooLarge) throw PictureError("JPEG image is too large", "jpeg.too-large");
    // libjpeg's own refusals share one reason; the text carries libjpeg's message number.
    throw PictureError("JPEG error #" + std::to_string(s.errorCode), "jpeg.decoder-error");
}

}  // namespace

QImage ReadJpeg(const PictureInput& in) {
    JpegSession session{};
    session.cinfo.err = jpeg_std_error(&session.err);
    session.err.error_exit = OnFatalError;
    session.err.output_message = OnMessage;
    session.progress.progress_monitor = OnProgress;
    struct Destroyer {
        JpegSession& s;
        ~Destroyer() {
            if (s.created) jpeg_destroy_decompress(&s.cinfo);
        }
    } destroyer{session};

    std::vector<JOCTET> buffer(kJpegPieceBytes);
    session.input.source = in.source;
    session.input.buffer = buffer.data();
    session.input.bufferBytes = buffer.size();
    if (!ReadHeader(session, in.fitSize.width(), in.fitSize.height())) Fail(session);

    const unsigned width = session.cinfo.output_width;
    const unsigned height = session.cinfo.output_height;
    const QImage::Format format =
        session.output == Output::Grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    // The DCT scale stops at an eighth; what is still more than twice the box is averaged down
    // to it as the lines come, for the box as the stored picture sees it.
    RowReducer reducer = Named("jpeg.out-of-memory", [&] {
        return RowReducer(width, height, format, session.orientation.storedBox(in.fitSize),
                          "JPEG image is too large");
    });
    const int components = session.output == Output::Grey ? 1 : 4;
    if (!DecodeLines(session, reducer, components)) Fail(session);
    return session.orientation.upright(reducer.finish());
}

}  // namespace pw

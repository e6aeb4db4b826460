#include "pictures/PspChannel.h"

#include <zlib.h>

#include <cstring>

namespace pw {

namespace {

// The most a byte of input can expand to: an RLE run is 2 bytes for at most 127, and deflate
// tops out a little above 1032 to 1. Checked before allocating, so a small file cannot make the
// reader reserve a huge buffer.
constexpr std::uint64_t kMaxRleRatio = 64;
constexpr std::uint64_t kMaxDeflateRatio = 1040;

void DecodeRle(ByteView in, std::uint8_t* out, std::size_t size, const std::string& error) {
    std::size_t i = 0;
    std::size_t o = 0;
    while (o < size) {
        if (i >= in.size()) throw PictureError(error);
        const std::uint8_t count = in[i++];
        if (count > 128) {
            const std::size_t length = count - 128u;
            if (i >= in.size() || length > size - o) throw PictureError(error);
            std::memset(out + o, in[i++], length);
            o += length;
        } else {
            if (count > size - o || count > in.size() - i) throw PictureError(error);
            std::memcpy(out + o, in.data() + i, count);
            i += count;
            o += count;
        }
    }
}

void Inflate(ByteView in, std::uint8_t* out, std::size_t size, const std::string& error) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw PictureError(error);
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(size);
    const int result = inflate(&stream, Z_FINISH);
    const bool complete = result == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    if (!complete) throw PictureError(error);
}

}  // namespace

PspChannelPixels DecodePspChannel(ByteView data, std::uint32_t uncompressedLength,
                                  PspCompression compression, std::size_t rowBytes,
                                  std::size_t rows, const std::string& error) {
    const std::size_t paddedRow = (rowBytes + 3) & ~std::size_t{3};
    const std::uint64_t packedSize = std::uint64_t{rowBytes} * rows;
    const std::uint64_t paddedSize = std::uint64_t{paddedRow} * rows;
    PspChannelPixels channel;
    if (compression == PspCompression::None) {
        // Uncompressed channels do not always fill in their uncompressed length.
        channel.stride = data.size() == paddedSize ? paddedRow : rowBytes;
        if (data.size() < channel.stride * rows) throw PictureError(error);
        channel.pixels = data;
        return channel;
    }
    if (uncompressedLength != packedSize && uncompressedLength != paddedSize)
        throw PictureError(error);
    const std::uint64_t ratio =
        compression == PspCompression::Rle ? kMaxRleRatio : kMaxDeflateRatio;
    if (uncompressedLength > data.size() * ratio) throw PictureError(error);
    channel.stride = uncompressedLength == paddedSize ? paddedRow : rowBytes;
    channel.storage.resize(uncompressedLength);
    if (compression == PspCompression::Rle)
        DecodeRle(data, channel.storage.data(), channel.storage.size(), error);
    else
        Inflate(data, channel.storage.data(), channel.storage.size(), error);
    channel.pixels = ByteView(channel.storage.data(), channel.storage.size());
    return channel;
}

}  // namespace pw

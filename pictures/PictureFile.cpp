#include "pictures/PictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "pictures/FormatList.h"

namespace pw {

std::string PictureExtension(const std::string& path) {
    const std::size_t sep = path.find_last_of("/\\:");
    const std::size_t start = sep == std::string::npos ? 0 : sep + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < start) return {};
    return path.substr(dot + 1);
}

namespace {

[[noreturn]] void CannotOpen(const std::string& path, const std::string& reason) {
    throw PictureError("Cannot open file \"" + path + "\". " + reason);
}
[[noreturn]] void CannotOpen(const std::string& path, int error) {
    CannotOpen(path, std::strerror(error));
}

// Files larger than this cannot hold a picture within the pixel cap any reader accepts.
constexpr off_t kMaxFileBytes = off_t{1} << 31;

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    // Non-blocking, so a named pipe at the path cannot stall the window at the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) CannotOpen(path, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) CannotOpen(path, errno);
    if (S_ISDIR(st.st_mode)) CannotOpen(path, EISDIR);
    // A pipe or a device could be read forever.
    if (!S_ISREG(st.st_mode)) CannotOpen(path, "It is not a regular file");
    if (st.st_size > kMaxFileBytes) CannotOpen(path, EFBIG);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            CannotOpen(path, errno);
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxFileBytes))
            CannotOpen(path, EFBIG);
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

ReaderFn ReaderFor(const std::string& path) {
    const std::string extension = PictureExtension(path);
    ReaderFn reader = FindReader(extension);
    if (!reader) throw PictureError("Unknown picture file extension (." + extension + ")");
    return reader;
}

}  // namespace

QImage DecodePicture(const std::string& path, ByteView bytes, QSize fitSize) {
    ReaderFn reader = ReaderFor(path);
    return reader(PictureInput{bytes, path, fitSize});
}

QImage ReadPictureFile(const std::string& path, QSize fitSize) {
    ReaderFn reader = ReaderFor(path);
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    return reader(PictureInput{bytes, path, fitSize});
}

}  // namespace pw

#include "job/DecodeCost.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The start of a file, as far as the readers below look.
constexpr std::size_t kHeadBytes = 64 * 1024;
// Rows a streaming load holds at once: the reader's batch, the shrinking
// ring's two batches and the resampler's window, with room to spare.
constexpr std::uint64_t kStreamedRows = 256;
// A picture whose size the header does not tell: its file times this.
constexpr std::uint64_t kUnknownExpansion = 8;

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool streams = false;         // the kit can read it row by row
    std::uint32_t stripRows = 0;  // a TIFF's rows a strip (0: one strip)
};

// What the TIFF reader's strips decoded side by side hold at most between them.
constexpr std::uint64_t kTiffStripsInFlight = std::uint64_t(128) << 20;

std::uint32_t Be16(const unsigned char* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t Be32(const unsigned char* p) { return Be16(p) << 16 | Be16(p + 2); }
std::uint32_t Le16(const unsigned char* p) { return std::uint32_t(p[1]) << 8 | p[0]; }
std::uint32_t Le32(const unsigned char* p) { return Le16(p + 2) << 16 | Le16(p); }

std::optional<Header> PngHeader(const unsigned char* d, std::size_t n)
{
    // Signature, IHDR length and type, width, height, depth, colour type,
    // compression, filter, interlace.
    if (n < 29 || std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(d + 12, "IHDR", 4) != 0)
        return std::nullopt;
    return Header{Be32(d + 16), Be32(d + 20), d[28] == 0};
}

std::optional<Header> JpegHeader(const unsigned char* d, std::size_t n)
{
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= n) {
        if (d[at] != 0xFF) {
            ++at;
            continue;
        }
        const unsigned marker = d[at + 1];
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            ++at;
            continue;
        }
        const std::size_t length = Be16(d + at + 2);
        // Start of frame, any kind but the DHT/JPG/DAC markers in its range.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (at + 9 > n)
                return std::nullopt;
            const bool baseline = marker == 0xC0 || marker == 0xC1;
            return Header{Be16(d + at + 7), Be16(d + at + 5), baseline};
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<Header> BmpHeader(const unsigned char* d, std::size_t n)
{
    if (n < 26 || d[0] != 'B' || d[1] != 'M')
        return std::nullopt;
    const std::int32_t h = std::int32_t(Le32(d + 22));
    return Header{Le32(d + 18), std::uint32_t(h < 0 ? -std::int64_t(h) : h), true};
}

std::optional<Header> GifHeader(const unsigned char* d, std::size_t n)
{
    if (n < 10 || std::memcmp(d, "GIF", 3) != 0)
        return std::nullopt;
    return Header{Le16(d + 6), Le16(d + 8), false};
}

std::optional<Header> WebpHeader(const unsigned char* d, std::size_t n)
{
    if (n < 30 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WEBP", 4) != 0)
        return std::nullopt;
    if (std::memcmp(d + 12, "VP8X", 4) == 0)
        return Header{(Le32(d + 24) & 0xFFFFFF) + 1, (Le32(d + 27) & 0xFFFFFF) + 1, false};
    if (std::memcmp(d + 12, "VP8 ", 4) == 0)
        return Header{Le16(d + 26) & 0x3FFF, Le16(d + 28) & 0x3FFF, false};
    if (std::memcmp(d + 12, "VP8L", 4) == 0 && n >= 25) {
        const std::uint32_t bits = Le32(d + 21);
        return Header{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, false};
    }
    return std::nullopt;
}

// The first directory of a TIFF, wherever in the file it is.
std::optional<Header> TiffHeader(int fd, const unsigned char* d, std::size_t n)
{
    if (n < 8)
        return std::nullopt;
    const bool le = d[0] == 'I' && d[1] == 'I';
    if (!le && !(d[0] == 'M' && d[1] == 'M'))
        return std::nullopt;
    const auto u16 = [le](const unsigned char* p) { return le ? Le16(p) : Be16(p); };
    const auto u32 = [le](const unsigned char* p) { return le ? Le32(p) : Be32(p); };
    const std::uint32_t offset = u32(d + 4);
    unsigned char dir[2 + 12 * 64];
    const ssize_t got = pread(fd, dir, sizeof dir, off_t(offset));
    if (got < 2)
        return std::nullopt;
    const std::size_t entries = std::min<std::size_t>(u16(dir), (std::size_t(got) - 2) / 12);
    Header h;
    h.streams = true;
    for (std::size_t i = 0; i < entries; ++i) {
        const unsigned char* e = dir + 2 + 12 * i;
        const std::uint32_t tag = u16(e), type = u16(e + 2);
        const std::uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
        constexpr std::uint32_t kImageWidth = 256, kImageLength = 257, kRowsPerStrip = 278, kTileWidth = 322;
        if (tag == kImageWidth)
            h.width = value;
        else if (tag == kImageLength)
            h.height = value;
        else if (tag == kRowsPerStrip)
            h.stripRows = value;
        else if (tag == kTileWidth)
            h.streams = false;
    }
    if (h.width == 0 || h.height == 0)
        return std::nullopt;
    return h;
}

std::optional<Header> ReadHeader(int fd, ImageFormat format, const unsigned char* d, std::size_t n)
{
    switch (format) {
    case CXIMAGE_FORMAT_PNG:
        return PngHeader(d, n);
    case CXIMAGE_FORMAT_JPG:
        return JpegHeader(d, n);
    case CXIMAGE_FORMAT_BMP:
        return BmpHeader(d, n);
    case CXIMAGE_FORMAT_GIF:
        return GifHeader(d, n);
    case CXIMAGE_FORMAT_WEBP:
        return WebpHeader(d, n);
    case CXIMAGE_FORMAT_TIF:
        return TiffHeader(fd, d, n);
    default:
        return std::nullopt;
    }
}

} // namespace

std::uint64_t EstimateDecodeCost(const std::string& hostPath, ImageFormat format, const SizeRule& rule, int share)
{
    // Non-blocking, so that a pipe in the list does not hold the job here.
    const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 0;
    }
    const std::uint64_t fileBytes = std::uint64_t(st.st_size);
    unsigned char head[kHeadBytes];
    const ssize_t got = pread(fd, head, sizeof head, 0);
    const std::optional<Header> h = got > 0 ? ReadHeader(fd, format, head, std::size_t(got)) : std::nullopt;
    close(fd);
    if (!h || h->width == 0 || h->height == 0)
        return fileBytes * kUnknownExpansion;

    const NewSize target = ComputeNewSize(rule, h->width, h->height);
    const std::uint64_t result = IsUsableSize(target) ? std::uint64_t(target.width) * std::uint64_t(target.height) * 3 : 0;
    const bool smaller = IsUsableSize(target) && std::uint32_t(target.width) < h->width &&
                         std::uint32_t(target.height) < h->height;
    const std::uint64_t row = std::uint64_t(h->width) * 4;
    // The JPEG and PNG readers take their files in pieces; the others hold
    // theirs whole.
    const std::uint64_t file = format == CXIMAGE_FORMAT_JPG || format == CXIMAGE_FORMAT_PNG ? 0 : fileBytes;
    if (h->streams && smaller) {
        std::uint64_t strips = 0;
        if (format == CXIMAGE_FORMAT_TIF && share > 1) {
            const std::uint64_t stripRows = h->stripRows == 0 ? h->height : std::min(h->stripRows, h->height);
            strips = std::min(kTiffStripsInFlight, std::uint64_t(share) * stripRows * row);
        }
        return file + row * kStreamedRows + strips + result;
    }
    // Loaded whole: the file's bytes, the picture (up to 32 bits) and the copy.
    return fileBytes + row * h->height + result;
}

namespace {

// A number from a cgroup v2 file; none for "max" or a missing file.
std::optional<std::uint64_t> CgroupValue(const char* file)
{
    std::ifstream in(std::string("/sys/fs/cgroup/") + file);
    std::string text;
    if (!(in >> text) || text == "max")
        return std::nullopt;
    try {
        return std::stoull(text);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::uint64_t JobMemoryBudget()
{
    std::uint64_t room = kJobMemoryCap * 2;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kb = 0;
    while (meminfo >> key >> kb) {
        if (key == "MemAvailable:") {
            room = std::min(room, kb * 1024);
            break;
        }
        meminfo.ignore(256, '\n');
    }
    const std::optional<std::uint64_t> limit = CgroupValue("memory.max");
    const std::optional<std::uint64_t> used = CgroupValue("memory.current");
    if (limit)
        room = std::min(room, *limit > used.value_or(0) ? *limit - used.value_or(0) : 0);
    return std::min(room / 2, kJobMemoryCap);
}

// Helpers shared by the image kit's suites: fixture paths, pictures with
// known pixels, comparisons, and the independent decoders that check what
// our writers produce.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "imagekit/internal/codec.h"
#include "imagekit/internal/file_bytes.h"
#include "imagekit/internal/limits.h"
#include "imagekit/internal/picture.h"
#include "imagekit/internal/row_sink.h"

#ifdef MORAVEL_HAVE_QT_GUI
#include <QImage>
#include <QImageReader>
#endif

namespace kittest {

inline std::string DataPath(const std::string& relative) { return std::string(MORAVEL_TEST_DATA) + "/" + relative; }

// A whole file through the kit's own reader; empty when it cannot be read.
inline std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    kit::ByteBuffer data;
    if (!kit::ReadPictureFile(path.c_str(), data, kit::kMaxFileBytes))
        return {};
    return {data.begin(), data.end()};
}

// A fresh folder per test, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/kit_test_XXXXXX";
        m_path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Random pixels; palette depths get a random palette with distinct entries
// so that a wrong index shows up as a wrong colour.
inline kit::Picture MakePicture(std::uint32_t w, std::uint32_t h, std::uint16_t bpp, unsigned seed = 1)
{
    kit::Picture p;
    EXPECT_TRUE(p.Create(w, h, bpp));
    std::mt19937 rng(seed);
    if (bpp <= 8) {
        for (std::size_t i = 0; i < p.palette.size(); ++i)
            p.palette[i] = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(i)};
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                p.SetIndex(x, y, std::uint8_t(rng() % p.palette.size()));
    } else {
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w * 3; ++x)
                p.Row(y)[x] = std::uint8_t(rng());
    }
    return p;
}

inline void AddAlpha(kit::Picture& p, bool onlyZeroOrFull, unsigned seed = 2)
{
    std::mt19937 rng(seed);
    p.alpha.resize(std::size_t(p.width) * p.height);
    for (auto& a : p.alpha)
        a = onlyZeroOrFull ? ((rng() & 1) ? 255 : 0) : std::uint8_t(rng());
}

// Same size and the same colour at every pixel; alpha compared when asked.
inline ::testing::AssertionResult SameColours(const kit::Picture& a, const kit::Picture& b, bool alpha = true)
{
    if (a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure() << "size " << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x) {
            kit::PaletteEntry ca = a.GetColor(x, y), cb = b.GetColor(x, y);
            if (!(ca == cb))
                return ::testing::AssertionFailure() << "colour at " << x << "," << y << " (from bottom): " << int(ca.r) << ","
                                                     << int(ca.g) << "," << int(ca.b) << " vs " << int(cb.r) << "," << int(cb.g)
                                                     << "," << int(cb.b);
            if (alpha) {
                int aa = a.HasAlpha() ? a.alpha[std::size_t(y) * a.width + x] : 255;
                int ab = b.HasAlpha() ? b.alpha[std::size_t(y) * b.width + x] : 255;
                if (aa != ab)
                    return ::testing::AssertionFailure() << "alpha at " << x << "," << y << ": " << aa << " vs " << ab;
            }
        }
    return ::testing::AssertionSuccess();
}

// A row sink that keeps every row delivered, in a picture of the size
// Begin is told (and its alpha plane), as the reader's plain decode would
// have filled it.
class KeepRows final : public kit::RowSink {
public:
    bool Begin(std::uint32_t width, std::uint32_t height, std::uint16_t bpp, bool alpha) override
    {
        begun = true;
        if (!picture.Create(width, height, bpp))
            return false;
        if (alpha)
            picture.alpha.assign(std::size_t(width) * height, 0);
        return true;
    }
    void Reserve(unsigned count, std::uint8_t** rows, std::uint8_t** alphaRows) override
    {
        batch.assign(std::size_t(count) * (picture.Stride() + picture.width), 0);
        next = 0;
        for (unsigned i = 0; i < count; ++i) {
            rows[i] = batch.data() + i * picture.Stride();
            alphaRows[i] = picture.alpha.empty() ? nullptr : batch.data() + count * picture.Stride() + i * picture.width;
        }
        reserved = count;
    }
    void Deliver(std::uint32_t y) override
    {
        std::memcpy(picture.Row(y), batch.data() + next * picture.Stride(), picture.Stride());
        if (!picture.alpha.empty())
            std::memcpy(picture.alpha.data() + std::size_t(y) * picture.width,
                        batch.data() + reserved * picture.Stride() + next * picture.width, picture.width);
        ++next;
        ++delivered;
    }
    kit::Picture picture;
    bool begun = false;
    std::uint32_t delivered = 0;

private:
    std::vector<std::uint8_t> batch;
    std::size_t next = 0, reserved = 0;
};

// Writes through an encoder into a real file and reads it back.
inline bool EncodeToFile(kit::EncodeFn encode, const kit::Picture& p, const std::string& path, std::string& error)
{
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    if (!f)
        return false;
    bool ok = encode(p, f, error);
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

inline bool DecodeFile(kit::DecodeFn decode, const std::string& path, kit::Picture& out, std::string& error)
{
    std::vector<std::uint8_t> bytes = ReadBytes(path);
    return decode(bytes, out, error);
}

// Decodes a file that must decode: a failure fails the calling test,
// unless `errorOut` is given to take the message instead.
inline kit::Picture DecodeOrFail(kit::DecodeFn decode, const std::string& path, std::string* errorOut = nullptr)
{
    kit::Picture p;
    std::string error;
    const bool ok = DecodeFile(decode, path, p, error);
    if (errorOut)
        *errorOut = error;
    EXPECT_TRUE(ok || errorOut) << path << ": " << error;
    return p;
}

// The same for a fixture under tests/data/<format>/.
inline kit::Picture DecodeFixture(kit::DecodeFn decode, const std::string& format, const std::string& name,
                                  std::string* errorOut = nullptr)
{
    return DecodeOrFail(decode, DataPath(format + "/" + name), errorOut);
}

// ImageMagick's reading of a file as top-down RGBA rows, or empty when it
// is not installed or cannot read it.
struct Rgba {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;   // 4 bytes a pixel, top row first
};

// Test-name suffix for a fixture parameter with a file name: letters and
// digits kept, everything else an underscore.
struct FixtureParamName {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    }
};

// A broken file under <format>/malformed/ and a piece of the message its
// reader must give.
struct MalformedCase {
    const char* name;
    const char* message;
};

// Each broken file, and an empty input, fails with a message.
inline void ExpectMalformedFail(kit::DecodeFn decode, const std::string& format,
                                std::initializer_list<MalformedCase> cases)
{
    for (const MalformedCase& c : cases) {
        kit::Picture p;
        std::string error;
        EXPECT_FALSE(DecodeFile(decode, DataPath(format + "/malformed/" + c.name), p, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    kit::Picture p;
    std::string error;
    EXPECT_FALSE(decode({}, p, error));
    EXPECT_FALSE(error.empty());
}

inline bool HaveImageMagick() { return std::system("command -v convert-im6.q16 >/dev/null 2>&1") == 0; }

inline Rgba ImageMagickRead(const std::string& path)
{
    Rgba out;
    std::string cmd = "convert-im6.q16 '" + path + "' -format '%w %h' info: 2>/dev/null";
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%u %u", &out.width, &out.height) != 2)
            out.width = out.height = 0;
        pclose(p);
    }
    if (!out.width)
        return out;
    // ImageMagick keeps a bottom-up TGA's rows in file order and records
    // the origin instead; -auto-orient puts the top row first.
    cmd = "convert-im6.q16 '" + path + "' -auto-orient -depth 8 rgba:- 2>/dev/null";
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        std::uint8_t buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.pixels.insert(out.pixels.end(), buf, buf + n);
        pclose(p);
    }
    if (out.pixels.size() != std::size_t(out.width) * out.height * 4)
        out.pixels.clear();
    return out;
}

// Compares a picture with an independent decoder's RGBA reading. Alpha is
// compared when the picture has a plane; otherwise the reading must be
// opaque. Colours under full transparency are not compared. `tolerance`
// allows for readers that widen 5-bit channels by another rounding.
inline ::testing::AssertionResult MatchesRgba(const kit::Picture& p, const Rgba& ref, bool compareAlpha = true,
                                              int tolerance = 0, bool opaqueColoursOnly = false)
{
    if (ref.pixels.empty())
        return ::testing::AssertionFailure() << "the independent decoder could not read the file";
    if (p.width != ref.width || p.height != ref.height)
        return ::testing::AssertionFailure() << "size " << p.width << "x" << p.height << " vs " << ref.width << "x" << ref.height;
    for (std::uint32_t row = 0; row < p.height; ++row)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint32_t y = p.height - 1 - row;
            const std::uint8_t* q = ref.pixels.data() + (std::size_t(row) * ref.width + x) * 4;
            int a = p.HasAlpha() ? p.alpha[std::size_t(y) * p.width + x] : 255;
            if (compareAlpha && a != q[3])
                return ::testing::AssertionFailure() << "alpha at " << x << "," << row << " (from top): " << a << " vs " << int(q[3]);
            if ((a == 0 && compareAlpha) || (opaqueColoursOnly && a != 255))
                continue;
            kit::PaletteEntry c = p.GetColor(x, y);
            if (std::abs(c.r - q[0]) > tolerance || std::abs(c.g - q[1]) > tolerance || std::abs(c.b - q[2]) > tolerance)
                return ::testing::AssertionFailure() << "colour at " << x << "," << row << " (from top): " << int(c.r) << ","
                                                     << int(c.g) << "," << int(c.b) << " vs " << int(q[0]) << "," << int(q[1])
                                                     << "," << int(q[2]);
        }
    return ::testing::AssertionSuccess();
}

inline bool HaveNetpbm() { return std::system("command -v pcxtoppm >/dev/null 2>&1") == 0; }

// netpbm's PCX reader, as opaque RGBA. ImageMagick ignores the palette of
// one-bit PCX files and shows set bits black; netpbm, like the format's
// own documentation, takes both colours from the header palette.
inline Rgba NetpbmPcxRead(const std::string& path)
{
    Rgba out;
    std::string cmd = "pcxtoppm '" + path + "' 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    unsigned maxval = 0;
    if (std::fscanf(p, "P6 %u %u %u", &out.width, &out.height, &maxval) == 3 && maxval == 255 && std::fgetc(p) != EOF) {
        std::vector<std::uint8_t> rgb(std::size_t(out.width) * out.height * 3);
        if (std::fread(rgb.data(), 1, rgb.size(), p) == rgb.size())
            for (std::size_t i = 0; i < rgb.size(); i += 3)
                out.pixels.insert(out.pixels.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    }
    pclose(p);
    return out;
}

#ifdef MORAVEL_HAVE_QT_GUI
// Qt may hand translucent pixels over premultiplied, which loses colour
// precision: compare their colours with opaqueColoursOnly.
inline Rgba QtRead(const std::string& path, const char* format)
{
    Rgba out;
    QImageReader reader(QString::fromStdString(path), format);
    QImage img = reader.read();
    if (img.isNull())
        return out;
    img = img.convertToFormat(QImage::Format_RGBA8888);
    out.width = std::uint32_t(img.width());
    out.height = std::uint32_t(img.height());
    for (int y = 0; y < img.height(); ++y) {
        const uchar* line = img.constScanLine(y);
        out.pixels.insert(out.pixels.end(), line, line + img.width() * 4);
    }
    return out;
}
#endif

} // namespace kittest

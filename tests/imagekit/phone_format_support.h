// Helpers of the tests of the formats that come from phones and the web:
// pictures to encode, PAM files for the formats' own tools, decoding a
// file, comparing two pictures, and EXIF blocks.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kit_test_support.h"

namespace phonetest {

using kittest::TempDir;

inline bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Shell commands of the format tools, quiet; true when they succeed.
inline bool ShellQuiet(const std::string& command)
{
    return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

// A little-endian TIFF header and one IFD entry: orientation = 1.
inline const std::vector<std::uint8_t> kTiff = {
    'I', 'I', 42, 0, 8, 0, 0, 0, // byte order, magic, first IFD at 8
    1, 0,                         // one entry
    0x12, 0x01, 3, 0,             // tag 0x0112 (orientation), type SHORT
    1, 0, 0, 0, 1, 0, 0, 0,       // count 1, value 1
    0, 0, 0, 0,                   // no next IFD
};

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<std::uint8_t> PamHeader(std::uint32_t w, std::uint32_t h, bool alpha, unsigned maxval)
{
    const std::string text = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH "
                             + (alpha ? "4" : "3") + "\nMAXVAL " + std::to_string(maxval) + "\nTUPLTYPE "
                             + (alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
    return {text.begin(), text.end()};
}

// A picture as an 8-bit PAM file (RGB, or RGB_ALPHA with its alpha plane),
// the plainest input the encoder tools take.
inline void WritePam(const kit::Picture& p, const std::string& path)
{
    const bool alpha = p.HasAlpha();
    std::vector<std::uint8_t> bytes = PamHeader(p.width, p.height, alpha, 255);
    for (std::uint32_t row = 0; row < p.height; ++row)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint32_t y = p.height - 1 - row;
            const kit::PaletteEntry c = p.GetColor(x, y);
            bytes.insert(bytes.end(), {c.r, c.g, c.b});
            if (alpha)
                bytes.push_back(p.alpha[std::size_t(y) * p.width + x]);
        }
    WriteBytes(path, bytes);
}

// Mean absolute difference of the colour channels, for lossy comparisons.
inline double MeanError(const kit::Picture& a, const kit::Picture& b)
{
    double sum = 0;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x) {
            const kit::PaletteEntry ca = a.GetColor(x, y), cb = b.GetColor(x, y);
            sum += std::abs(ca.r - cb.r) + std::abs(ca.g - cb.g) + std::abs(ca.b - cb.b);
        }
    return sum / (3.0 * a.width * a.height);
}

// A smooth picture: lossy codecs keep it close, unlike random noise.
inline kit::Picture Gradient(std::uint32_t w, std::uint32_t h)
{
    kit::Picture p;
    EXPECT_TRUE(p.Create(w, h, 24));
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.Row(y) + 3 * x;
            px[0] = std::uint8_t(x * 255 / w);
            px[1] = std::uint8_t(y * 255 / h);
            px[2] = std::uint8_t((x + y) * 127 / (w + h));
        }
    return p;
}

// Smooth ramps that lossy coding keeps well, with alpha from clear to
// opaque when asked.
inline kit::Picture Ramp(std::uint32_t w, std::uint32_t h, bool alpha)
{
    kit::Picture p;
    EXPECT_TRUE(p.Create(w, h, 24));
    const std::uint32_t wd = w > 1 ? w - 1 : 1, hd = h > 1 ? h - 1 : 1;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.Row(y) + 3 * x;
            px[0] = std::uint8_t(255 * x / wd);
            px[1] = std::uint8_t(255 * y / hd);
            px[2] = std::uint8_t(200 - 100 * (x + y) / (w + h));
        }
    if (alpha) {
        p.alpha.resize(std::size_t(w) * h);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                p.alpha[std::size_t(y) * w + x] = x < w / 4 ? 0 : x >= 3 * w / 4 ? 255 : std::uint8_t(255 * y / hd);
    }
    return p;
}

struct Difference {
    int colour = 0;   // largest difference of a colour channel
    int alpha = 0;    // largest difference of alpha (255 where only one has it)
    double mean = 0;  // mean difference of the colour channels
};

// Same-sized pictures compared pixel by pixel.
inline Difference Compare(const kit::Picture& a, const kit::Picture& b)
{
    Difference d;
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    if (a.width != b.width || a.height != b.height)
        return {255, 255, 255};
    if (a.HasAlpha() != b.HasAlpha())
        d.alpha = 255;
    double sum = 0;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x) {
            const kit::PaletteEntry ca = a.GetColor(x, y), cb = b.GetColor(x, y);
            for (int diff : {std::abs(ca.r - cb.r), std::abs(ca.g - cb.g), std::abs(ca.b - cb.b)}) {
                d.colour = std::max(d.colour, diff);
                sum += diff;
            }
            if (a.HasAlpha() && b.HasAlpha()) {
                const std::size_t i = std::size_t(y) * a.width + x;
                d.alpha = std::max(d.alpha, std::abs(a.alpha[i] - b.alpha[i]));
            }
        }
    d.mean = sum / (3.0 * a.width * a.height);
    return d;
}

// A TIFF block as JPEG's APP1 carries it: no orientation tag, so that no
// reader or writer turns the picture.
inline std::vector<std::uint8_t> MakeExif()
{
    return {
        'E', 'x', 'i', 'f', 0, 0,          // APP1 identifier
        'M', 'M', 0, 0x2a,                 // big-endian TIFF header
        0, 0, 0, 8,                        // first IFD at 8
        0, 1,                              // one entry
        0x01, 0x0f, 0, 2, 0, 0, 0, 8,      // Make, ASCII, 8 bytes
        0, 0, 0, 26,                       //   at offset 26
        0, 0, 0, 0,                        // no next IFD
        'M', 'o', 'r', 'a', 'v', 'e', 'l', 0,
    };
}

} // namespace phonetest

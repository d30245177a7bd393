// JPEG XL through libjxl 0.7. The whole file is handed to the decoder at
// once; its events give the header, the colour profile, the Exif box and
// the first (composed) frame, after which reading stops. The frame goes
// into the picture, or row by row to a sink.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include "imagekit/CodecThreads.h"
#include "imagekit/codecs/exif_upright.h"
#include "imagekit/codecs/pixel_rows.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/limits.h"

namespace kit {
namespace {

// JPEG carries EXIF behind this marker id; the JPEG XL "Exif" box instead
// starts with a 4-byte big-endian offset to the TIFF header.
constexpr std::uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::size_t kExifBoxOffsetBytes = 4;

// First room for a box whose decompressed size the container does not say.
constexpr std::size_t kBoxChunk = 64 * 1024;

// Samples passed on to a sink between giving their pages back.
constexpr std::size_t kReleaseBytes = 4 << 20;

// Output bytes asked of the encoder per call.
constexpr std::size_t kEncodeChunk = 256 * 1024;

// libjxl 0.7 has no quality setting of its own: this is cjxl's mapping of
// a JPEG-like quality to a butteraugli distance (75 gives 2.35; 90 gives 1).
float DistanceFromQuality(unsigned quality)
{
    const double q = quality >= 100 ? 99.9 : quality;
    const double d = q >= 30 ? 0.1 + (100 - q) * 0.09 : 6.4 + std::pow(2.5, (30 - q) / 5.0) / 6.25;
    return float(d > 25 ? 25 : d);
}

bool IsBox(const JxlBoxType type, const char* name) { return std::memcmp(type, name, sizeof(JxlBoxType)) == 0; }

// One read's state beside the decoder: the pixel buffer it fills and the
// Exif box being collected.
struct ReadState {
    std::uint32_t width = 0, height = 0;
    bool alpha = false;
    bool wide = false;                 // samples delivered as 16 bits
    bool direct = false;               // 8-bit RGB decoded into the picture's own rows
    ByteBuffer pixels;                 // top-down rows from libjxl otherwise
    std::vector<std::uint8_t> box;     // an Exif box's contents as they arrive
    bool collectingExif = false;
    bool originalProfile = false;      // not stored in XYB
    bool fromJpeg = false;             // a recompressed JPEG
    bool streamed = false;             // the rows go to a sink
};

// libjxl writes 8-bit RGB top-down with rows aligned to 4 bytes, which is
// our stride: flip the rows and swap R and B in place.
void FinishDirect(Picture& out)
{
    const std::size_t stride = out.Stride();
    std::vector<std::uint8_t> tmp(stride);
    for (std::uint32_t top = 0, bottom = out.height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(tmp.data(), out.Row(top), stride);
        std::memcpy(out.Row(top), out.Row(bottom), stride);
        std::memcpy(out.Row(bottom), tmp.data(), stride);
    }
    for (std::uint32_t y = 0; y < out.height; ++y) {
        std::uint8_t* px = out.Row(y);
        for (std::uint32_t x = 0; x < out.width; ++x)
            std::swap(px[3 * x], px[3 * x + 2]);
    }
}

std::uint8_t To8(std::uint16_t v) { return std::uint8_t((std::uint32_t(v) * 255 + 32767) / 65535); }

// One top-down row of R, G, B (, A) samples of 8 or 16 bits into a picture
// row (B, G, R) and its alpha row (null when there is none).
void StoreRow(const std::uint8_t* in, std::uint32_t width, bool alpha, bool wide, std::uint8_t* px, std::uint8_t* a)
{
    const unsigned channels = alpha ? 4 : 3;
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint8_t v[4];
        for (unsigned c = 0; c < channels; ++c) {
            const std::size_t i = std::size_t(x) * channels + c;
            if (wide) {
                std::uint16_t w;
                std::memcpy(&w, in + 2 * i, 2);
                v[c] = To8(w);
            } else {
                v[c] = in[i];
            }
        }
        px[3 * x] = v[2];
        px[3 * x + 1] = v[1];
        px[3 * x + 2] = v[0];
        if (a)
            a[x] = v[3];
    }
}

// The whole picture's top-down samples into the picture.
bool StoreSamples(const ReadState& s, Picture& out)
{
    try {
        if (s.alpha)
            out.alpha.resize(std::size_t(out.width) * out.height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::size_t rowBytes = std::size_t(out.width) * (s.alpha ? 4 : 3) * (s.wide ? 2 : 1);
    for (std::uint32_t row = 0; row < out.height; ++row) {
        const std::uint32_t y = out.height - 1 - row;
        std::uint8_t* a = s.alpha ? out.alpha.data() + std::size_t(y) * out.width : nullptr;
        StoreRow(s.pixels.data() + rowBytes * row, out.width, s.alpha, s.wide, out.Row(y), a);
    }
    return true;
}

// The Exif box's TIFF data behind JPEG's marker id.
void KeepExif(const std::vector<std::uint8_t>& box, Picture& out)
{
    if (box.size() < kExifBoxOffsetBytes)
        return;
    const std::uint32_t offset = (std::uint32_t(box[0]) << 24) | (std::uint32_t(box[1]) << 16)
                                 | (std::uint32_t(box[2]) << 8) | box[3];
    const std::size_t tiff = kExifBoxOffsetBytes + std::size_t(offset);
    if (offset > box.size() || tiff >= box.size() || box.size() - tiff + sizeof kExifId > kMaxMetadataBytes)
        return;
    out.exif.assign(kExifId, kExifId + sizeof kExifId);
    out.exif.insert(out.exif.end(), box.begin() + std::ptrdiff_t(tiff), box.end());
}

// Whether the header orders the stored pixels turned or mirrored. The
// decoder that hands out the pixels reports them upright, so a second one
// that keeps the orientation reads the header alone.
bool StoredTurned(std::span<const std::uint8_t> data)
{
    JxlDecoderPtr dec = JxlDecoderMake(nullptr);
    if (!dec || JxlDecoderSetKeepOrientation(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS
        || JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(dec.get(), data.data(), data.size()) != JXL_DEC_SUCCESS)
        return false;
    JxlDecoderCloseInput(dec.get());
    JxlBasicInfo info;
    return JxlDecoderProcessInput(dec.get()) == JXL_DEC_BASIC_INFO
           && JxlDecoderGetBasicInfo(dec.get(), &info) == JXL_DEC_SUCCESS && info.orientation != JXL_ORIENT_IDENTITY;
}

// Ends the collection of an Exif box once the decoder has moved past it.
void FinishBox(JxlDecoder* dec, ReadState& s, Picture& out)
{
    if (!s.collectingExif)
        return;
    const std::size_t unused = JxlDecoderReleaseBoxBuffer(dec);
    s.box.resize(s.box.size() - unused);
    s.collectingExif = false;
    KeepExif(s.box, out);
    s.box = {};
}

bool OnBasicInfo(JxlDecoder* dec, ReadState& s, std::string& error)
{
    JxlBasicInfo info;
    if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) {
        error = "JPEG XL: the header is damaged";
        return false;
    }
    // libjxl turns the picture upright and reports the upright size (and
    // no orientation left to apply).
    s.width = info.xsize;
    s.height = info.ysize;
    if (!SizeAllowed(s.width, s.height)) {
        error = "JPEG XL: the picture is too large";
        return false;
    }
    s.alpha = info.alpha_bits > 0;
    s.wide = info.bits_per_sample > 8;
    s.direct = !s.alpha && !s.wide;
    // libjxl 0.7 does not say whether a frame is modular or VarDCT. Lossy
    // files are stored in XYB, so a file that keeps its original colour
    // space is taken for lossless; a recompressed JPEG, which keeps it too,
    // is recognised by its reconstruction box (see OnBox).
    s.originalProfile = info.uses_original_profile;
    return true;
}

void OnColorEncoding(JxlDecoder* dec, Picture& out)
{
    // A profile given by enumerated values (sRGB and the like) has no
    // bytes in the file; only an embedded ICC profile is carried.
    JxlColorEncoding encoded;
    if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &encoded)
        == JXL_DEC_SUCCESS)
        return;
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size) != JXL_DEC_SUCCESS
        || size == 0 || size > kMaxMetadataBytes)
        return;
    out.icc.resize(size);
    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, out.icc.data(), size)
        != JXL_DEC_SUCCESS)
        out.icc.clear();
}

bool OnNeedImageBuffer(JxlDecoder* dec, ReadState& s, Picture& out, std::string& error, RowSink* sink)
{
    // A streamed read takes libjxl's samples whole too: its pixel callback
    // costs several times the frame in libjxl's own buffers, where the
    // samples cost the frame once (and nothing until written).
    s.streamed = sink && sink->Begin(s.width, s.height, 24, s.alpha);
    if (s.streamed)
        s.direct = false;
    const JxlPixelFormat format{s.alpha ? 4u : 3u, s.wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN,
                                s.direct ? 4u : 0u};
    std::size_t size = 0;
    if (JxlDecoderImageOutBufferSize(dec, &format, &size) != JXL_DEC_SUCCESS) {
        error = "JPEG XL: the picture layout is not supported";
        return false;
    }
    const std::size_t expected = s.direct ? Picture::StrideFor(s.width, 24) * s.height
                                          : std::size_t(s.width) * s.height * format.num_channels * (s.wide ? 2 : 1);
    if (size != expected) {
        error = "JPEG XL: the picture size does not match its header";
        return false;
    }
    // Neither the picture nor libjxl's samples cost memory before libjxl
    // writes them (big buffers come untouched); the alpha plane is made
    // once the frame is whole.
    if (s.streamed) {
        out.width = s.width;
        out.height = s.height;
        out.bpp = 24;
    } else if (!out.Create(s.width, s.height, 24)) {
        error = "JPEG XL: not enough memory";
        return false;
    }
    std::uint8_t* target = out.bits.data();
    if (!s.direct) {
        try {
            s.pixels.resize(size);
        } catch (const std::bad_alloc&) {
            error = "JPEG XL: not enough memory";
            return false;
        }
        target = s.pixels.data();
    }
    if (JxlDecoderSetImageOutBuffer(dec, &format, target, size) != JXL_DEC_SUCCESS) {
        error = "JPEG XL: the picture layout is not supported";
        return false;
    }
    return true;
}

// The whole frame's samples (top row first) to the sink, bottom row first
// as it wants them numbered; the pages of the rows passed on go back to the
// system as the shrunk picture grows.
void PassOn(ReadState& s, RowSink& sink)
{
    const std::size_t rowBytes = std::size_t(s.width) * (s.alpha ? 4 : 3) * (s.wide ? 2 : 1);
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(s.pixels.data());
    std::uintptr_t released = (base + page - 1) / page * page;
    for (std::uint32_t row = 0; row < s.height; ++row) {
        std::uint8_t* slot;
        std::uint8_t* alphaSlot;
        sink.Reserve(1, &slot, &alphaSlot);
        StoreRow(s.pixels.data() + rowBytes * row, s.width, s.alpha, s.wide, slot, alphaSlot);
        sink.Deliver(s.height - 1 - row);
        const std::uintptr_t done = (base + rowBytes * (row + 1)) / page * page;
        if (done >= released + kReleaseBytes) {
            madvise(reinterpret_cast<void*>(released), done - released, MADV_DONTNEED);
            released = done;
        }
    }
}

void OnBox(JxlDecoder* dec, ReadState& s, const Picture& out)
{
    JxlBoxType type;
    if (JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS)
        return;
    if (IsBox(type, "jbrd")) {
        s.fromJpeg = true;
        return;
    }
    if (!IsBox(type, "Exif") || !out.exif.empty())
        return;
    std::uint64_t raw = 0;
    JxlDecoderGetBoxSizeRaw(dec, &raw);
    const std::size_t first = raw > 0 && raw <= kMaxMetadataBytes ? std::size_t(raw) : kBoxChunk;
    s.box.resize(first);
    if (JxlDecoderSetBoxBuffer(dec, s.box.data(), s.box.size()) == JXL_DEC_SUCCESS)
        s.collectingExif = true;
    else
        s.box = {};
}

// A box larger than its first room (a compressed one) gets more, up to
// the metadata limit; past it, it is dropped.
void OnBoxNeedsMore(JxlDecoder* dec, ReadState& s)
{
    if (!s.collectingExif)
        return;
    const std::size_t unused = JxlDecoderReleaseBoxBuffer(dec);
    const std::size_t used = s.box.size() - unused;
    if (s.box.size() * 2 > kMaxMetadataBytes) {
        s.collectingExif = false;
        s.box = {};
        return;
    }
    s.box.resize(s.box.size() * 2);
    if (JxlDecoderSetBoxBuffer(dec, s.box.data() + used, s.box.size() - used) != JXL_DEC_SUCCESS) {
        s.collectingExif = false;
        s.box = {};
    }
}

} // namespace

bool DecodeJxl(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    return DecodeJxlRows(data, out, error, nullptr);
}

bool DecodeJxlRows(std::span<const std::uint8_t> data, Picture& out, std::string& error, RowSink* sink)
{
    out = Picture{};
    const JxlSignature signature = JxlSignatureCheck(data.data(), data.size());
    if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER) {
        error = signature == JXL_SIG_NOT_ENOUGH_BYTES ? "JPEG XL: file is truncated" : "JPEG XL: not a JPEG XL file";
        return false;
    }
    JxlDecoderPtr dec = JxlDecoderMake(nullptr);
    // The runner's workers do the work while this thread waits: as many as
    // this picture's share of the pool, none for a share of one.
    const int share = CodecThreads();
    JxlThreadParallelRunnerPtr runner = JxlThreadParallelRunnerMake(nullptr, share > 1 ? std::size_t(share) : 0);
    if (!dec || !runner
        || JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS
        || JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE
                                                    | JXL_DEC_BOX)
               != JXL_DEC_SUCCESS) {
        error = "JPEG XL: not enough memory";
        return false;
    }
    // Compressed ("brob") boxes are read through when libjxl has brotli.
    JxlDecoderSetDecompressBoxes(dec.get(), JXL_TRUE);
    if (JxlDecoderSetInput(dec.get(), data.data(), data.size()) != JXL_DEC_SUCCESS) {
        error = "JPEG XL: cannot read the file";
        return false;
    }
    JxlDecoderCloseInput(dec.get());

    ReadState state;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
        if (status != JXL_DEC_BOX_NEED_MORE_OUTPUT)
            FinishBox(dec.get(), state, out);
        switch (status) {
        case JXL_DEC_BASIC_INFO:
            if (!OnBasicInfo(dec.get(), state, error))
                return false;
            break;
        case JXL_DEC_COLOR_ENCODING:
            OnColorEncoding(dec.get(), out);
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            if (!OnNeedImageBuffer(dec.get(), state, out, error, sink))
                return false;
            break;
        case JXL_DEC_BOX:
            OnBox(dec.get(), state, out);
            break;
        case JXL_DEC_BOX_NEED_MORE_OUTPUT:
            OnBoxNeedsMore(dec.get(), state);
            break;
        case JXL_DEC_FULL_IMAGE:
            // The first frame is the picture; later frames of an animation
            // and boxes after the codestream are not read.
            if (state.streamed) {
                PassOn(state, *sink);
            } else if (state.direct) {
                FinishDirect(out);
            } else if (!StoreSamples(state, out)) {
                error = "JPEG XL: not enough memory";
                return false;
            }
            out.lossless = state.originalProfile && !state.fromJpeg;
            if (out.exif.size() > sizeof kExifId && StoredTurned(data))
                exif::MarkUpright(out.exif.data() + sizeof kExifId, out.exif.size() - sizeof kExifId);
            return true;
        case JXL_DEC_NEED_MORE_INPUT:
            error = "JPEG XL: file is truncated";
            return false;
        case JXL_DEC_SUCCESS:
            error = "JPEG XL: the file holds no picture";
            return false;
        case JXL_DEC_ERROR:
            error = "JPEG XL: the picture data is damaged";
            return false;
        default:
            // Events not subscribed to cannot arrive; anything else is a
            // request this reader does not answer.
            error = "JPEG XL: unsupported file";
            return false;
        }
    }
}

bool EncodeJxl(const Picture& p, std::FILE* file, std::string& error)
{
    if (p.width == 0 || p.height == 0 || p.bits.size() < p.Stride() * p.height) {
        error = "JPEG XL: nothing to save";
        return false;
    }
    const bool alpha = p.alpha.size() == std::size_t(p.width) * p.height;
    const bool exif = p.exif.size() > sizeof kExifId && p.exif.size() <= kMaxMetadataBytes
                      && std::memcmp(p.exif.data(), kExifId, sizeof kExifId) == 0;
    const bool icc = !p.icc.empty() && p.icc.size() <= kMaxMetadataBytes;

    JxlEncoderPtr enc = JxlEncoderMake(nullptr);
    // The runner's workers do the work while this thread waits: as many as
    // this picture's share of the pool, none for a share of one.
    const int share = CodecThreads();
    JxlThreadParallelRunnerPtr runner = JxlThreadParallelRunnerMake(nullptr, share > 1 ? std::size_t(share) : 0);
    if (!enc || !runner
        || JxlEncoderSetParallelRunner(enc.get(), JxlThreadParallelRunner, runner.get()) != JXL_ENC_SUCCESS) {
        error = "JPEG XL: not enough memory";
        return false;
    }
    if (exif && JxlEncoderUseBoxes(enc.get()) != JXL_ENC_SUCCESS) {
        error = "JPEG XL: cannot store EXIF";
        return false;
    }

    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = p.width;
    info.ysize = p.height;
    info.bits_per_sample = 8;
    info.exponent_bits_per_sample = 0;
    info.num_color_channels = 3;
    info.num_extra_channels = alpha ? 1 : 0;
    info.alpha_bits = alpha ? 8 : 0;
    info.alpha_exponent_bits = 0;
    // Lossless needs the picture's own colour space; lossy goes through XYB.
    info.uses_original_profile = p.lossless ? JXL_TRUE : JXL_FALSE;
    if (JxlEncoderSetBasicInfo(enc.get(), &info) != JXL_ENC_SUCCESS) {
        error = "JPEG XL: the picture cannot be stored";
        return false;
    }
    if (icc) {
        if (JxlEncoderSetICCProfile(enc.get(), p.icc.data(), p.icc.size()) != JXL_ENC_SUCCESS) {
            error = "JPEG XL: the colour profile cannot be stored";
            return false;
        }
    } else {
        JxlColorEncoding srgb;
        JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
        if (JxlEncoderSetColorEncoding(enc.get(), &srgb) != JXL_ENC_SUCCESS) {
            error = "JPEG XL: the colour space cannot be stored";
            return false;
        }
    }
    if (exif) {
        // The box's TIFF data follows directly: an offset of 0.
        std::vector<std::uint8_t> box(kExifBoxOffsetBytes, 0);
        box.insert(box.end(), p.exif.begin() + sizeof kExifId, p.exif.end());
        if (JxlEncoderAddBox(enc.get(), "Exif", box.data(), box.size(), JXL_FALSE) != JXL_ENC_SUCCESS) {
            error = "JPEG XL: cannot store EXIF";
            return false;
        }
        JxlEncoderCloseBoxes(enc.get());
    }

    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
    const bool set = settings
                     && (p.lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE)
                                    : JxlEncoderSetFrameDistance(settings, DistanceFromQuality(p.jpegQuality)))
                            == JXL_ENC_SUCCESS;
    if (!set) {
        error = "JPEG XL: invalid settings";
        return false;
    }
    {
        const std::vector<std::uint8_t> rgb = rows::TopDownRgb(p, alpha);
        const JxlPixelFormat format{alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        if (JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()) != JXL_ENC_SUCCESS) {
            error = "JPEG XL: the encoder refused the picture";
            return false;
        }
    }
    JxlEncoderCloseInput(enc.get());

    std::vector<std::uint8_t> chunk(kEncodeChunk);
    for (;;) {
        std::uint8_t* next = chunk.data();
        std::size_t avail = chunk.size();
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc.get(), &next, &avail);
        if (status == JXL_ENC_ERROR) {
            error = "JPEG XL: the encoder failed";
            return false;
        }
        const std::size_t produced = chunk.size() - avail;
        if (std::fwrite(chunk.data(), 1, produced, file) != produced) {
            error = "JPEG XL: cannot write the file";
            return false;
        }
        if (status == JXL_ENC_SUCCESS)
            break;
    }
    if (std::fflush(file) != 0 || std::ferror(file)) {
        error = "JPEG XL: cannot write the file";
        return false;
    }
    return true;
}

} // namespace kit

// WebP through libwebp. A still picture decodes straight into the picture's
// rows; the first frame of an animation is composed on its canvas by
// libwebpdemux's animation decoder, as a viewer shows it. EXIF and ICC
// live in RIFF chunks beside the bitstream: read with the demuxer,
// written with the muxer.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "imagekit/codecs/pixel_rows.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/limits.h"

namespace kit {
namespace {

// The bitstream stores each side in 14 bits.
constexpr std::uint32_t kWebpMaxDimension = 16383;

// JPEG carries EXIF behind this marker id; WebP's EXIF chunk usually holds
// the TIFF data alone, but some writers keep the id.
constexpr std::uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};

// The "format" of WebPBitstreamFeatures for a VP8L (lossless) bitstream.
constexpr int kFormatLossless = 2;

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
struct MuxDeleter {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

// Owns what WebPEncode and WebPMuxAssemble hand out.
struct EncodeState {
    WebPPicture picture{};
    WebPMemoryWriter writer{};
    WebPData assembled{};
    bool pictureInit = false;
    EncodeState() { WebPMemoryWriterInit(&writer); }
    ~EncodeState()
    {
        if (pictureInit)
            WebPPictureFree(&picture);
        WebPMemoryWriterClear(&writer);
        WebPDataClear(&assembled);
    }
    EncodeState(const EncodeState&) = delete;
    EncodeState& operator=(const EncodeState&) = delete;
};

void ReadMetadata(WebPDemuxer* demux, Picture& out)
{
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        const std::uint8_t* bytes = chunk.chunk.bytes;
        std::size_t size = chunk.chunk.size;
        if (size >= sizeof kExifId && std::memcmp(bytes, kExifId, sizeof kExifId) == 0) {
            bytes += sizeof kExifId;
            size -= sizeof kExifId;
        }
        if (size > 0 && size + sizeof kExifId <= kMaxMetadataBytes) {
            out.exif.assign(kExifId, kExifId + sizeof kExifId);
            out.exif.insert(out.exif.end(), bytes, bytes + size);
        }
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        if (chunk.chunk.size > 0 && chunk.chunk.size <= kMaxMetadataBytes)
            out.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
}

// Top-down B, G, R, A rows into the picture, and into its alpha plane when
// it has one.
void StoreBgra(const std::uint8_t* bgra, std::size_t stride, Picture& out)
{
    for (std::uint32_t row = 0; row < out.height; ++row) {
        const std::uint32_t y = out.height - 1 - row;
        const std::uint8_t* in = bgra + stride * row;
        std::uint8_t* px = out.Row(y);
        for (std::uint32_t x = 0; x < out.width; ++x) {
            px[3 * x] = in[4 * x];
            px[3 * x + 1] = in[4 * x + 1];
            px[3 * x + 2] = in[4 * x + 2];
        }
        if (out.HasAlpha()) {
            std::uint8_t* a = out.alpha.data() + std::size_t(y) * out.width;
            for (std::uint32_t x = 0; x < out.width; ++x)
                a[x] = in[4 * x + 3];
        }
    }
}

bool AllocatePicture(std::uint32_t w, std::uint32_t h, bool alpha, Picture& out, std::string& error)
{
    if (!SizeAllowed(w, h)) {
        error = "WebP: the picture is too large";
        return false;
    }
    if (!out.Create(w, h, 24)) {
        error = "WebP: not enough memory";
        return false;
    }
    if (alpha)
        out.alpha.resize(std::size_t(w) * h);
    return true;
}

bool DecodeStill(std::span<const std::uint8_t> data, const WebPBitstreamFeatures& features, Picture& out,
                 std::string& error)
{
    const auto w = std::uint32_t(features.width), h = std::uint32_t(features.height);
    if (!AllocatePicture(w, h, features.has_alpha, out, error))
        return false;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        error = "WebP: library version mismatch";
        return false;
    }
    std::vector<std::uint8_t> bgra;
    config.output.is_external_memory = 1;
    if (features.has_alpha) {
        bgra.resize(std::size_t(w) * h * 4);
        config.output.colorspace = MODE_BGRA;
        config.output.u.RGBA.rgba = bgra.data();
        config.output.u.RGBA.stride = int(w * 4);
        config.output.u.RGBA.size = bgra.size();
    } else {
        // Our rows are stored bottom first: libwebp flips as it writes.
        config.options.flip = 1;
        config.output.colorspace = MODE_BGR;
        config.output.u.RGBA.rgba = out.bits.data();
        config.output.u.RGBA.stride = int(out.Stride());
        config.output.u.RGBA.size = out.bits.size();
    }
    const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        error = status == VP8_STATUS_NOT_ENOUGH_DATA ? "WebP: file is truncated" : "WebP: the picture data is damaged";
        return false;
    }
    if (features.has_alpha)
        StoreBgra(bgra.data(), std::size_t(w) * 4, out);
    return true;
}

bool DecodeFirstFrame(const WebPData& data, WebPDemuxer* demux, Picture& out, std::string& error)
{
    const std::uint32_t w = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t h = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    if (!SizeAllowed(w, h)) {
        error = "WebP: the picture is too large";
        return false;
    }
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux, 1, &frame)) {
        error = "WebP: the animation has no frame";
        return false;
    }
    WebPBitstreamFeatures features;
    const bool lossless = WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) == VP8_STATUS_OK
                          && features.format == kFormatLossless;
    WebPDemuxReleaseIterator(&frame);

    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        error = "WebP: library version mismatch";
        return false;
    }
    options.color_mode = MODE_BGRA;
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> anim(WebPAnimDecoderNew(&data, &options));
    if (!anim) {
        error = "WebP: the animation is damaged";
        return false;
    }
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(anim.get(), &canvas, &timestamp) || !canvas) {
        error = "WebP: the first frame is damaged";
        return false;
    }
    // A first frame smaller than the canvas leaves the rest transparent,
    // whatever the file's alpha flag says.
    bool alpha = false;
    for (std::size_t i = 3; i < std::size_t(w) * h * 4 && !alpha; i += 4)
        alpha = canvas[i] != 255;
    if (!AllocatePicture(w, h, alpha, out, error))
        return false;
    out.lossless = lossless;
    StoreBgra(canvas, std::size_t(w) * 4, out);
    return true;
}

bool WriteAll(std::FILE* file, const std::uint8_t* bytes, std::size_t size, std::string& error)
{
    if (std::fwrite(bytes, 1, size, file) != size || std::fflush(file) != 0 || std::ferror(file)) {
        error = "WebP: cannot write the file";
        return false;
    }
    return true;
}

} // namespace

bool DecodeWebp(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    out = Picture{};
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
    if (status != VP8_STATUS_OK) {
        error = status == VP8_STATUS_NOT_ENOUGH_DATA ? "WebP: file is truncated" : "WebP: not a WebP file";
        return false;
    }
    const WebPData whole{data.data(), data.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&whole));
    if (!demux) {
        error = "WebP: the file's chunks are damaged or cut short";
        return false;
    }
    bool ok;
    if (features.has_animation) {
        ok = DecodeFirstFrame(whole, demux.get(), out, error);
    } else {
        ok = DecodeStill(data, features, out, error);
        out.lossless = features.format == kFormatLossless;
    }
    if (!ok)
        return false;
    ReadMetadata(demux.get(), out);
    return true;
}

bool EncodeWebp(const Picture& p, std::FILE* file, std::string& error)
{
    if (p.width == 0 || p.height == 0 || p.bits.size() < p.Stride() * p.height) {
        error = "WebP: nothing to save";
        return false;
    }
    if (p.width > kWebpMaxDimension || p.height > kWebpMaxDimension) {
        error = "WebP: pictures wider or taller than 16383 pixels cannot be saved";
        return false;
    }
    const bool alpha = p.alpha.size() == std::size_t(p.width) * p.height;
    EncodeState state;
    WebPConfig config;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&state.picture)) {
        error = "WebP: library version mismatch";
        return false;
    }
    state.pictureInit = true;
    if (p.lossless) {
        config.lossless = 1;
        // Colours under transparent pixels are part of what "lossless" keeps.
        config.exact = 1;
    } else {
        config.quality = float(p.jpegQuality > 100 ? 100 : p.jpegQuality);
    }
    if (!WebPValidateConfig(&config)) {
        error = "WebP: invalid settings";
        return false;
    }
    state.picture.use_argb = config.lossless;
    state.picture.width = int(p.width);
    state.picture.height = int(p.height);
    {
        const std::vector<std::uint8_t> rgb = rows::TopDownRgb(p, alpha);
        const int stride = int(p.width * (alpha ? 4 : 3));
        const int imported = alpha ? WebPPictureImportRGBA(&state.picture, rgb.data(), stride)
                                   : WebPPictureImportRGB(&state.picture, rgb.data(), stride);
        if (!imported) {
            error = "WebP: not enough memory";
            return false;
        }
    }
    state.picture.writer = WebPMemoryWrite;
    state.picture.custom_ptr = &state.writer;
    if (!WebPEncode(&config, &state.picture)) {
        error = state.picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ? "WebP: not enough memory"
                                                                         : "WebP: the encoder failed";
        return false;
    }

    const bool exif = p.exif.size() > sizeof kExifId && p.exif.size() <= kMaxMetadataBytes
                      && std::memcmp(p.exif.data(), kExifId, sizeof kExifId) == 0;
    const bool icc = !p.icc.empty() && p.icc.size() <= kMaxMetadataBytes;
    if (!exif && !icc)
        return WriteAll(file, state.writer.mem, state.writer.size, error);

    const WebPData bitstream{state.writer.mem, state.writer.size};
    std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&bitstream, 0));
    bool ok = bool(mux);
    if (ok && exif) {
        // The chunk holds the TIFF data without JPEG's marker id.
        const WebPData chunk{p.exif.data() + sizeof kExifId, p.exif.size() - sizeof kExifId};
        ok = WebPMuxSetChunk(mux.get(), "EXIF", &chunk, 1) == WEBP_MUX_OK;
    }
    if (ok && icc) {
        const WebPData chunk{p.icc.data(), p.icc.size()};
        ok = WebPMuxSetChunk(mux.get(), "ICCP", &chunk, 1) == WEBP_MUX_OK;
    }
    if (!ok || WebPMuxAssemble(mux.get(), &state.assembled) != WEBP_MUX_OK) {
        error = "WebP: cannot add the EXIF or colour profile chunks";
        return false;
    }
    return WriteAll(file, state.assembled.bytes, state.assembled.size, error);
}

} // namespace kit

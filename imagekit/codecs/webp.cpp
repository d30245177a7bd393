// WebP through libwebp. A still picture decodes row by row through
// libwebp's incremental decoder, into the picture's rows or to a sink (both
// reads decode alike, so both end alike); the first frame of an animation
// is decoded alone and placed on its canvas, as a viewer shows it. EXIF and ICC
// live in RIFF chunks beside the bitstream: read with the demuxer,
// written with the muxer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <sys/mman.h>
#include <unistd.h>

#include "imagekit/CodecThreads.h"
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

// One top-down B, G, R, A row into picture row y, and into its alpha plane
// when it has one.
void StoreBgraRow(const std::uint8_t* in, std::uint32_t width, std::uint8_t* px, std::uint8_t* a)
{
    for (std::uint32_t x = 0; x < width; ++x) {
        px[3 * x] = in[4 * x];
        px[3 * x + 1] = in[4 * x + 1];
        px[3 * x + 2] = in[4 * x + 2];
    }
    if (a) {
        for (std::uint32_t x = 0; x < width; ++x)
            a[x] = in[4 * x + 3];
    }
}

struct IDecoderDeleter {
    void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};

// Runs libwebp's incremental decoder over `data`, `step` bytes more at a
// time (all at once for 0), and calls rowsDone(n) whenever the first n rows
// of the output are final. The plain and the streamed read both decode
// this way, so a file ends alike on both.
template <class RowsDone>
const char* DecodeInSteps(std::span<const std::uint8_t> data, WebPDecoderConfig& config, std::size_t step,
                          RowsDone&& rowsDone)
{
    std::unique_ptr<WebPIDecoder, IDecoderDeleter> idec(WebPIDecode(nullptr, 0, &config));
    if (!idec)
        return "WebP: not enough memory";
    std::size_t given = 0;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    while (status == VP8_STATUS_SUSPENDED && given < data.size()) {
        given = step == 0 || data.size() - given <= step ? data.size() : given + step;
        status = WebPIUpdate(idec.get(), data.data(), given);
        int decodedRows = 0;
        if ((status == VP8_STATUS_OK || status == VP8_STATUS_SUSPENDED)
            && WebPIDecGetRGB(idec.get(), &decodedRows, nullptr, nullptr, nullptr) && decodedRows > 0)
            rowsDone(std::uint32_t(decodedRows));
    }
    switch (status) {
    case VP8_STATUS_OK:
        return nullptr;
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "WebP: file is truncated";
    case VP8_STATUS_OUT_OF_MEMORY:
        return "WebP: not enough memory";
    default:
        return "WebP: the picture data is damaged";
    }
}

// Whole-picture room for libwebp's output rows, which the streamed read
// gives back to the system as soon as their rows have gone on: libwebp
// needs room for every row, but only the rows it is working on are ever
// resident.
class PassingRows {
public:
    explicit PassingRows(std::size_t bytes) : m_bytes(bytes)
    {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        m_base = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    }
    ~PassingRows()
    {
        if (m_base)
            munmap(m_base, m_bytes);
    }
    PassingRows(const PassingRows&) = delete;
    PassingRows& operator=(const PassingRows&) = delete;

    std::uint8_t* data() const { return m_base; }

    // The first `bytes` are no longer needed.
    void Release(std::size_t bytes)
    {
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t end = bytes / page * page;
        if (end > m_released) {
            madvise(m_base + m_released, end - m_released, MADV_DONTNEED);
            m_released = end;
        }
    }

private:
    std::uint8_t* m_base = nullptr;
    std::size_t m_bytes = 0;
    std::size_t m_released = 0;
};

// libwebp's own scaling to `reduced`, where that is a usable size; and
// libwebp filters a lossy picture on a second thread while it decodes the
// next rows, when this load's share of the pool has one.
void ScaleTo(WebPDecoderConfig& config, NewSize reduced)
{
    config.options.use_threads = CodecThreads() > 1 ? 1 : 0;
    if (!IsUsableSize(reduced))
        return;
    config.options.use_scaling = 1;
    config.options.scaled_width = reduced.width;
    config.options.scaled_height = reduced.height;
}

// Compressed bytes handed to the decoder between looks at its finished
// rows: small enough that rows flow on steadily and a file that cannot fill
// its picture fails before much of it was reserved,
// large enough that libwebp's restart of an unfinished macroblock row
// costs little.
constexpr std::size_t kStreamStep = 64 * 1024;

// A still picture's rows as libwebp finishes them: decoded into passing
// rows, `take(first, count, rows, stride)` called with each run of final
// rows (top first), and their room given back. Nothing the size of the
// picture is held before the data has shown it can fill it, so a header
// that lies about the size costs only the rows its data decodes.
// With a usable `reduced` size the rows are libwebp's scaled ones.
template <class Take>
bool DecodeStillRows(std::span<const std::uint8_t> data, const WebPBitstreamFeatures& features, Take&& take,
                     std::string& error, NewSize reduced = {})
{
    const bool scaling = IsUsableSize(reduced);
    const auto w = scaling ? std::uint32_t(reduced.width) : std::uint32_t(features.width);
    const auto h = scaling ? std::uint32_t(reduced.height) : std::uint32_t(features.height);
    const bool alpha = features.has_alpha;
    const std::size_t stride = std::size_t(w) * (alpha ? 4 : 3);
    PassingRows rows(stride * h);
    WebPDecoderConfig config;
    if (!rows.data() || !WebPInitDecoderConfig(&config)) {
        error = rows.data() ? "WebP: library version mismatch" : "WebP: not enough memory";
        return false;
    }
    ScaleTo(config, reduced);
    config.output.is_external_memory = 1;
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    config.output.u.RGBA.rgba = rows.data();
    config.output.u.RGBA.stride = int(stride);
    config.output.u.RGBA.size = stride * h;

    std::uint32_t passed = 0;
    auto pass = [&](std::uint32_t done) {
        if (done > passed)
            take(passed, done - passed, rows.data() + stride * passed, stride);
        passed = std::max(passed, done);
        rows.Release(stride * passed);
    };
    const char* failure = DecodeInSteps(data, config, kStreamStep, pass);
    WebPFreeDecBuffer(&config.output);
    if (failure) {
        error = failure;
        return false;
    }
    pass(h);
    return true;
}

// A still picture streamed to `sink`, which has taken it.
bool StreamStill(std::span<const std::uint8_t> data, const WebPBitstreamFeatures& features, RowSink& sink,
                 Picture& out, std::string& error)
{
    const auto w = std::uint32_t(features.width), h = std::uint32_t(features.height);
    const bool alpha = features.has_alpha;
    out.width = w;
    out.height = h;
    out.bpp = 24;
    auto take = [&](std::uint32_t first, std::uint32_t count, const std::uint8_t* in, std::size_t stride) {
        for (std::uint32_t done = 0; done < count;) {
            const unsigned n = std::min<std::uint32_t>(count - done, RowSink::kMaxReservedRows);
            std::uint8_t* slots[RowSink::kMaxReservedRows];
            std::uint8_t* alphaSlots[RowSink::kMaxReservedRows];
            sink.Reserve(n, slots, alphaSlots);
            for (unsigned i = 0; i < n; ++i, ++done, in += stride) {
                if (alpha)
                    StoreBgraRow(in, w, slots[i], alphaSlots[i]);
                else
                    std::memcpy(slots[i], in, stride);
                sink.Deliver(h - 1 - (first + done));
            }
        }
    };
    return DecodeStillRows(data, features, take, error);
}

// The whole still picture, or reduced to `reduced` by libwebp's own scaling
// (an area average as it decodes) when that is a usable size. Its rows cost
// memory only as libwebp delivers them (Picture::Create touches nothing):
// colour alone is decoded straight into them, colour with alpha through
// passing rows.
bool DecodeStill(std::span<const std::uint8_t> data, const WebPBitstreamFeatures& features, Picture& out,
                 std::string& error, NewSize reduced = {})
{
    const bool scaling = IsUsableSize(reduced);
    const auto w = scaling ? std::uint32_t(reduced.width) : std::uint32_t(features.width);
    const auto h = scaling ? std::uint32_t(reduced.height) : std::uint32_t(features.height);
    if (!out.Create(w, h, 24)) {
        error = "WebP: not enough memory";
        return false;
    }
    if (!features.has_alpha) {
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) {
            out = Picture{};
            error = "WebP: library version mismatch";
            return false;
        }
        ScaleTo(config, reduced);
        // Our rows are stored bottom first: libwebp flips as it writes.
        config.options.flip = 1;
        config.output.is_external_memory = 1;
        config.output.colorspace = MODE_BGR;
        config.output.u.RGBA.rgba = out.bits.data();
        config.output.u.RGBA.stride = int(out.Stride());
        config.output.u.RGBA.size = out.bits.size();
        // Rows straight into the picture cost memory only as they are
        // written, so the data goes in at once: libwebp's incremental
        // decoder then saves no state between steps.
        const char* failure = DecodeInSteps(data, config, 0, [](std::uint32_t) {});
        WebPFreeDecBuffer(&config.output);
        if (failure) {
            out = Picture{};
            error = failure;
            return false;
        }
        return true;
    }
    ByteBuffer alphaRows;
    try {
        alphaRows.resize(std::size_t(w) * h);
    } catch (const std::bad_alloc&) {
        out = Picture{};
        error = "WebP: not enough memory";
        return false;
    }
    auto take = [&](std::uint32_t first, std::uint32_t count, const std::uint8_t* in, std::size_t stride) {
        for (std::uint32_t i = 0; i < count; ++i, in += stride) {
            const std::uint32_t y = h - 1 - (first + i);
            StoreBgraRow(in, w, out.Row(y), alphaRows.data() + std::size_t(y) * w);
        }
    };
    if (!DecodeStillRows(data, features, take, error, reduced)) {
        out = Picture{};
        return false;
    }
    out.alpha.assign(alphaRows.begin(), alphaRows.end());
    return true;
}

// The canvas an animation's frames cover, from the top left corner: a
// canvas the header states larger than that is never drawn on.
bool FramesExtent(WebPDemuxer* demux, std::uint32_t& w, std::uint32_t& h)
{
    w = h = 0;
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux, 1, &frame))
        return false;
    do {
        w = std::max(w, std::uint32_t(frame.x_offset + frame.width));
        h = std::max(h, std::uint32_t(frame.y_offset + frame.height));
    } while (WebPDemuxNextFrame(&frame));
    WebPDemuxReleaseIterator(&frame);
    return true;
}

// The first frame of an animation as a viewer shows it: on a transparent
// canvas (the first frame is a key frame, drawn without blending), which is
// only as large as the frames need.
bool DecodeFirstFrame(WebPDemuxer* demux, std::size_t fileBytes, Picture& out, std::string& error)
{
    const std::uint32_t canvasW = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t canvasH = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    if (!SizeAllowed(canvasW, canvasH)) {
        error = "WebP: the picture is too large";
        return false;
    }
    std::uint32_t w = 0, h = 0;
    WebPIterator frame;
    if (!FramesExtent(demux, w, h) || !WebPDemuxGetFrame(demux, 1, &frame)) {
        error = "WebP: the animation has no frame";
        return false;
    }
    w = std::min(w, canvasW);
    h = std::min(h, canvasH);
    if (!SmallFileMayHold(fileBytes, w, h)) {
        WebPDemuxReleaseIterator(&frame);
        error = "WebP: the file is too small for its picture";
        return false;
    }
    WebPBitstreamFeatures features;
    const bool lossless = WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) == VP8_STATUS_OK
                          && features.format == kFormatLossless;
    const auto fx = std::uint32_t(frame.x_offset), fy = std::uint32_t(frame.y_offset);
    const auto fw = std::uint32_t(frame.width), fh = std::uint32_t(frame.height);
    int decodedW = 0, decodedH = 0;
    std::unique_ptr<std::uint8_t, decltype(&WebPFree)> bgra(
        WebPDecodeBGRA(frame.fragment.bytes, frame.fragment.size, &decodedW, &decodedH), &WebPFree);
    WebPDemuxReleaseIterator(&frame);
    if (!bgra || std::uint32_t(decodedW) != fw || std::uint32_t(decodedH) != fh || fx + fw > w || fy + fh > h) {
        error = "WebP: the first frame is damaged";
        return false;
    }
    // A first frame smaller than the canvas leaves the rest transparent,
    // whatever the file's alpha flag says.
    bool alpha = fw < w || fh < h;
    for (std::size_t i = 3; i < std::size_t(fw) * fh * 4 && !alpha; i += 4)
        alpha = bgra.get()[i] != 255;
    if (!out.Create(w, h, 24)) {
        error = "WebP: not enough memory";
        return false;
    }
    if (alpha)
        out.alpha.resize(std::size_t(w) * h);
    out.lossless = lossless;
    for (std::uint32_t row = 0; row < fh; ++row) {
        const std::uint32_t y = h - 1 - (fy + row);
        std::uint8_t* a = alpha ? out.alpha.data() + std::size_t(y) * w + fx : nullptr;
        StoreBgraRow(bgra.get() + std::size_t(row) * fw * 4, fw, out.Row(y) + std::size_t(fx) * 3, a);
    }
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
    return DecodeWebpRows(data, out, error, nullptr);
}

bool DecodeWebpRows(std::span<const std::uint8_t> data, Picture& out, std::string& error, RowSink* sink)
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
    // The metadata first: a row sink sizes the picture as seen from the
    // orientation tag when the decoder begins.
    ReadMetadata(demux.get(), out);
    bool ok;
    if (features.has_animation) {
        ok = DecodeFirstFrame(demux.get(), data.size(), out, error);
    } else if (!SizeAllowed(std::uint32_t(features.width), std::uint32_t(features.height))) {
        error = "WebP: the picture is too large";
        return false;
    } else if (!SmallFileMayHold(data.size(), std::uint32_t(features.width), std::uint32_t(features.height))) {
        error = "WebP: the file is too small for its picture";
        return false;
    } else {
        // An animation's first frame is composed whole; a still picture
        // can go to the sink row by row.
        const NewSize reduced =
            sink ? sink->ReducedSize(std::uint32_t(features.width), std::uint32_t(features.height)) : NewSize{};
        ok = IsUsableSize(reduced) ? DecodeStill(data, features, out, error, reduced)
             : sink && sink->Begin(std::uint32_t(features.width), std::uint32_t(features.height), 24,
                                   features.has_alpha)
                 ? StreamStill(data, features, *sink, out, error)
                 : DecodeStill(data, features, out, error);
        out.lossless = features.format == kFormatLossless;
    }
    return ok;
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

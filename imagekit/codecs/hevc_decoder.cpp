#include "imagekit/codecs/hevc_decoder.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

namespace kit {
namespace {

thread_local int t_threads = 0;
thread_local HevcPlanes* t_take = nullptr;

// Above libheif's default of 100, so that its own libde265 plugin, which
// this one replaces, is not chosen.
constexpr int kPriority = 200;

struct Decoder {
    de265_decoder_context* context = nullptr;
    bool strict = false;
    HevcPlanes* take = nullptr;   // where the picture goes instead of to libheif
};

heif_error Ok() { return {heif_error_Ok, heif_suberror_Unspecified, "Success"}; }

// libheif may read an error's text after the decoder is freed: the texts
// are static.
heif_error Failed(heif_suberror_code code, const char* text) { return {heif_error_Decoder_plugin_error, code, text}; }

const char* PluginName() { return "libde265 HEVC decoder, threads by share"; }

int SupportsFormat(heif_compression_format format) { return format == heif_compression_HEVC ? kPriority : 0; }

heif_error NewDecoder(void** out)
{
    auto* decoder = new (std::nothrow) Decoder;
    if (!decoder)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "Out of memory"};
    decoder->context = de265_new_decoder();
    if (!decoder->context) {
        delete decoder;
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "Out of memory"};
    }
    // Without worker threads libde265 decodes on the calling thread; with
    // them the calling thread waits while they decode the rows of a
    // wavefront-coded frame and filter them side by side.
    de265_start_worker_threads(decoder->context, HevcThreadScope::Current());
    decoder->take = t_take;
    t_take = nullptr;   // the first decoder alone
    *out = decoder;
    return Ok();
}

void FreeDecoder(void* p)
{
    auto* decoder = static_cast<Decoder*>(p);
    if (!decoder)
        return;
    de265_free_decoder(decoder->context);
    delete decoder;
}

void SetStrict(void* p, int flag)
{
    auto* decoder = static_cast<Decoder*>(p);
    decoder->strict = flag != 0;
    de265_set_parameter_bool(decoder->context, DE265_DECODER_PARAM_SUPPRESS_FAULTY_PICTURES, flag);
}

// libheif hands over NAL units, each behind a 4-byte big-endian length.
heif_error PushData(void* p, const void* data, size_t size)
{
    auto* decoder = static_cast<Decoder*>(p);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 4)
            return Failed(heif_suberror_End_of_data, "insufficient data");
        const std::uint32_t length = std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16
                                     | std::uint32_t(bytes[at + 2]) << 8 | std::uint32_t(bytes[at + 3]);
        at += 4;
        if (length > size - at || length > std::uint32_t(INT32_MAX))
            return Failed(heif_suberror_End_of_data, "insufficient data");
        const de265_error e = de265_push_NAL(decoder->context, bytes + at, int(length), 0, nullptr);
        if (!de265_isOK(e))
            return Failed(heif_suberror_Unspecified, de265_get_error_text(e));
        at += length;
    }
    return Ok();
}

// The decoded planes, copied into an image of libheif's.
heif_error ToHeifImage(const de265_image* picture, heif_image** out)
{
    const de265_chroma chroma = de265_get_chroma_format(picture);
    const bool mono = chroma == de265_chroma_mono;
    heif_image* image = nullptr;
    heif_error e = heif_image_create(de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
                                     mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                     // libde265's chroma formats are numbered as libheif's.
                                     heif_chroma(chroma), &image);
    if (e.code != heif_error_Ok)
        return e;
    static const heif_channel kChannels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        const int bits = de265_get_bits_per_pixel(picture, c);
        const int w = de265_get_image_width(picture, c), h = de265_get_image_height(picture, c);
        int stride = 0;
        const std::uint8_t* plane = de265_get_image_plane(picture, c, &stride);
        if (w <= 0 || h <= 0 || !plane || bits <= 0 || bits > 16) {
            heif_image_release(image);
            return Failed(heif_suberror_Invalid_image_size, "the decoder gave no usable picture");
        }
        e = heif_image_add_plane(image, kChannels[c], w, h, bits);
        if (e.code != heif_error_Ok) {
            heif_image_release(image);
            return Failed(heif_suberror_Unspecified, "out of memory");
        }
        int outStride = 0;
        std::uint8_t* to = heif_image_get_plane(image, kChannels[c], &outStride);
        const std::size_t rowBytes = std::size_t(w) * std::size_t((bits + 7) / 8);
        for (int y = 0; y < h; ++y)
            std::memcpy(to + std::size_t(outStride) * y, plane + std::size_t(stride) * y, rowBytes);
    }
    *out = image;
    return Ok();
}

// The decoded 8-bit planes into `take`; false when the picture has deeper samples.
bool Take(const de265_image* picture, HevcPlanes& take)
{
    const de265_chroma chroma = de265_get_chroma_format(picture);
    const int planes = chroma == de265_chroma_mono ? 1 : 3;
    for (int c = 0; c < planes; ++c) {
        const int w = de265_get_image_width(picture, c), h = de265_get_image_height(picture, c);
        int stride = 0;
        const std::uint8_t* plane = de265_get_image_plane(picture, c, &stride);
        if (de265_get_bits_per_pixel(picture, c) != 8 || w <= 0 || h <= 0 || !plane || stride < w)
            return false;
        take.width[c] = w;
        take.height[c] = h;
        take.plane[c].resize(std::size_t(w) * std::size_t(h));
        for (int y = 0; y < h; ++y)
            std::memcpy(take.plane[c].data() + std::size_t(w) * std::size_t(y), plane + std::size_t(stride) * std::size_t(y),
                        std::size_t(w));
    }
    take.chroma = int(chroma);
    take.taken = true;
    return true;
}

heif_error DecodeImage(void* p, heif_image** out)
{
    auto* decoder = static_cast<Decoder*>(p);
    *out = nullptr;
    de265_flush_data(decoder->context);
    int more = 0;
    do {
        more = 0;
        const de265_error e = de265_decode(decoder->context, &more);
        if (!de265_isOK(e))
            break;   // what was decoded so far is the picture, as with libheif's plugin
        if (const de265_image* picture = de265_get_next_picture(decoder->context)) {
            if (decoder->take && !*out) {
                bool taken = false;
                try {
                    taken = Take(picture, *decoder->take);
                } catch (const std::bad_alloc&) {
                    *decoder->take = HevcPlanes{};
                    de265_release_next_picture(decoder->context);
                    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "Out of memory"};
                }
                if (taken) {
                    de265_release_next_picture(decoder->context);
                    return Failed(heif_suberror_Unspecified, "the picture was taken as decoded");
                }
                *decoder->take = HevcPlanes{};
            }
            if (*out)
                heif_image_release(*out);
            *out = nullptr;
            const heif_error converted = ToHeifImage(picture, out);
            de265_release_next_picture(decoder->context);
            if (converted.code != heif_error_Ok)
                return converted;
        }
    } while (more);
    if (!*out)
        return Failed(heif_suberror_Unspecified, "the HEVC stream holds no picture");
    return Ok();
}

const heif_decoder_plugin kPlugin = {
    3,
    PluginName,
    nullptr,
    nullptr,
    SupportsFormat,
    NewDecoder,
    FreeDecoder,
    PushData,
    DecodeImage,
    SetStrict,
    "libde265-shared",
};

} // namespace

void UseSharedHevcDecoder()
{
    static std::once_flag once;
    // libheif's own plugins first (heif_init registers them, under its own
    // lock, and is counted: it is never undone here), then this one, before
    // any thread of ours uses libheif.
    std::call_once(once, [] {
        heif_init(nullptr);
        heif_register_decoder_plugin(&kPlugin);
    });
}

HevcThreadScope::HevcThreadScope(int threads) : m_previous(t_threads) { t_threads = threads < 1 ? 1 : threads; }

HevcThreadScope::~HevcThreadScope() { t_threads = m_previous; }

int HevcThreadScope::Current() { return t_threads > 0 ? t_threads : 1; }

HevcTakeScope::HevcTakeScope(HevcPlanes& planes) : m_previous(t_take) { t_take = &planes; }

HevcTakeScope::~HevcTakeScope() { t_take = m_previous; }

} // namespace kit

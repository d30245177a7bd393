// HEIF/HEIC through libheif (libde265 to decode, x265 to encode). The
// primary picture of the file is decoded whole, with the rotation, mirror
// and crop the container gives it applied by libheif.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <libheif/heif.h>

#include "imagekit/CodecThreads.h"
#include "imagekit/codecs/embedded_thumbnail.h"
#include "imagekit/codecs/exif_upright.h"
#include "imagekit/codecs/pixel_rows.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/limits.h"

namespace kit {
namespace {

const std::uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};

// Longest side libheif may decode. The HEVC stream carries a size of its
// own, which need not agree with the file's boxes that SizeAllowed checks;
// libheif holds both to this one limit per side before its decoder
// allocates. Square, it is the kit's largest picture; a picture with a
// longer side (a wide panorama) is refused.
constexpr std::uint32_t kMaxCodedSide = 1u << 14;
static_assert(std::uint64_t(kMaxCodedSide) * kMaxCodedSide == kMaxPixels);

// The Exif item of a HEIF file starts with a 4-byte big-endian offset from
// its end to the TIFF header.
constexpr std::size_t kExifOffsetBytes = 4;

// Owns the library state of one read or write; safe with any member null.
struct HeifState {
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    heif_encoder* encoder = nullptr;
    heif_encoding_options* options = nullptr;
    ~HeifState()
    {
        if (options)
            heif_encoding_options_free(options);
        if (encoder)
            heif_encoder_release(encoder);
        if (image)
            heif_image_release(image);
        if (handle)
            heif_image_handle_release(handle);
        if (context)
            heif_context_free(context);
    }
};

bool Fail(std::string& error, const char* what, const heif_error& e)
{
    error = std::string("HEIF: ") + what;
    if (e.message && *e.message)
        error += std::string(" (") + e.message + ")";
    return false;
}

bool IsTiffHeader(const std::uint8_t* p, std::size_t left)
{
    return left >= 4
        && ((p[0] == 'I' && p[1] == 'I' && p[2] == 0x2a && p[3] == 0)
            || (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 0x2a));
}

// The first Exif block of the picture as JPEG carries it: "Exif\0\0" and
// the TIFF data from the header the block's offset points at.
void ReadExif(const heif_image_handle* handle, std::vector<std::uint8_t>& exif)
{
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return;
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size <= kExifOffsetBytes || size > kMaxMetadataBytes + kExifOffsetBytes)
        return;
    std::vector<std::uint8_t> item(size);
    if (heif_image_handle_get_metadata(handle, id, item.data()).code != heif_error_Ok)
        return;
    const std::uint64_t offset = std::uint64_t(item[0]) << 24 | std::uint32_t(item[1]) << 16
                               | std::uint32_t(item[2]) << 8 | item[3];
    if (offset >= size - kExifOffsetBytes)
        return;
    const std::size_t at = kExifOffsetBytes + std::size_t(offset);
    if (!IsTiffHeader(item.data() + at, size - at))
        return;
    exif.assign(kExifId, kExifId + sizeof kExifId);
    exif.insert(exif.end(), item.begin() + std::ptrdiff_t(at), item.end());
}

void ReadIcc(const heif_image_handle* handle, std::vector<std::uint8_t>& icc)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return;
    const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0 || size > kMaxMetadataBytes)
        return;
    icc.resize(size);
    if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
        icc.clear();
}

// Interleaved R, G, B(, A) rows, top first, into the picture's B, G, R rows
// and alpha plane; samples of more than 8 bits are little-endian pairs,
// rounded to 8 bits.
void StorePixels(const std::uint8_t* plane, std::size_t stride, unsigned bits, bool alpha, Picture& out)
{
    const unsigned channels = alpha ? 4 : 3;
    const unsigned max = (1u << bits) - 1;
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint8_t* in = plane + stride * y;
        const std::uint32_t to = out.height - 1 - y;
        std::uint8_t* row = out.Row(to);
        std::uint8_t* a = alpha ? out.alpha.data() + std::size_t(to) * out.width : nullptr;
        for (std::uint32_t x = 0; x < out.width; ++x) {
            std::uint8_t s[4];
            for (unsigned c = 0; c < channels; ++c) {
                if (bits == 8) {
                    s[c] = in[std::size_t(x) * channels + c];
                } else {
                    const std::uint8_t* p = in + (std::size_t(x) * channels + c) * 2;
                    const unsigned v = std::min(unsigned(p[0] | p[1] << 8), max);
                    s[c] = std::uint8_t((v * 255u + max / 2) / max);
                }
            }
            row[3 * x] = s[2];
            row[3 * x + 1] = s[1];
            row[3 * x + 2] = s[0];
            if (a)
                a[x] = s[3];
        }
    }
}

// JPEG-like quality onto libheif's 0..100, whose 50 (x265's CRF 25) is the
// library's default and close to JPEG's 75 in what it keeps of a photo.
int HeifQualityFor(unsigned jpegQuality)
{
    return int(std::clamp(jpegQuality, 1u, 100u) * 2 / 3);
}

heif_error WriteToFile(heif_context*, const void* data, std::size_t size, void* userdata)
{
    auto* file = static_cast<std::FILE*>(userdata);
    if (size && std::fwrite(data, 1, size, file) != size)
        return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "cannot write the file"};
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// Reads the file's boxes and takes its primary picture's handle.
bool OpenPrimary(std::span<const std::uint8_t> data, HeifState& state, std::string& error)
{
    if (!state.context) {
        error = "HEIF: not enough memory";
        return false;
    }
    heif_context_set_maximum_image_size_limit(state.context, int(kMaxCodedSide));
    // A phone's picture is a grid of tiles, decoded in parallel within the
    // share of the pool this load has.
    heif_context_set_max_decoding_threads(state.context, CodecThreads());
    heif_error e = heif_context_read_from_memory_without_copy(state.context, data.data(), data.size(), nullptr);
    if (e.code != heif_error_Ok)
        return Fail(error, "not a readable HEIF file", e);
    e = heif_context_get_primary_image_handle(state.context, &state.handle);
    if (e.code != heif_error_Ok)
        return Fail(error, "the file has no picture", e);
    return true;
}

bool DecodeHandle(HeifState& state, Picture& out, std::string& error);

} // namespace

bool DecodeHeif(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    out = Picture{};
    HeifState state;
    return OpenPrimary(data, state, error) && DecodeHandle(state, out, error);
}

bool DecodeHeifThumbnail(std::span<const std::uint8_t> data, Picture& out, std::string& error,
                         std::uint32_t& ownWidth, std::uint32_t& ownHeight)
{
    out = Picture{};
    HeifState state;
    if (!OpenPrimary(data, state, error))
        return false;
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_thumbnail_IDs(state.handle, &id, 1) < 1) {
        error = "HEIF: no thumbnail";
        return false;
    }
    const int w = heif_image_handle_get_width(state.handle), h = heif_image_handle_get_height(state.handle);
    if (w <= 0 || h <= 0) {
        error = "HEIF: the picture has no size";
        return false;
    }
    ownWidth = std::uint32_t(w);
    ownHeight = std::uint32_t(h);
    heif_image_handle* thumbnail = nullptr;
    const heif_error e = heif_image_handle_get_thumbnail(state.handle, id, &thumbnail);
    if (e.code != heif_error_Ok)
        return Fail(error, "cannot read the thumbnail", e);
    heif_image_handle_release(state.handle);
    state.handle = thumbnail;
    const int tw = heif_image_handle_get_width(thumbnail), th = heif_image_handle_get_height(thumbnail);
    if (tw <= 0 || th <= 0 || std::uint32_t(tw) > kMaxThumbnailSide || std::uint32_t(th) > kMaxThumbnailSide) {
        error = "HEIF: the thumbnail is too large";
        return false;
    }
    return DecodeHandle(state, out, error);
}

namespace {

// Decodes the picture of state.handle into `out`.
bool DecodeHandle(HeifState& state, Picture& out, std::string& error)
{
    heif_error e;
    // The stored size and the size after rotation and crop, before the
    // HEVC decoder allocates anything.
    const int ispeW = heif_image_handle_get_ispe_width(state.handle);
    const int ispeH = heif_image_handle_get_ispe_height(state.handle);
    const int w = heif_image_handle_get_width(state.handle);
    const int h = heif_image_handle_get_height(state.handle);
    if (w <= 0 || h <= 0 || !SizeAllowed(std::uint64_t(w), std::uint64_t(h))
        || (ispeW > 0 && ispeH > 0 && !SizeAllowed(std::uint64_t(ispeW), std::uint64_t(ispeH)))) {
        error = "HEIF picture is too large";
        return false;
    }

    const bool alpha = heif_image_handle_has_alpha_channel(state.handle) != 0;
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(state.handle) > 8;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    e = heif_decode_image(state.handle, &state.image, heif_colorspace_RGB, chroma, nullptr);
    if (e.code != heif_error_Ok)
        return Fail(error, "cannot decode the picture", e);

    const int dw = heif_image_get_width(state.image, heif_channel_interleaved);
    const int dh = heif_image_get_height(state.image, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(state.image, heif_channel_interleaved, &stride);
    const int bits = deep ? heif_image_get_bits_per_pixel_range(state.image, heif_channel_interleaved) : 8;
    const std::size_t pixelBytes = (alpha ? 4u : 3u) * (deep ? 2u : 1u);
    if (!plane || dw <= 0 || dh <= 0 || bits < 8 || bits > 16 || stride < 0
        || std::size_t(stride) < std::size_t(dw) * pixelBytes) {
        error = "HEIF: the decoder gave no usable picture";
        return false;
    }
    if (!out.Create(std::uint32_t(dw), std::uint32_t(dh), 24)) {
        error = SizeAllowed(std::uint64_t(dw), std::uint64_t(dh)) ? "HEIF: not enough memory" : "HEIF picture is too large";
        return false;
    }
    if (alpha)
        out.alpha.resize(std::size_t(out.width) * out.height);
    StorePixels(plane, std::size_t(stride), unsigned(bits), alpha, out);
    if (alpha && heif_image_is_premultiplied_alpha(state.image)) {
        for (std::uint32_t y = 0; y < out.height; ++y) {
            std::uint8_t* row = out.Row(y);
            const std::uint8_t* a = out.alpha.data() + std::size_t(y) * out.width;
            for (std::uint32_t x = 0; x < out.width * 3; ++x)
                row[x] = rows::Unpremultiply(row[x], a[x / 3]);
        }
    }
    ReadExif(state.handle, out.exif);
    // libheif has applied the file's rotation and mirroring.
    if (out.exif.size() > sizeof kExifId)
        exif::MarkUpright(out.exif.data() + sizeof kExifId, out.exif.size() - sizeof kExifId);
    ReadIcc(state.handle, out.icc);
    return true;
}

} // namespace

bool EncodeHeif(const Picture& picture, std::FILE* file, std::string& error)
{
    if (picture.width == 0 || picture.height == 0 || picture.bits.size() < picture.Stride() * picture.height) {
        error = "HEIF: nothing to save";
        return false;
    }
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) {
        error = "HEIF: this system's libheif cannot write HEIC files (no HEVC encoder)";
        return false;
    }
    HeifState state;
    if (!state.context) {
        error = "HEIF: not enough memory";
        return false;
    }
    const bool alpha = picture.HasAlpha();
    heif_error e = heif_image_create(int(picture.width), int(picture.height), heif_colorspace_RGB,
                                     alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &state.image);
    if (e.code == heif_error_Ok)
        e = heif_image_add_plane(state.image, heif_channel_interleaved, int(picture.width), int(picture.height), 8);
    if (e.code != heif_error_Ok)
        return Fail(error, "not enough memory", e);

    // Top row first, R, G, B(, A).
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(state.image, heif_channel_interleaved, &stride);
    if (!plane || stride <= 0) {
        error = "HEIF: not enough memory";
        return false;
    }
    const unsigned channels = alpha ? 4 : 3;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const std::uint32_t from = picture.height - 1 - y;
        const std::uint8_t* row = picture.Row(from);
        const std::uint8_t* a = alpha ? picture.alpha.data() + std::size_t(from) * picture.width : nullptr;
        std::uint8_t* o = plane + std::size_t(stride) * y;
        for (std::uint32_t x = 0; x < picture.width; ++x, o += channels) {
            if (picture.bpp == 24) {
                o[0] = row[3 * x + 2];
                o[1] = row[3 * x + 1];
                o[2] = row[3 * x];
            } else {
                const PaletteEntry c = picture.GetColor(x, from);
                o[0] = c.r;
                o[1] = c.g;
                o[2] = c.b;
            }
            if (a)
                o[3] = a[x];
        }
    }
    if (!picture.icc.empty() && picture.icc.size() <= kMaxMetadataBytes) {
        e = heif_image_set_raw_color_profile(state.image, "prof", picture.icc.data(), picture.icc.size());
        if (e.code != heif_error_Ok)
            return Fail(error, "cannot store the colour profile", e);
    }

    e = heif_context_get_encoder_for_format(state.context, heif_compression_HEVC, &state.encoder);
    if (e.code != heif_error_Ok)
        return Fail(error, "no HEVC encoder", e);
    heif_encoder_set_logging_level(state.encoder, 0);
    e = heif_encoder_set_lossy_quality(state.encoder, HeifQualityFor(picture.jpegQuality));
    if (e.code != heif_error_Ok)
        return Fail(error, "cannot set the quality", e);
    state.options = heif_encoding_options_alloc();
    if (!state.options) {
        error = "HEIF: not enough memory";
        return false;
    }
    state.options->save_alpha_channel = alpha ? 1 : 0;
    e = heif_context_encode_image(state.context, state.image, state.encoder, state.options, &state.handle);
    if (e.code != heif_error_Ok)
        return Fail(error, "cannot encode the picture", e);

    // libheif writes the 4-byte offset itself, from the TIFF header it finds.
    if (picture.exif.size() > sizeof kExifId && picture.exif.size() <= kMaxMetadataBytes
        && std::memcmp(picture.exif.data(), kExifId, sizeof kExifId) == 0
        && IsTiffHeader(picture.exif.data() + sizeof kExifId, picture.exif.size() - sizeof kExifId)) {
        e = heif_context_add_exif_metadata(state.context, state.handle, picture.exif.data() + sizeof kExifId,
                                           int(picture.exif.size() - sizeof kExifId));
        if (e.code != heif_error_Ok)
            return Fail(error, "cannot store the Exif data", e);
    }

    heif_writer writer{1, WriteToFile};
    e = heif_context_write(state.context, &writer, file);
    if (e.code != heif_error_Ok)
        return Fail(error, "cannot write the file", e);
    if (std::fflush(file) != 0 || std::ferror(file)) {
        error = "HEIF: cannot write the file";
        return false;
    }
    return true;
}

} // namespace kit

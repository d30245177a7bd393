// HEIF/HEIC through libheif (libde265 to decode, x265 to encode). The
// primary picture of the file is decoded whole, with the rotation, mirror
// and crop the container gives it applied by libheif.
#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "imagekit/CodecThreads.h"
#include "imagekit/codecs/embedded_thumbnail.h"
#include "imagekit/codecs/exif_upright.h"
#include "imagekit/codecs/hevc_decoder.h"
#include "imagekit/codecs/pixel_rows.h"
#include "imagekit/internal/bit_reader.h"
#include "imagekit/internal/byte_reader.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/isobmff.h"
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

// HEVC codes a picture in blocks of up to 64 x 64 pixels and crops the
// padding off (the conformance window): a coded size may exceed the
// picture's own by that much.
constexpr std::uint32_t kHevcMaxBlock = 64;

// The HEVC NAL unit type of a sequence parameter set.
constexpr unsigned kNalSps = 33;

// The Exif item of a HEIF file starts with a 4-byte big-endian offset from
// its end to the TIFF header.
constexpr std::size_t kExifOffsetBytes = 4;

// Owns the library state of one read or write; safe with any member null.
struct HeifState {
    // The decoder is registered before libheif is first used.
    heif_context* context = (UseSharedHevcDecoder(), heif_context_alloc());
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    heif_encoder* encoder = nullptr;
    heif_encoding_options* options = nullptr;
    // The chroma format every HEVC configuration of the file names (HEVC's
    // chroma_format_idc: 0 grey, 1 4:2:0, 2 4:2:2, 3 4:4:4), or -1 when
    // they differ, there is none, or the file is not HEVC.
    int hevcChroma = -1;
    // The file gives some picture a rotation, mirror or crop (irot, imir, clap).
    bool transformed = true;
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

// An HEVC NAL unit's payload without its emulation prevention bytes
// (0x03 after two zero bytes).
std::vector<std::uint8_t> Rbsp(std::span<const std::uint8_t> nal)
{
    std::vector<std::uint8_t> rbsp;
    rbsp.reserve(nal.size());
    unsigned zeros = 0;
    for (const std::uint8_t b : nal) {
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        rbsp.push_back(b);
    }
    return rbsp;
}

// pic_width_in_luma_samples and pic_height_in_luma_samples of an SPS NAL
// unit (H.265 7.3.2.2), its two-byte header included.
bool SpsSize(std::span<const std::uint8_t> nal, std::uint32_t& width, std::uint32_t& height)
{
    if (nal.size() < 2)
        return false;
    const std::vector<std::uint8_t> rbsp = Rbsp(nal.subspan(2));
    BitReader b(rbsp);
    b.Bits(4);   // sps_video_parameter_set_id
    const unsigned subLayers = b.Bits(3);   // sps_max_sub_layers_minus1
    b.Bits(1);   // sps_temporal_id_nesting_flag
    // profile_tier_level: the general profile (88 bits) and level (8),
    // then what each sub-layer says it carries.
    b.Bits(88);
    b.Bits(8);
    bool profile[8] = {}, level[8] = {};
    for (unsigned i = 0; i < subLayers; ++i) {
        profile[i] = b.Bits(1);
        level[i] = b.Bits(1);
    }
    if (subLayers > 0)
        for (unsigned i = subLayers; i < 8; ++i)
            b.Bits(2);   // reserved_zero_2bits
    for (unsigned i = 0; i < subLayers; ++i) {
        if (profile[i])
            b.Bits(88);
        if (level[i])
            b.Bits(8);
    }
    b.Uvlc();   // sps_seq_parameter_set_id
    if (b.Uvlc() == 3)   // chroma_format_idc 4:4:4
        b.Bits(1);       // separate_colour_plane_flag
    width = b.Uvlc();
    height = b.Uvlc();
    return b.Ok();
}

// The largest coded size among the HEVC configurations (hvcC) of the
// file's pictures, and the largest size among their ispe properties;
// zeros for what the file does not have.
struct DeclaredSizes {
    std::uint32_t codedW = 0, codedH = 0;
    std::uint32_t ispeW = 0, ispeH = 0;
    bool av1 = false;   // AV1 coded (an AVIF file): libheif decodes it with dav1d
    int hevcChroma = -1;   // as HeifState::hevcChroma; -2 while none is seen
    bool transformed = false;   // as HeifState::transformed
};

DeclaredSizes ReadDeclaredSizes(std::span<const std::uint8_t> data)
{
    DeclaredSizes sizes;
    sizes.hevcChroma = -2;
    const std::span<const std::uint8_t> meta = isobmff::FindBox(data, isobmff::FourCc("meta"));
    if (meta.size() < 4) {
        sizes.transformed = true;   // not known
        return sizes;
    }
    const std::span<const std::uint8_t> iprp = isobmff::FindBox(meta.subspan(4), isobmff::FourCc("iprp"));
    const std::span<const std::uint8_t> ipco = isobmff::FindBox(iprp, isobmff::FourCc("ipco"));
    ByteReader r(ipco);
    std::uint32_t type = 0;
    std::span<const std::uint8_t> body;
    while (isobmff::NextBox(r, type, body)) {
        ByteReader box(body);
        if (type == isobmff::FourCc("ispe")) {
            box.Skip(4);   // version and flags
            const std::uint32_t w = box.Be32(), h = box.Be32();
            if (box.Ok()) {
                sizes.ispeW = std::max(sizes.ispeW, w);
                sizes.ispeH = std::max(sizes.ispeH, h);
            }
        } else if (type == isobmff::FourCc("irot") || type == isobmff::FourCc("imir")
                   || type == isobmff::FourCc("clap")) {
            sizes.transformed = true;
        } else if (type == isobmff::FourCc("av1C")) {
            sizes.av1 = true;
        } else if (type == isobmff::FourCc("hvcC")) {
            // 22 bytes of profile and layout, then arrays of NAL units;
            // the chroma format is in the low bits of byte 16.
            box.Skip(16);
            const int chroma = int(box.U8() & 3);
            sizes.hevcChroma = !box.Ok() || (sizes.hevcChroma != -2 && sizes.hevcChroma != chroma) ? -1 : chroma;
            box.Skip(5);
            const unsigned arrays = box.U8();
            for (unsigned a = 0; a < arrays && box.Ok(); ++a) {
                const unsigned nalType = box.U8() & 0x3F;
                const unsigned count = isobmff::Be16(box);
                for (unsigned n = 0; n < count && box.Ok(); ++n) {
                    std::span<const std::uint8_t> nal;
                    std::uint32_t w = 0, h = 0;
                    if (box.Bytes(isobmff::Be16(box), nal) && nalType == kNalSps && SpsSize(nal, w, h)) {
                        sizes.codedW = std::max(sizes.codedW, w);
                        sizes.codedH = std::max(sizes.codedH, h);
                    }
                }
            }
        }
    }
    if (sizes.hevcChroma == -2 || sizes.av1)
        sizes.hevcChroma = -1;
    return sizes;
}

std::uint32_t RoundUpToBlock(std::uint32_t v)
{
    return std::uint32_t((std::uint64_t(v) + kHevcMaxBlock - 1) / kHevcMaxBlock * kHevcMaxBlock);
}

// Reads the file's boxes and takes its primary picture's handle.
bool OpenPrimary(std::span<const std::uint8_t> data, HeifState& state, std::string& error)
{
    if (!state.context) {
        error = "HEIF: not enough memory";
        return false;
    }
    // The HEVC stream's size is its own and need not agree with the boxes
    // that libheif and SizeAllowed look at: a stream larger than every
    // picture the file declares would cost its size for pixels the file
    // never shows.
    const DeclaredSizes sizes = ReadDeclaredSizes(data);
    if (sizes.ispeW > 0 && sizes.ispeH > 0
        && (sizes.codedW > RoundUpToBlock(sizes.ispeW) || sizes.codedH > RoundUpToBlock(sizes.ispeH))) {
        error = "HEIF: the coded picture (" + std::to_string(sizes.codedW) + " x " + std::to_string(sizes.codedH)
                + ") is larger than the file's pictures (" + std::to_string(sizes.ispeW) + " x "
                + std::to_string(sizes.ispeH) + ")";
        return false;
    }
    heif_context_set_maximum_image_size_limit(state.context, int(kMaxCodedSide));
    state.hevcChroma = sizes.hevcChroma;
    state.transformed = sizes.transformed;
    // Each tile libheif decodes on a thread of its own runs libde265 with a
    // worker thread: two threads a tile, or none beside this one (and
    // libde265's) for a share below four. dav1d, for AV1, starts a thread
    // per core of its own accord: its tiles are decoded one at a time.
    const int share = CodecThreads();
    heif_context_set_max_decoding_threads(state.context, !sizes.av1 && share >= 4 ? share / 2 : 0);
    heif_error e = heif_context_read_from_memory_without_copy(state.context, data.data(), data.size(), nullptr);
    if (e.code != heif_error_Ok)
        return Fail(error, "not a readable HEIF file", e);
    e = heif_context_get_primary_image_handle(state.context, &state.handle);
    if (e.code != heif_error_Ok)
        return Fail(error, "the file has no picture", e);
    return true;
}

bool DecodeHandle(HeifState& state, std::size_t fileBytes, Picture& out, std::string& error);
bool StreamHandle(HeifState& state, std::size_t fileBytes, Picture& out, std::string& error, RowSink& sink,
                  bool& streamed);

} // namespace

bool DecodeHeif(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    out = Picture{};
    HeifState state;
    return OpenPrimary(data, state, error) && DecodeHandle(state, data.size(), out, error);
}

bool DecodeHeifRows(std::span<const std::uint8_t> data, Picture& out, std::string& error, RowSink* sink)
{
    out = Picture{};
    HeifState state;
    if (!OpenPrimary(data, state, error))
        return false;
    bool streamed = false;
    if (sink && !StreamHandle(state, data.size(), out, error, *sink, streamed))
        return false;
    if (streamed)
        return true;
    out = Picture{};
    return DecodeHandle(state, data.size(), out, error);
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
    return DecodeHandle(state, data.size(), out, error);
}

namespace {

// The stored size and the size after rotation and crop, before the HEVC
// decoder allocates anything.
bool SizesAllowed(const heif_image_handle* handle, std::size_t fileBytes, std::string& error)
{
    const int ispeW = heif_image_handle_get_ispe_width(handle);
    const int ispeH = heif_image_handle_get_ispe_height(handle);
    const int w = heif_image_handle_get_width(handle);
    const int h = heif_image_handle_get_height(handle);
    if (w <= 0 || h <= 0 || !SizeAllowed(std::uint64_t(w), std::uint64_t(h))
        || (ispeW > 0 && ispeH > 0 && !SizeAllowed(std::uint64_t(ispeW), std::uint64_t(ispeH)))) {
        error = "HEIF picture is too large";
        return false;
    }
    if (!SmallFileMayHold(fileBytes, std::uint64_t(w), std::uint64_t(h))) {
        error = "HEIF: the file is too small for its picture";
        return false;
    }
    return true;
}

// The file's metadata, with the orientation tag upright: libheif applies
// the file's rotation and mirroring itself.
void ReadMetadata(const heif_image_handle* handle, Picture& out)
{
    ReadExif(handle, out.exif);
    if (out.exif.size() > sizeof kExifId)
        exif::MarkUpright(out.exif.data() + sizeof kExifId, out.exif.size() - sizeof kExifId);
    ReadIcc(handle, out.icc);
}

// Y'CbCr to R'G'B' in 16-bit fixed point, as libheif converts: the matrix
// of the file's colour description (BT.601 without one), full or studio
// range, chroma taken from the sample that covers the pixel.
struct YccMatrix {
    std::int32_t yScale, yOffset;    // luma: (Y - offset) * scale
    std::int32_t rCr, gCb, gCr, bCb; // times (C - 128)
};

std::optional<YccMatrix> MatrixFor(const heif_image_handle* handle)
{
    double kr = 0.299, kb = 0.114;
    bool fullRange = true;
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx) {
        const heif_matrix_coefficients m = nclx->matrix_coefficients;
        fullRange = nclx->full_range_flag != 0;
        heif_nclx_color_profile_free(nclx);
        switch (m) {
        case heif_matrix_coefficients_ITU_R_BT_709_5:
            kr = 0.2126, kb = 0.0722;
            break;
        case heif_matrix_coefficients_unspecified:
        case heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G:
        case heif_matrix_coefficients_ITU_R_BT_601_6:
            break;
        case heif_matrix_coefficients_US_FCC_T47:
            kr = 0.30, kb = 0.11;
            break;
        case heif_matrix_coefficients_SMPTE_240M:
            kr = 0.212, kb = 0.087;
            break;
        case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
            kr = 0.2627, kb = 0.0593;
            break;
        default:
            return std::nullopt;   // left to libheif's own conversion
        }
    }
    const double kg = 1.0 - kr - kb;
    const double luma = fullRange ? 1.0 : 255.0 / 219.0, chroma = fullRange ? 1.0 : 255.0 / 224.0;
    const auto fixed = [](double v) { return std::int32_t(std::lround(v * 65536.0)); };
    return YccMatrix{fixed(luma),
                     fullRange ? 0 : 16,
                     fixed(2.0 * (1.0 - kr) * chroma),
                     fixed(-2.0 * kb * (1.0 - kb) / kg * chroma),
                     fixed(-2.0 * kr * (1.0 - kr) / kg * chroma),
                     fixed(2.0 * (1.0 - kb) * chroma)};
}

std::uint8_t ClampFixed(std::int32_t v)
{
    v = (v + 32768) >> 16;
    return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The planes of an 8-bit Y'CbCr (or grey) picture as libheif decoded it.
struct YccPlanes {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* cb = nullptr;
    const std::uint8_t* cr = nullptr;
    int yStride = 0, cStride = 0;
    int width = 0, height = 0, cWidth = 0, cHeight = 0;
    unsigned shiftX = 0, shiftY = 0;
};

bool TakePlanes(const heif_image* image, YccPlanes& p)
{
    const heif_colorspace space = heif_image_get_colorspace(image);
    const heif_chroma chroma = heif_image_get_chroma_format(image);
    const bool grey = space == heif_colorspace_monochrome;
    if (!grey && (space != heif_colorspace_YCbCr
                  || (chroma != heif_chroma_420 && chroma != heif_chroma_422 && chroma != heif_chroma_444)))
        return false;
    if (heif_image_get_bits_per_pixel_range(image, heif_channel_Y) != 8)
        return false;
    p.width = heif_image_get_width(image, heif_channel_Y);
    p.height = heif_image_get_height(image, heif_channel_Y);
    p.y = heif_image_get_plane_readonly(image, heif_channel_Y, &p.yStride);
    if (!p.y || p.width <= 0 || p.height <= 0 || p.yStride < p.width)
        return false;
    if (grey)
        return true;
    if (heif_image_get_bits_per_pixel_range(image, heif_channel_Cb) != 8
        || heif_image_get_bits_per_pixel_range(image, heif_channel_Cr) != 8)
        return false;
    int crStride = 0;
    p.cb = heif_image_get_plane_readonly(image, heif_channel_Cb, &p.cStride);
    p.cr = heif_image_get_plane_readonly(image, heif_channel_Cr, &crStride);
    p.cWidth = heif_image_get_width(image, heif_channel_Cb);
    p.cHeight = heif_image_get_height(image, heif_channel_Cb);
    p.shiftX = chroma == heif_chroma_444 ? 0 : 1;
    p.shiftY = chroma == heif_chroma_420 ? 1 : 0;
    return p.cb && p.cr && crStride == p.cStride && p.cWidth > 0 && p.cHeight > 0 && p.cStride >= p.cWidth
        && heif_image_get_width(image, heif_channel_Cr) == p.cWidth
        && heif_image_get_height(image, heif_channel_Cr) == p.cHeight
        && ((p.width - 1) >> p.shiftX) < p.cWidth && ((p.height - 1) >> p.shiftY) < p.cHeight;
}

// Row y (top first) into B, G, R.
void ConvertRow(const YccPlanes& p, const YccMatrix& m, int y, std::uint8_t* out)
{
    const std::uint8_t* ly = p.y + std::size_t(p.yStride) * std::size_t(y);
    if (!p.cb) {
        for (int x = 0; x < p.width; ++x, out += 3) {
            const std::uint8_t v = ClampFixed((ly[x] - m.yOffset) * m.yScale);
            out[0] = out[1] = out[2] = v;
        }
        return;
    }
    const std::size_t c = std::size_t(p.cStride) * std::size_t(y >> p.shiftY);
    const std::uint8_t* lcb = p.cb + c;
    const std::uint8_t* lcr = p.cr + c;
    for (int x = 0; x < p.width; ++x, out += 3) {
        const std::int32_t l = (ly[x] - m.yOffset) * m.yScale;
        const std::int32_t cb = lcb[x >> p.shiftX] - 128, cr = lcr[x >> p.shiftX] - 128;
        out[0] = ClampFixed(l + m.bCb * cb);
        out[1] = ClampFixed(l + m.gCb * cb + m.gCr * cr);
        out[2] = ClampFixed(l + m.rCr * cr);
    }
}

// An 8-bit picture without alpha, decoded as its stream holds it and its
// rows converted into `sink` as they are taken (or, when the sink does not
// take them, into the picture): libheif's conversion of the whole picture
// and the whole-size copy are skipped. `streamed` says whether this read
// the picture; false leaves it to DecodeHandle.
bool StreamHandle(HeifState& state, std::size_t fileBytes, Picture& out, std::string& error, RowSink& sink,
                  bool& streamed)
{
    streamed = false;
    if (!SizesAllowed(state.handle, fileBytes, error))
        return false;
    if (heif_image_handle_has_alpha_channel(state.handle) != 0
        || heif_image_handle_get_luma_bits_per_pixel(state.handle) != 8
        || heif_image_handle_get_chroma_bits_per_pixel(state.handle) > 8)
        return true;
    // Asked for in the stream's own layout, libheif converts nothing.
    static const heif_chroma kChroma[4] = {heif_chroma_monochrome, heif_chroma_420, heif_chroma_422, heif_chroma_444};
    if (state.hevcChroma < 0)
        return true;
    const std::optional<YccMatrix> matrix = MatrixFor(state.handle);
    if (!matrix)
        return true;
    const int w0 = heif_image_handle_get_width(state.handle), h0 = heif_image_handle_get_height(state.handle);
    const auto decode = [&](HevcPlanes* take) {
        const HevcThreadScope threads(CodecThreads());
        std::optional<HevcTakeScope> taking;
        if (take)
            taking.emplace(*take);
        return heif_decode_image(state.handle, &state.image,
                                 state.hevcChroma == 0 ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                 kChroma[state.hevcChroma], nullptr);
    };
    // A picture with nothing to apply to it is taken as its stream holds
    // it; one whose first HEVC picture taken on this thread is not the
    // whole (a grid's tile) is decoded again through libheif. A grid whose
    // tiles libheif decodes on threads of its own is libheif's picture.
    HevcPlanes taken;
    bool asTaken = false, decoded = false;
    if (!state.transformed) {
        const heif_error e = decode(&taken);
        if (!taken.taken && e.code != heif_error_Ok)
            return Fail(error, "cannot decode the picture", e);
        decoded = !taken.taken;
        asTaken = taken.taken && taken.chroma == state.hevcChroma && taken.width[0] == w0 && taken.height[0] == h0
                  && heif_image_handle_get_ispe_width(state.handle) == w0
                  && heif_image_handle_get_ispe_height(state.handle) == h0;
    }
    YccPlanes planes;
    if (asTaken) {
        planes.y = taken.plane[0].data();
        planes.yStride = planes.width = taken.width[0];
        planes.height = taken.height[0];
        if (taken.chroma != 0) {
            planes.cb = taken.plane[1].data();
            planes.cr = taken.plane[2].data();
            planes.cStride = planes.cWidth = taken.width[1];
            planes.cHeight = taken.height[1];
            planes.shiftX = taken.chroma == 3 ? 0 : 1;
            planes.shiftY = taken.chroma == 1 ? 1 : 0;
            if (taken.width[2] != planes.cWidth || taken.height[2] != planes.cHeight
                || ((planes.width - 1) >> planes.shiftX) >= planes.cWidth
                || ((planes.height - 1) >> planes.shiftY) >= planes.cHeight)
                asTaken = false;
        }
    }
    if (!asTaken && !decoded) {
        if (state.image) {
            heif_image_release(state.image);
            state.image = nullptr;
        }
        const heif_error e = decode(nullptr);
        if (e.code != heif_error_Ok)
            return Fail(error, "cannot decode the picture", e);
    }
    if (!asTaken && !TakePlanes(state.image, planes)) {
        heif_image_release(state.image);
        state.image = nullptr;
        return true;
    }
    streamed = true;
    const auto w = std::uint32_t(planes.width), h = std::uint32_t(planes.height);
    ReadMetadata(state.handle, out);
    out.width = w;
    out.height = h;
    out.bpp = 24;
    if (!sink.Begin(w, h, 24, false)) {
        if (!out.Create(w, h, 24)) {
            error = SizeAllowed(w, h) ? "HEIF: not enough memory" : "HEIF picture is too large";
            return false;
        }
        for (std::uint32_t y = 0; y < h; ++y)
            ConvertRow(planes, *matrix, int(y), out.Row(h - 1 - y));
        return true;
    }
    for (std::uint32_t y = 0; y < h;) {
        const unsigned n = std::min<std::uint32_t>(h - y, RowSink::kMaxReservedRows);
        std::uint8_t* rows[RowSink::kMaxReservedRows];
        std::uint8_t* alphaRows[RowSink::kMaxReservedRows];
        sink.Reserve(n, rows, alphaRows);
        for (unsigned i = 0; i < n; ++i, ++y) {
            ConvertRow(planes, *matrix, int(y), rows[i]);
            sink.Deliver(h - 1 - y);
        }
    }
    return true;
}

// Decodes the picture of state.handle, from a file of `fileBytes`, into `out`.
bool DecodeHandle(HeifState& state, std::size_t fileBytes, Picture& out, std::string& error)
{
    heif_error e;
    if (!SizesAllowed(state.handle, fileBytes, error))
        return false;

    const bool alpha = heif_image_handle_has_alpha_channel(state.handle) != 0;
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(state.handle) > 8;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    {
        // A picture that is one HEVC frame is decoded by the share's
        // threads; the tiles of a grid, on libheif's, by one each.
        const HevcThreadScope threads(CodecThreads());
        e = heif_decode_image(state.handle, &state.image, heif_colorspace_RGB, chroma, nullptr);
    }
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
    ReadMetadata(state.handle, out);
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

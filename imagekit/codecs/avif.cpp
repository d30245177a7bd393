// AVIF through libavif (dav1d or aom to decode, aom to encode). The file is
// decoded whole: libavif hands out the first picture of a sequence as one
// YUV frame, which it converts to RGB for us.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <avif/avif.h>

#include "imagekit/CodecThreads.h"
#include "imagekit/internal/byte_reader.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/limits.h"

namespace kit {
namespace {

// aom's speed 6 is avifenc's own default: a 12-megapixel photo in a few
// seconds on a desktop, where the slower settings gain a few per cent of
// size for many times the time.
constexpr int kEncoderSpeed = 6;

const std::uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};

// What the container says of its primary picture before libavif is asked:
// whether it is a grid of tiles, and how many AV1 pictures the file holds
// (tiles, or the picture and its alpha).
struct ContainerFacts {
    bool grid = false;
    unsigned av1Items = 0;
};

// ISOBMFF boxes: a 32-bit size (1: a 64-bit one follows; 0: to the end)
// and a four-character type.
bool NextBox(ByteReader& r, std::uint32_t& type, std::span<const std::uint8_t>& body)
{
    if (r.Remaining() < 8)
        return false;
    std::uint64_t size = r.Be32();
    type = r.Be32();
    std::size_t header = 8;
    if (size == 1) {
        size = (std::uint64_t(r.Be32()) << 32) | r.Be32();
        header = 16;
    } else if (size == 0) {
        size = r.Remaining() + header;
    }
    if (!r.Ok() || size < header)
        return false;
    return r.Bytes(size - header, body);
}

constexpr std::uint32_t FourCc(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16
           | std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

std::uint16_t ReadBe16(ByteReader& r)
{
    const std::uint16_t hi = r.U8();
    return std::uint16_t(hi << 8 | r.U8());
}

// The primary item's type and the number of 'av01' items, from the meta
// box's pitm and iinf; what cannot be read is left at "one picture".
ContainerFacts ReadContainerFacts(std::span<const std::uint8_t> data)
{
    ContainerFacts facts;
    ByteReader file(data);
    std::uint32_t type;
    std::span<const std::uint8_t> body;
    while (NextBox(file, type, body) && type != FourCc("meta")) {
    }
    if (type != FourCc("meta") || body.size() < 4)
        return facts;
    ByteReader meta(body.subspan(4));   // version and flags
    std::uint32_t primary = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> items;   // id, type
    while (NextBox(meta, type, body)) {
        ByteReader box(body);
        const std::uint8_t version = box.U8();
        box.Skip(3);
        if (type == FourCc("pitm")) {
            primary = version == 0 ? ReadBe16(box) : box.Be32();
        } else if (type == FourCc("iinf")) {
            const std::uint32_t count = version == 0 ? ReadBe16(box) : box.Be32();
            std::span<const std::uint8_t> infe;
            for (std::uint32_t i = 0; i < count && NextBox(box, type, infe); ++i) {
                ByteReader entry(infe);
                const std::uint8_t v = entry.U8();
                entry.Skip(3);
                if (type != FourCc("infe") || v < 2)
                    continue;
                const std::uint32_t id = v == 2 ? ReadBe16(entry) : entry.Be32();
                entry.Skip(2);   // protection index
                const std::uint32_t itemType = entry.Be32();
                if (entry.Ok())
                    items.emplace_back(id, itemType);
            }
        }
    }
    for (const auto& [id, itemType] : items) {
        if (itemType == FourCc("av01"))
            ++facts.av1Items;
        if (id == primary && itemType == FourCc("grid"))
            facts.grid = true;
    }
    return facts;
}

// MSB-first bits of an AV1 OBU.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data) : m_data(data) {}
    bool Ok() const { return m_ok; }
    std::uint32_t Bits(unsigned n)
    {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (m_bit >= m_data.size() * 8) {
                m_ok = false;
                return 0;
            }
            v = v << 1 | ((m_data[m_bit / 8] >> (7 - m_bit % 8)) & 1u);
            ++m_bit;
        }
        return v;
    }
    // uvlc(): leading zeros, then that many bits.
    void SkipUvlc()
    {
        unsigned zeros = 0;
        while (m_ok && Bits(1) == 0 && zeros < 32)
            ++zeros;
        Bits(zeros);
    }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_bit = 0;
    bool m_ok = true;
};

// The largest frame an AV1 sequence header allows
// (max_frame_width_minus_1 and max_frame_height_minus_1 of AV1 5.5.1).
bool SequenceHeaderSize(std::span<const std::uint8_t> obu, std::uint32_t& width, std::uint32_t& height)
{
    BitReader b(obu);
    b.Bits(3);   // seq_profile
    b.Bits(1);   // still_picture
    const bool reduced = b.Bits(1);
    if (reduced) {
        b.Bits(5);   // seq_level_idx[0]
    } else {
        bool decoderModel = false;
        unsigned bufferDelayBits = 0;
        if (b.Bits(1)) {          // timing_info_present_flag
            b.Bits(32);           // num_units_in_display_tick
            b.Bits(32);           // time_scale
            if (b.Bits(1))        // equal_picture_interval
                b.SkipUvlc();     // num_ticks_per_picture_minus_1
            decoderModel = b.Bits(1);
            if (decoderModel) {
                bufferDelayBits = b.Bits(5) + 1;
                b.Bits(32);       // num_units_in_decoding_tick
                b.Bits(5);        // buffer_removal_time_length_minus_1
                b.Bits(5);        // frame_presentation_time_length_minus_1
            }
        }
        const bool displayDelay = b.Bits(1);
        const unsigned points = b.Bits(5) + 1;
        for (unsigned i = 0; i < points && b.Ok(); ++i) {
            b.Bits(12);           // operating_point_idc
            if (b.Bits(5) > 7)    // seq_level_idx
                b.Bits(1);        // seq_tier
            if (decoderModel && b.Bits(1)) {
                b.Bits(bufferDelayBits);   // decoder_buffer_delay
                b.Bits(bufferDelayBits);   // encoder_buffer_delay
                b.Bits(1);                 // low_delay_mode_flag
            }
            if (displayDelay && b.Bits(1))
                b.Bits(4);        // initial_display_delay_minus_1
        }
    }
    const unsigned widthBits = b.Bits(4) + 1;
    const unsigned heightBits = b.Bits(4) + 1;
    width = b.Bits(widthBits) + 1;
    height = b.Bits(heightBits) + 1;
    return b.Ok();
}

// The AV1 OBU types of AV1 6.2.2 that matter here.
constexpr unsigned kObuSequenceHeader = 1;

// The frame size of the first sequence header among the OBUs at the start
// of `data` (AVIF puts one in every picture's data).
bool FirstSequenceHeaderSize(std::span<const std::uint8_t> data, std::uint32_t& width, std::uint32_t& height)
{
    constexpr unsigned kObusLooked = 8;
    ByteReader r(data);
    for (unsigned i = 0; i < kObusLooked && r.Remaining() > 0; ++i) {
        const std::uint8_t header = r.U8();
        const unsigned obuType = (header >> 3) & 0xF;
        if (header & 0x04)   // obu_extension_flag
            r.U8();
        std::uint64_t size = r.Remaining();
        if (header & 0x02) {   // obu_has_size_field: leb128
            size = 0;
            for (unsigned byte = 0; byte < 8; ++byte) {
                const std::uint8_t v = r.U8();
                size |= std::uint64_t(v & 0x7F) << (7 * byte);
                if (!(v & 0x80))
                    break;
            }
        }
        std::span<const std::uint8_t> payload;
        if (!r.Ok() || !r.Bytes(size, payload))
            return false;
        if (obuType == kObuSequenceHeader)
            return SequenceHeaderSize(payload, width, height);
    }
    return false;
}

struct DecoderOwner {
    avifDecoder* decoder = avifDecoderCreate();
    ~DecoderOwner()
    {
        if (decoder)
            avifDecoderDestroy(decoder);
    }
};

struct EncoderOwner {
    avifEncoder* encoder = avifEncoderCreate();
    avifImage* image = nullptr;
    avifRWData output = AVIF_DATA_EMPTY;
    ~EncoderOwner()
    {
        avifRWDataFree(&output);
        if (image)
            avifImageDestroy(image);
        if (encoder)
            avifEncoderDestroy(encoder);
    }
};

bool Fail(std::string& error, const char* what, avifResult result, const avifDiagnostics* diag = nullptr)
{
    error = std::string("AVIF: ") + what + " (" + avifResultToString(result);
    if (diag && diag->error[0])
        error += std::string(": ") + diag->error;
    error += ")";
    return false;
}

// Whether a TIFF header ("II*\0" or "MM\0*") starts at `p`.
bool IsTiffHeader(const std::uint8_t* p, std::size_t left)
{
    return left >= 4
        && ((p[0] == 'I' && p[1] == 'I' && p[2] == 0x2a && p[3] == 0)
            || (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 0x2a));
}

// libavif 0.11 hands out an Exif item without its 4-byte offset field, so
// whatever a writer put before the TIFF header (often "Exif\0\0") is still
// there; the TIFF header is found the way libavif itself finds it. JPEG
// carries "Exif\0\0" and the TIFF data.
void ExifFromItem(const avifRWData& item, std::vector<std::uint8_t>& exif)
{
    if (!item.data || item.size == 0 || item.size > kMaxMetadataBytes)
        return;
    for (std::size_t at = 0; at < item.size; ++at) {
        if (IsTiffHeader(item.data + at, item.size - at)) {
            exif.assign(kExifId, kExifId + sizeof kExifId);
            exif.insert(exif.end(), item.data + at, item.data + item.size);
            return;
        }
    }
}

// The picture was filled top row first; the kit keeps the bottom row first.
void FlipRows(Picture& p)
{
    const std::size_t stride = p.Stride();
    for (std::uint32_t top = 0, bottom = p.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(p.Row(top), p.Row(top) + stride, p.Row(bottom));
}

// A sample of `depth` bits brought to 8 with rounding.
inline std::uint8_t To8Bits(unsigned v, unsigned max)
{
    return std::uint8_t((std::min(v, max) * 255u + max / 2) / max);
}

// Samples of a converted frame, top row first, into the picture's rows
// (bottom first) and alpha plane.
template <class Sample>
void StoreFrame(const Sample* in, unsigned channels, unsigned depth, Picture& out)
{
    const unsigned max = (1u << depth) - 1;
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint32_t to = out.height - 1 - y;
        std::uint8_t* row = out.Row(to);
        std::uint8_t* a = channels == 4 ? out.alpha.data() + std::size_t(to) * out.width : nullptr;
        for (std::uint32_t x = 0; x < out.width; ++x, in += channels) {
            for (unsigned c = 0; c < 3; ++c)
                row[3 * x + c] = depth == 8 ? std::uint8_t(in[c]) : To8Bits(in[c], max);
            if (a)
                a[x] = depth == 8 ? std::uint8_t(in[3]) : To8Bits(in[3], max);
        }
    }
}

// The decoded frame through libavif's YUV to RGB conversion. Colour
// without alpha at 8 bits goes straight into the picture's rows; alpha
// needs a format with alpha (libavif would otherwise darken translucent
// colour), and deeper samples come at their own depth and are rounded
// here as every reader of the kit rounds them (libavif's own 8-bit output
// of a 10-bit file is a level off that in about one sample in ten).
bool ReadPixels(const avifImage* image, bool alpha, Picture& out, std::string& error)
{
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
    const unsigned channels = alpha ? 4 : 3;
    if (image->depth == 8 && !alpha) {
        rgb.pixels = out.bits.data();
        rgb.rowBytes = std::uint32_t(out.Stride());
        const avifResult r = avifImageYUVToRGB(image, &rgb);
        if (r != AVIF_RESULT_OK)
            return Fail(error, "cannot convert the colours", r);
        FlipRows(out);
        return true;
    }
    if (alpha)
        out.alpha.resize(std::size_t(out.width) * out.height);
    const std::size_t samples = std::size_t(out.width) * out.height * channels;
    if (image->depth == 8) {
        std::vector<std::uint8_t> frame(samples);
        rgb.pixels = frame.data();
        rgb.rowBytes = out.width * channels;
        const avifResult r = avifImageYUVToRGB(image, &rgb);
        if (r != AVIF_RESULT_OK)
            return Fail(error, "cannot convert the colours", r);
        StoreFrame(frame.data(), channels, 8, out);
    } else {
        std::vector<std::uint16_t> frame(samples);
        rgb.pixels = reinterpret_cast<std::uint8_t*>(frame.data());
        rgb.rowBytes = out.width * channels * sizeof(std::uint16_t);
        const avifResult r = avifImageYUVToRGB(image, &rgb);
        if (r != AVIF_RESULT_OK)
            return Fail(error, "cannot convert the colours", r);
        StoreFrame(frame.data(), channels, rgb.depth, out);
    }
    return true;
}

// JPEG-like quality 1..100 onto aom's quantizer 63..0, the scale later
// libavif releases use for their own quality setting: 75 gives 16.
int QuantizerFor(unsigned quality)
{
    quality = std::clamp(quality, 1u, 100u);
    return int(((100 - quality) * unsigned(AVIF_QUANTIZER_WORST_QUALITY) + 50) / 100);
}

// The picture as top-down B, G, R(, A) bytes, which libavif reads.
std::vector<std::uint8_t> TopDownPixels(const Picture& p, unsigned channels)
{
    std::vector<std::uint8_t> px(std::size_t(p.width) * p.height * channels);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const std::uint32_t from = p.height - 1 - y;
        std::uint8_t* o = px.data() + std::size_t(y) * p.width * channels;
        const std::uint8_t* a = p.HasAlpha() ? p.alpha.data() + std::size_t(from) * p.width : nullptr;
        const std::uint8_t* row = p.Row(from);
        for (std::uint32_t x = 0; x < p.width; ++x, o += channels) {
            if (p.bpp == 24) {
                o[0] = row[3 * x];
                o[1] = row[3 * x + 1];
                o[2] = row[3 * x + 2];
            } else {
                const PaletteEntry c = p.GetColor(x, from);
                o[0] = c.b;
                o[1] = c.g;
                o[2] = c.r;
            }
            if (channels == 4)
                o[3] = a[x];
        }
    }
    return px;
}

} // namespace

bool DecodeAvif(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    out = Picture{};
    DecoderOwner owner;
    avifDecoder* decoder = owner.decoder;
    if (!decoder) {
        error = "AVIF: not enough memory";
        return false;
    }
    // libavif opens an AV1 decoder for every tile of a grid (and one for
    // alpha), each with maxThreads threads: the share is divided among them,
    // and the tiles of a grid get one each (no threads beside this one).
    const ContainerFacts facts = ReadContainerFacts(data);
    if (facts.av1Items > kMaxAvifPictures) {
        error = "AVIF: the file holds " + std::to_string(facts.av1Items) + " coded pictures (grid tiles); at most "
                + std::to_string(kMaxAvifPictures) + " are read";
        return false;
    }
    const int share = kit::CodecThreads();
    decoder->maxThreads = facts.grid ? 1 : std::max(1, share / int(std::max(1u, facts.av1Items)));
    decoder->imageSizeLimit = std::uint32_t(kMaxPixels);
    decoder->imageDimensionLimit = kMaxDimension;
    decoder->ignoreXMP = AVIF_TRUE;
    // Cameras and phones write files that bend the rules in harmless ways
    // (a missing pixel-information property, say); show them.
    decoder->strictFlags = AVIF_STRICT_DISABLED;

    avifResult r = avifDecoderSetIOMemory(decoder, data.data(), data.size());
    if (r != AVIF_RESULT_OK)
        return Fail(error, "cannot read the file", r);
    r = avifDecoderParse(decoder);
    if (r != AVIF_RESULT_OK)
        return Fail(error, "not a readable AVIF file", r, &decoder->diag);
    // The container's size, before the AV1 decoder allocates anything.
    if (!SizeAllowed(decoder->image->width, decoder->image->height)) {
        error = "AVIF picture is too large";
        return false;
    }
    // libavif scales a coded frame to the size its container states; a
    // small frame under a large size property would cost that size in
    // memory and time for pixels the file never held. The frame's own size
    // is its sequence header's.
    avifExtent extent{};
    std::uint32_t codedW = 0, codedH = 0;
    if (!facts.grid && avifDecoderNthImageMaxExtent(decoder, 0, &extent) == AVIF_RESULT_OK && extent.size > 0
        && extent.offset < data.size()
        && FirstSequenceHeaderSize(data.subspan(std::size_t(extent.offset),
                                                std::min<std::size_t>(extent.size, data.size() - extent.offset)),
                                   codedW, codedH)
        && (decoder->image->width > codedW || decoder->image->height > codedH)) {
        error = "AVIF: the picture's size (" + std::to_string(decoder->image->width) + " x "
                + std::to_string(decoder->image->height) + ") is larger than its coded frame ("
                + std::to_string(codedW) + " x " + std::to_string(codedH) + ")";
        return false;
    }
    r = avifDecoderNextImage(decoder);
    if (r != AVIF_RESULT_OK)
        return Fail(error, "cannot decode the picture", r, &decoder->diag);

    // The AV1 data may disagree with the container; what was decoded counts.
    const avifImage* image = decoder->image;
    if (!SizeAllowed(image->width, image->height)) {
        error = "AVIF picture is too large";
        return false;
    }
    if (!out.Create(image->width, image->height, 24)) {
        error = "AVIF: not enough memory";
        return false;
    }
    if (!ReadPixels(image, image->alphaPlane != nullptr, out, error))
        return false;
    ExifFromItem(image->exif, out.exif);
    if (image->icc.data && image->icc.size > 0 && image->icc.size <= kMaxMetadataBytes)
        out.icc.assign(image->icc.data, image->icc.data + image->icc.size);
    return true;
}

bool EncodeAvif(const Picture& picture, std::FILE* file, std::string& error)
{
    if (picture.width == 0 || picture.height == 0 || picture.bits.size() < picture.Stride() * picture.height) {
        error = "AVIF: nothing to save";
        return false;
    }
    if (!avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE)) {
        error = "AVIF: this system's libavif cannot write AVIF files (no AV1 encoder)";
        return false;
    }
    EncoderOwner owner;
    // 4:2:0 at 8 bits, as JPEG stores photos.
    owner.image = avifImageCreate(picture.width, picture.height, 8, AVIF_PIXEL_FORMAT_YUV420);
    if (!owner.encoder || !owner.image) {
        error = "AVIF: not enough memory";
        return false;
    }
    avifImage* image = owner.image;

    const unsigned channels = picture.HasAlpha() ? 4 : 3;
    std::vector<std::uint8_t> pixels = TopDownPixels(picture, channels);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = channels == 4 ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
    rgb.depth = 8;
    rgb.pixels = pixels.data();
    rgb.rowBytes = picture.width * channels;
    avifResult r = avifImageRGBToYUV(image, &rgb);
    if (r != AVIF_RESULT_OK)
        return Fail(error, "cannot convert the colours", r);
    pixels = {};

    if (!picture.icc.empty() && picture.icc.size() <= kMaxMetadataBytes)
        avifImageSetProfileICC(image, picture.icc.data(), picture.icc.size());
    // libavif wants the TIFF data; it also turns the Exif orientation into
    // the container's rotation, so a file whose rotation came from its Exif
    // (as avifenc makes them) shows the same way after saving.
    if (picture.exif.size() > sizeof kExifId && std::memcmp(picture.exif.data(), kExifId, sizeof kExifId) == 0
        && IsTiffHeader(picture.exif.data() + sizeof kExifId, picture.exif.size() - sizeof kExifId))
        avifImageSetMetadataExif(image, picture.exif.data() + sizeof kExifId, picture.exif.size() - sizeof kExifId);

    avifEncoder* encoder = owner.encoder;
    encoder->maxThreads = kit::CodecThreads();
    encoder->speed = kEncoderSpeed;
    encoder->minQuantizer = encoder->maxQuantizer = QuantizerFor(picture.jpegQuality);
    // Alpha is kept exactly, as avifenc does by default: edges of cut-outs
    // show every error, and the plane costs little.
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    r = avifEncoderWrite(encoder, image, &owner.output);
    if (r != AVIF_RESULT_OK)
        return Fail(error, "cannot encode the picture", r, &encoder->diag);
    if (std::fwrite(owner.output.data, 1, owner.output.size, file) != owner.output.size || std::fflush(file) != 0
        || std::ferror(file)) {
        error = "AVIF: cannot write the file";
        return false;
    }
    return true;
}

} // namespace kit

#include "imagekit/internal/codec.h"

namespace kit {

namespace {

// Indexed by format code; what each format is (its name, extensions, what
// it can do) is in the kit's table of formats (FormatInfo.h).
constexpr Codec kCodecs[] = {
    {CXIMAGE_FORMAT_BMP, DecodeBmp, EncodeBmp, DecodeBmpRows},
    {CXIMAGE_FORMAT_GIF, DecodeGif, EncodeGif, nullptr},
    {CXIMAGE_FORMAT_JPG, DecodeJpeg, EncodeJpeg, DecodeJpegRows, DecodeJpegFileRows},
    {CXIMAGE_FORMAT_PNG, DecodePng, EncodePng, DecodePngRows, DecodePngFileRows},
    {CXIMAGE_FORMAT_ICO, DecodeIco, EncodeIco, nullptr},
    {CXIMAGE_FORMAT_TIF, DecodeTiff, EncodeTiff, DecodeTiffRows},
    {CXIMAGE_FORMAT_TGA, DecodeTga, EncodeTga, DecodeTgaRows},
    {CXIMAGE_FORMAT_PCX, DecodePcx, EncodePcx, nullptr},
    {CXIMAGE_FORMAT_WBMP, DecodeWbmp, EncodeWbmp, nullptr},
    {CXIMAGE_FORMAT_WMF, DecodeMetafile, EncodeMetafile, nullptr},
    {CXIMAGE_FORMAT_WEBP, DecodeWebp, EncodeWebp, DecodeWebpRows},
    {CXIMAGE_FORMAT_AVIF, DecodeAvif, EncodeAvif, nullptr},
    {CXIMAGE_FORMAT_HEIF, DecodeHeif, EncodeHeif, DecodeHeifRows},
    {CXIMAGE_FORMAT_JXL, DecodeJxl, EncodeJxl, DecodeJxlRows},
};
static_assert(sizeof kCodecs / sizeof kCodecs[0] == CXIMAGE_FORMAT_LAST + 1);

} // namespace

const Codec* FindCodec(ImageFormat format)
{
    if (format > CXIMAGE_FORMAT_LAST)
        return nullptr;
    return &kCodecs[format];
}

} // namespace kit

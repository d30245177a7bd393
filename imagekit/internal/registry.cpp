#include "imagekit/internal/codec.h"

namespace kit {

namespace {

// Indexed by format code; the codes are fixed by the file format table.
constexpr Codec kCodecs[] = {
    {CXIMAGE_FORMAT_BMP, "BMP", DecodeBmp, EncodeBmp, DecodeBmpRows},
    {CXIMAGE_FORMAT_GIF, "GIF", DecodeGif, EncodeGif, nullptr},
    {CXIMAGE_FORMAT_JPG, "JPEG", DecodeJpeg, EncodeJpeg, DecodeJpegRows, DecodeJpegFileRows},
    {CXIMAGE_FORMAT_PNG, "PNG", DecodePng, EncodePng, DecodePngRows, DecodePngFileRows},
    {CXIMAGE_FORMAT_ICO, "ICO", DecodeIco, EncodeIco, nullptr},
    {CXIMAGE_FORMAT_TIF, "TIFF", DecodeTiff, EncodeTiff, DecodeTiffRows},
    {CXIMAGE_FORMAT_TGA, "TGA", DecodeTga, EncodeTga, DecodeTgaRows},
    {CXIMAGE_FORMAT_PCX, "PCX", DecodePcx, EncodePcx, nullptr},
    {CXIMAGE_FORMAT_WBMP, "WBMP", DecodeWbmp, EncodeWbmp, nullptr},
    {CXIMAGE_FORMAT_WMF, "WMF", DecodeMetafile, EncodeMetafile, nullptr},
    {CXIMAGE_FORMAT_WEBP, "WebP", DecodeWebp, EncodeWebp, DecodeWebpRows},
    {CXIMAGE_FORMAT_AVIF, "AVIF", DecodeAvif, EncodeAvif, nullptr},
    {CXIMAGE_FORMAT_HEIF, "HEIF", DecodeHeif, EncodeHeif, nullptr},
    {CXIMAGE_FORMAT_JXL, "JPEG XL", DecodeJxl, EncodeJxl, DecodeJxlRows},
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

/*
 * Holds the single constant table of format descriptions and answers lookups by format code and by
 * extension. Each row sits at the index equal to its code, and two compile-time checks enforce
 * this, so FindFormatInfo indexes the table directly without a search. Extension lookups walk the
 * rows in table order, so an extension listed in two rows would resolve to the earlier one.
 */
#include "imagekit/FormatInfo.h"

namespace {

constexpr FormatInfo kFormats[] = {
    // code                name       extensions             MIME types
    //     read   write  stream alpha  lossy  EXIF   depths
    {CXIMAGE_FORMAT_BMP, "BMP", {"bmp"}, {"image/bmp"},
        true, true, true, true, false, false, kWritesAny},
    {CXIMAGE_FORMAT_GIF, "GIF", {"gif"}, {"image/gif"},
        true, true, false, true, false, false, kWritesAny},
    {CXIMAGE_FORMAT_JPG, "JPEG", {"jpg", "jpeg"}, {"image/jpeg"},
        true, true, true, false, true, true, kWrites8Grey | kWrites24},
    {CXIMAGE_FORMAT_PNG, "PNG", {"png"}, {"image/png"},
        true, true, true, true, false, false, kWritesAny},
    {CXIMAGE_FORMAT_ICO, "ICO", {"ico"}, {"image/vnd.microsoft.icon", "image/x-icon"},
        true, true, false, true, false, false, kWritesAny},
    {CXIMAGE_FORMAT_TIF, "TIFF", {"tiff", "tif"}, {"image/tiff"},
        true, true, true, true, false, false, kWritesAny},
    {CXIMAGE_FORMAT_TGA, "TGA", {"tga"}, {"image/x-tga"},
        true, true, true, true, false, false, kWrites8 | kWrites24},
    {CXIMAGE_FORMAT_PCX, "PCX", {"pcx"}, {"image/vnd.zbrush.pcx", "image/x-pcx"},
        true, true, false, false, false, false, kWritesAny},
    {CXIMAGE_FORMAT_WBMP, "WBMP", {"wbmp"}, {"image/vnd.wap.wbmp"},
        true, true, false, false, false, false, kWrites1},
    {CXIMAGE_FORMAT_WMF, "WMF", {"wmf", "emf"}, {"image/wmf", "image/x-wmf", "image/emf", "image/x-emf"},
        true, false, false, false, false, false, 0},
    {CXIMAGE_FORMAT_WEBP, "WebP", {"webp"}, {"image/webp"},
        true, true, true, true, true, true, kWritesAny},
    {CXIMAGE_FORMAT_AVIF, "AVIF", {"avif"}, {"image/avif"},
        true, true, false, true, true, true, kWritesAny},
    {CXIMAGE_FORMAT_HEIF, "HEIF", {"heic", "heif"}, {"image/heif", "image/heic"},
        true, true, true, true, true, true, kWritesAny},
    {CXIMAGE_FORMAT_JXL, "JPEG XL", {"jxl"}, {"image/jxl"},
        true, true, true, true, true, true, kWritesAny},
};
// Adding a code to ImageFormat.h without a row here, or a row without a code, stops the build.
static_assert(sizeof kFormats / sizeof kFormats[0] == CXIMAGE_FORMAT_LAST + 1);

constexpr bool IndexedByCode()
{
    for (ImageFormat i = 0; i <= CXIMAGE_FORMAT_LAST; ++i)
        if (kFormats[i].code != i)
            return false;
    return true;
}
static_assert(IndexedByCode());

// Kept outside kFormats because these extensions have no format code and no reader.
constexpr const char* kListedUnreadable[] = {"mng", "jng", "j2k", "jp2", "jbg"};

} // namespace

std::span<const FormatInfo> ImageFormats() { return kFormats; }

// Codes are unsigned, so only the upper bound needs checking: code 14 gives null.
const FormatInfo* FindFormatInfo(ImageFormat code) { return code <= CXIMAGE_FORMAT_LAST ? &kFormats[code] : nullptr; }

const FormatInfo* FindFormatByExtension(std::string_view extension)
{
    // The match is exact, so callers must lower-case the extension and drop the dot first: "JPG"
    // or ".jpg" finds nothing, while "jpeg" finds the JPEG row. Null padding entries are skipped.
    for (const FormatInfo& f : kFormats)
        for (const char* e : f.extensions)
            if (e && extension == e)
                return &f;
    return nullptr;
}

std::span<const char* const> ListedUnreadableExtensions() { return kListedUnreadable; }

#include "job/FormatTable.h"

#include <cstdio>
#include <cstring>

#include "platform/files/casefold.h"
#include "platform/window/seams.h"
#include "platform/window/types.h"

namespace {

struct Row {
    const char* extension;
    ImageFormat format;
};

// In the order the extensions are compared.
constexpr Row kRows[] = {
    {"bmp", CXIMAGE_FORMAT_BMP}, {"jpg", CXIMAGE_FORMAT_JPG},  {"jpeg", CXIMAGE_FORMAT_JPG},
    {"gif", CXIMAGE_FORMAT_GIF}, {"png", CXIMAGE_FORMAT_PNG},  {"ico", CXIMAGE_FORMAT_ICO},
    {"tiff", CXIMAGE_FORMAT_TIF}, {"tif", CXIMAGE_FORMAT_TIF}, {"tga", CXIMAGE_FORMAT_TGA},
    {"pcx", CXIMAGE_FORMAT_PCX}, {"wbmp", CXIMAGE_FORMAT_WBMP}, {"wmf", CXIMAGE_FORMAT_WMF},
    {"emf", CXIMAGE_FORMAT_WMF},  {"webp", CXIMAGE_FORMAT_WEBP}, {"avif", CXIMAGE_FORMAT_AVIF},
    {"heic", CXIMAGE_FORMAT_HEIF}, {"heif", CXIMAGE_FORMAT_HEIF}, {"jxl", CXIMAGE_FORMAT_JXL},
};

// The message as the exception carries it: cut to its buffer.
std::string Message(const char* format, const std::string& text)
{
    CStdEx ex;
    std::snprintf(ex.m_szText, sizeof ex.m_szText, format, text.c_str());
    return ex.m_szText;
}

} // namespace

std::string GetExtension(const std::string& text)
{
    size_t dot = text.rfind('.');
    return dot == std::string::npos ? std::string() : text.substr(dot + 1);
}

std::optional<ImageFormat> FindImageFormat(const std::string& text, std::string* failure)
{
    // Only ASCII letters matter for the extensions of the table.
    const std::string ext = plat::FoldAscii(GetExtension(text));
    if (!ext.empty()) {
        for (const Row& row : kRows)
            if (ext == row.extension)
                return row.format;
    }
    if (failure)
        *failure = Message(ext.empty() ? "%s do not have an extension" : "The extension of %s is not a known image type", text);
    return std::nullopt;
}

ImageFormat GetImageFormat(const std::string& text)
{
    std::string failure;
    if (const std::optional<ImageFormat> format = FindImageFormat(text, &failure))
        return *format;
    plat::MessageBox(failure, plat::MB_OK);
    CStdEx ex;
    std::snprintf(ex.m_szText, sizeof ex.m_szText, "%s", failure.c_str());
    throw ex;
}

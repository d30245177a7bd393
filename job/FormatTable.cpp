#include "job/FormatTable.h"

#include <cstdio>
#include <cstring>

#include "imagekit/FormatInfo.h"
#include "platform/files/casefold.h"
#include "platform/window/seams.h"
#include "platform/window/types.h"

namespace {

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
    // The kit's table of formats: every extension of a format it reads.
    if (!ext.empty())
        if (const FormatInfo* format = FindFormatByExtension(ext); format && format->canRead)
            return format->code;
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

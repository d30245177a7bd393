/*
 * Converts between the program's byte strings and QStrings so that any bytes survive the round
 * trip. ToQt decodes UTF-8 with utf8::Decode and turns each undecodable byte into one code point
 * U+EF00 plus the byte; FromQt reverses this, re-encoding other code points with utf8::Encode.
 */
#include "platform/window/text.h"

#include "platform/files/utf8.h"

namespace plat {
namespace {

constexpr char32_t kByteBase = 0xEF00;   // byte b (0x80..0xFF) as U+EF00 + b
constexpr char32_t kFirstEscape = kByteBase + 0x80, kLastEscape = kByteBase + 0xFF;

void Append(QString& out, char32_t cp)
{
    // Code points beyond the 16-bit range need a surrogate pair in a QString.
    if (cp < 0x10000) {
        out.append(QChar(char16_t(cp)));
    } else {
        out.append(QChar(QChar::highSurrogate(cp)));
        out.append(QChar(QChar::lowSurrogate(cp)));
    }
}

} // namespace

QString ToQt(std::string_view bytes)
{
    QString out;
    out.reserve(qsizetype(bytes.size()));
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp;
        int len = utf8::Decode(bytes, i, cp);
        // A valid sequence that decodes into the escape range is also escaped byte by byte;
        // otherwise FromQt would return one byte instead of that sequence.
        if (len == 0 || (cp >= kFirstEscape && cp <= kLastEscape)) {
            Append(out, kByteBase + (unsigned char)bytes[i]);
            ++i;
        } else {
            Append(out, cp);
            i += size_t(len);
        }
    }
    return out;
}

std::string FromQt(const QString& text)
{
    std::string out;
    out.reserve(size_t(text.size()));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = text[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(char16_t(cp), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(cp)) {
            cp = 0xFFFD;
        }
        // For example, U+EFC3 gives back the single byte 0xC3.
        if (cp >= kFirstEscape && cp <= kLastEscape) {
            out += char(cp - kByteBase);
            continue;
        }
        unsigned char buf[4];
        out.append(reinterpret_cast<const char*>(buf), size_t(utf8::Encode(cp, buf)));
    }
    return out;
}

} // namespace plat

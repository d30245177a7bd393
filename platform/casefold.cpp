#include "platform/casefold.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace plat {
namespace {

// Lower case of a code point by the C library's Unicode tables. Made once;
// without a UTF-8 locale only ASCII is folded.
char32_t FoldCodePoint(char32_t cp)
{
    if (cp < 0x80)
        return char32_t(FoldAscii(char(cp)));
    static const locale_t utf8 = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(nullptr));
    }();
    if (!utf8 || sizeof(wchar_t) < 4)
        return cp;
    return char32_t(towlower_l(wint_t(cp), utf8));
}

// Length and code point of the valid UTF-8 sequence at s[i], or 0 when the
// byte there does not start one (overlong forms and surrogates excluded).
int DecodeUtf8(std::string_view s, size_t i, char32_t& cp)
{
    auto b = [&](size_t k) { return (unsigned char)s[k]; };
    unsigned char c = b(i);
    int len;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + size_t(len) > s.size())
        return 0;
    for (int k = 1; k < len; ++k) {
        if ((b(i + size_t(k)) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i + size_t(k)) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

int EncodeUtf8(char32_t cp, unsigned char* out)
{
    if (cp < 0x80) {
        out[0] = (unsigned char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (unsigned char)(0xC0 | (cp >> 6));
        out[1] = (unsigned char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (unsigned char)(0xE0 | (cp >> 12));
        out[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (unsigned char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (unsigned char)(0xF0 | (cp >> 18));
    out[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (unsigned char)(0x80 | (cp & 0x3F));
    return 4;
}

// The bytes of a name with its letters folded, a few at a time.
class FoldedBytes {
public:
    explicit FoldedBytes(std::string_view s) : m_s(s) {}
    // The next byte of the folded name, or -1 at its end.
    int Next()
    {
        if (m_pos == m_len) {
            if (m_in >= m_s.size())
                return -1;
            char32_t cp;
            int len = DecodeUtf8(m_s, m_in, cp);
            if (len == 0) {
                m_buf[0] = (unsigned char)m_s[m_in];
                m_len = 1;
                ++m_in;
            } else {
                m_len = EncodeUtf8(FoldCodePoint(cp), m_buf);
                m_in += size_t(len);
            }
            m_pos = 0;
        }
        return m_buf[m_pos++];
    }

private:
    std::string_view m_s;
    size_t m_in = 0;
    unsigned char m_buf[4] = {};
    int m_pos = 0, m_len = 0;
};

} // namespace

std::string FoldAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = FoldAscii(c);
    return out;
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    FoldedBytes x(a), y(b);
    for (;;) {
        int p = x.Next(), q = y.Next();
        if (p != q)
            return p < q ? -1 : 1;
        if (p < 0)
            return 0;
    }
}

} // namespace plat

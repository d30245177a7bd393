#include "app/NameOrder.h"

#include <clocale>
#include <cstdint>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace {

// Letter case of the whole of Unicode, whatever the user's locale says;
// glibc always has C.UTF-8. Without it only ASCII letters fold.
locale_t FoldLocale()
{
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return loc;
}

char32_t FoldCodePoint(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    locale_t loc = FoldLocale();
    return loc ? char32_t(towlower_l(wint_t(c), loc)) : c;
}

// Length of the well-formed UTF-8 sequence at s[i] and its code point;
// 0 when the byte there does not start one (overlong forms, surrogates and
// values past U+10FFFF included).
int DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp)
{
    const auto b = [&](std::size_t k) { return std::uint8_t(s[k]); };
    const std::uint8_t lead = b(i);
    int len;
    char32_t min;
    if (lead >= 0xC2 && lead <= 0xDF)
        len = 2, min = 0x80, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        len = 3, min = 0x800, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        len = 4, min = 0x10000, cp = lead & 0x07;
    else
        return 0;
    if (s.size() - i < std::size_t(len))
        return 0;
    for (int k = 1; k < len; ++k) {
        if ((b(i + std::size_t(k)) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i + std::size_t(k)) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

int EncodeUtf8(char32_t cp, std::uint8_t* out)
{
    if (cp < 0x80) {
        out[0] = std::uint8_t(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = std::uint8_t(0xC0 | (cp >> 6));
        out[1] = std::uint8_t(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = std::uint8_t(0xE0 | (cp >> 12));
        out[1] = std::uint8_t(0x80 | ((cp >> 6) & 0x3F));
        out[2] = std::uint8_t(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = std::uint8_t(0xF0 | (cp >> 18));
    out[1] = std::uint8_t(0x80 | ((cp >> 12) & 0x3F));
    out[2] = std::uint8_t(0x80 | ((cp >> 6) & 0x3F));
    out[3] = std::uint8_t(0x80 | (cp & 0x3F));
    return 4;
}

// The bytes of a name with every letter folded to lower case, one at a
// time. Comparing these streams orders folded UTF-8 by code point and
// stray bytes by their value.
class FoldedBytes {
public:
    explicit FoldedBytes(std::string_view s) : m_s(s) {}

    int Next()
    {
        if (m_pos < m_len)
            return m_buf[m_pos++];
        if (m_i >= m_s.size())
            return -1;
        const std::uint8_t lead = std::uint8_t(m_s[m_i]);
        if (lead < 0x80) {
            ++m_i;
            return lead >= 'A' && lead <= 'Z' ? lead + ('a' - 'A') : lead;
        }
        char32_t cp = 0;
        int len = DecodeUtf8(m_s, m_i, cp);
        if (len == 0) {
            ++m_i;
            return lead;
        }
        m_i += std::size_t(len);
        m_len = EncodeUtf8(FoldCodePoint(cp), m_buf);
        m_pos = 1;
        return m_buf[0];
    }

private:
    std::string_view m_s;
    std::size_t m_i = 0;
    std::uint8_t m_buf[4] = {};
    int m_len = 0, m_pos = 0;
};

} // namespace

int CompareNoCase(std::string_view a, std::string_view b)
{
    FoldedBytes fa(a), fb(b);
    for (;;) {
        int ca = fa.Next(), cb = fb.Next();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca < 0)
            return 0;
    }
}

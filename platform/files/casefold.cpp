#include "platform/files/casefold.h"
#include "platform/files/utf8.h"

#include <algorithm>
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
            int len = utf8::Decode(m_s, m_in, cp);
            if (len == 0) {
                m_buf[0] = (unsigned char)m_s[m_in];
                m_len = 1;
                ++m_in;
            } else {
                m_len = utf8::Encode(FoldCodePoint(cp), m_buf);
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
    // Names are mostly ASCII: fold those bytes directly as long as both are.
    size_t i = 0;
    for (const size_t n = std::min(a.size(), b.size()); i < n; ++i) {
        auto x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 0x80 || y >= 0x80)
            break;
        x = (unsigned char)FoldAscii(char(x));
        y = (unsigned char)FoldAscii(char(y));
        if (x != y)
            return x < y ? -1 : 1;
    }
    FoldedBytes x(a.substr(i)), y(b.substr(i));
    for (;;) {
        int p = x.Next(), q = y.Next();
        if (p != q)
            return p < q ? -1 : 1;
        if (p < 0)
            return 0;
    }
}

} // namespace plat

#include "settings/IniFile.h"

#include "platform/files/files.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Where a section lies in the text. Offsets are byte positions.
struct SectionSpan {
    std::size_t bodyBegin;  // just after the header line's CR LF
    std::size_t bodyEnd;    // start of the next "[" line, or the end of the text
    std::size_t insertAt;   // after the last non-empty line of the body
};

bool EndsWithCrLf(std::string_view text, std::size_t end)
{
    return end >= 2 && text[end - 2] == '\r' && text[end - 1] == '\n';
}

bool HasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool LocateSection(std::string_view text, std::string_view section, SectionSpan& span)
{
    // The first line that reads exactly "[section]": a hit counts only at
    //    the start of a line, so "x[Main]" or "[Main]x" never name "Main".
    std::string header;
    header.reserve(section.size() + 4);
    header.append("[").append(section).append("]").append(kCrLf);
    std::size_t at = text.find(header);
    while (at != std::string_view::npos && at != 0 && !EndsWithCrLf(text, at))
        at = text.find(header, at + 1);
    if (at == std::string_view::npos)
        return false;

    // The body begins after the header line.
    span.bodyBegin = at + header.size();

    // It ends where the next line beginning with "[" begins. Searching from
    //    the header's own CR LF catches a "[" line directly after it.
    std::size_t next = text.find("\r\n[", span.bodyBegin - 2);
    span.bodyEnd = next == std::string_view::npos ? text.size() : next + 2;

    // New entries go before the empty lines that separate this section from
    //    the next one, so the blank line stays between the sections. The last
    //    section inserts at the very end.
    span.insertAt = span.bodyEnd;
    if (next != std::string_view::npos) {
        // An empty line is a CR LF that itself starts a line.
        while (span.insertAt >= span.bodyBegin + 2 && EndsWithCrLf(text, span.insertAt)
               && (span.insertAt - 2 == span.bodyBegin || EndsWithCrLf(text, span.insertAt - 2)))
            span.insertAt -= 2;
    }
    return true;
}

// The first body line that begins with key followed by "=": its start and its
// end (the position just after its CR LF, or the body end for an unterminated
// line).
bool FindEntry(std::string_view text, const SectionSpan& span, std::string_view key,
               std::size_t& lineBegin, std::size_t& lineEnd)
{
    std::size_t pos = span.bodyBegin;
    while (pos < span.bodyEnd) {
        std::size_t crlf = text.find(kCrLf, pos);
        std::size_t contentEnd = (crlf == std::string_view::npos || crlf > span.bodyEnd) ? span.bodyEnd : crlf;
        std::size_t next = contentEnd == span.bodyEnd ? span.bodyEnd : crlf + 2;
        if (contentEnd - pos > key.size() && text.compare(pos, key.size(), key) == 0
            && text[pos + key.size()] == '=') {
            lineBegin = pos;
            lineEnd = next;
            return true;
        }
        pos = next;
    }
    return false;
}

// The "C" locale, for number conversions that must not follow the user's
// decimal comma. Made once and kept for the life of the process; null when
// the C library could not make it.
locale_t CLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// atoi and atof on a value that is not NUL-terminated in the text.
int ParseInt(const std::string& value)
{
    // Digits read the same in every locale: strtol does without one.
    const locale_t c = CLocale();
    long n = c ? strtol_l(value.c_str(), nullptr, 10, c) : std::strtol(value.c_str(), nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

double ParseDouble(const std::string& value)
{
    if (const locale_t c = CLocale())
        return strtod_l(value.c_str(), nullptr, c);
    // Without the locale object, from_chars reads the point whatever the
    // user's locale; it takes neither leading blanks nor a plus sign.
    const char* p = value.c_str();
    const char* end = p + value.size();
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    if (p + 1 < end && *p == '+' && p[1] != '-')
        ++p;
    double d = 0;
    std::from_chars(p, end, d);
    return d;
}

} // namespace

CIniFile::CIniFile(const char* fileName, int mode)
    : m_fileName(fileName ? fileName : "")
{
    if (mode == 0)
        Load();
}

int CIniFile::Load()
{
    // Read the whole file; the old text stays when that fails.
    std::vector<std::uint8_t> bytes;
    if (m_fileName.empty() || !plat::ReadWholeFile(m_fileName, bytes, kMaxFileBytes))
        return INI_FILE_ERROR;

    // The text is the bytes up to the first NUL.
    const char* data = reinterpret_cast<const char*>(bytes.data());
    std::size_t length = bytes.empty() ? 0 : strnlen(data, bytes.size());
    std::string text(data, length);

    // Exactly one CR LF at the end: a last line gets its line end, and
    //    empty lines at the end go.
    std::size_t end = text.size();
    while (EndsWithCrLf(text, end))
        end -= 2;
    text.resize(end);
    text.append(kCrLf);

    m_text = std::move(text);
    return INI_OK;
}

int CIniFile::Save()
{
    if (m_fileName.empty() || !plat::WriteFileAtomic(m_fileName, m_text.data(), m_text.size()))
        return INI_FILE_ERROR;
    return INI_OK;
}

int CIniFile::ReadValue(std::string_view section, std::string_view key, std::string_view& value) const
{
    // A name with a line break cannot stand on one line of the file.
    if (HasLineBreak(section) || HasLineBreak(key))
        return INI_NOT_FOUND;

    // The section.
    SectionSpan span;
    if (!LocateSection(m_text, section, span))
        return INI_NOT_FOUND;

    // The first line of its body for this key.
    std::size_t lineBegin, lineEnd;
    if (!FindEntry(m_text, span, key, lineBegin, lineEnd))
        return INI_NOT_FOUND;

    // The value runs from after the "=" to the line end.
    std::size_t valueBegin = lineBegin + key.size() + 1;
    std::size_t valueEnd = EndsWithCrLf(m_text, lineEnd) ? lineEnd - 2 : lineEnd;
    value = std::string_view(m_text).substr(valueBegin, valueEnd - valueBegin);
    return INI_OK;
}

int CIniFile::WriteValue(std::string_view section, std::string_view key, std::string_view value)
{
    // A line break would split the line, "=" in a key would move the split
    // between key and value, a key beginning with "[" would read as a header,
    // and "]" in a section name would end its header early: each would
    // corrupt the file, so such a write is refused before anything changes.
    if (HasLineBreak(section) || section.find(']') != std::string_view::npos
        || HasLineBreak(key) || key.find('=') != std::string_view::npos
        || (!key.empty() && key.front() == '[') || HasLineBreak(value))
        return INI_BAD_TEXT;

    std::string line;
    line.reserve(key.size() + value.size() + 3);
    line.append(key).append("=").append(value).append(kCrLf);

    // The section, appended after one empty line when it is missing.
    SectionSpan span;
    if (!LocateSection(m_text, section, span)) {
        if (!m_text.empty())
            m_text.append(kCrLf);
        m_text.append("[").append(section).append("]").append(kCrLf);
        m_text.append(line);
        return INI_OK;
    }

    // An existing line for the key is replaced where it stands.
    std::size_t lineBegin, lineEnd;
    if (FindEntry(m_text, span, key, lineBegin, lineEnd)) {
        m_text.replace(lineBegin, lineEnd - lineBegin, line);
        return INI_OK;
    }

    // Otherwise the line goes to the section's insertion point.
    m_text.insert(span.insertAt, line);
    return INI_OK;
}

int CIniFile::GetString(const char* section, const char* key, char* buffer, std::size_t bufferSize) const
{
    if (!section || !key || !buffer || bufferSize == 0)
        return INI_BAD_TEXT;
    std::string_view value;
    int status = ReadValue(section, key, value);
    if (status != INI_OK)
        return status;
    std::size_t n = value.size() < bufferSize - 1 ? value.size() : bufferSize - 1;
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return INI_OK;
}

int CIniFile::GetString(const char* section, const char* key, std::string& out) const
{
    if (!section || !key)
        return INI_BAD_TEXT;
    std::string_view value;
    int status = ReadValue(section, key, value);
    if (status == INI_OK)
        out.assign(value);
    return status;
}

int CIniFile::GetInt(const char* section, const char* key, int& out) const
{
    std::string value;
    int status = GetString(section, key, value);
    if (status == INI_OK)
        out = ParseInt(value);
    return status;
}

int CIniFile::GetDouble(const char* section, const char* key, double& out) const
{
    std::string value;
    int status = GetString(section, key, value);
    if (status == INI_OK)
        out = ParseDouble(value);
    return status;
}

int CIniFile::SetString(const char* section, const char* key, const char* value)
{
    if (!section || !key || !value)
        return INI_BAD_TEXT;
    return WriteValue(section, key, value);
}

int CIniFile::SetInt(const char* section, const char* key, int value)
{
    char text[16];
    auto result = std::to_chars(text, text + sizeof text, value);
    if (!section || !key || result.ec != std::errc())
        return INI_BAD_TEXT;
    return WriteValue(section, key, std::string_view(text, result.ptr - text));
}

int CIniFile::SetDouble(const char* section, const char* key, double value)
{
    // "%f" of the largest double has 309 digits before the point.
    char text[400];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    if (!section || !key || result.ec != std::errc())
        return INI_BAD_TEXT;
    return WriteValue(section, key, std::string_view(text, result.ptr - text));
}

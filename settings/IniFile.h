// CIniFile: one private in-memory copy of the settings file moravel.ini.
//
// The whole file is held as one string and every operation searches and edits
// that raw text, so a save writes back exactly what was read apart from the
// lines that were set: unknown sections, odd lines and the order of entries
// all survive. Lines end with CR LF; a section is a "[name]" line followed by
// "key=value" lines up to the next line that begins with "[".
//
// Operations return a status instead of throwing; callers add up the statuses
// of a group of writes and test the sum. On a non-zero status nothing is
// changed: neither the text nor the caller's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum : int {
    INI_OK = 0,
    INI_NOT_FOUND = 500,   // the section or the key is not in the text
    INI_FILE_ERROR = 501,  // the file could not be read, or could not be written
    // Refused: a section, key or value that would break its line (CR or LF
    // anywhere, "=" in a key or "[" at its start, "]" in a section name), or
    // a null argument or a buffer without room for the terminating NUL.
    INI_BAD_TEXT = 502,
};

class CIniFile {
public:
    // The settings file is a few hundred bytes; anything this large is not
    // one, and reading it whole would only waste memory (10 MB still loads).
    static constexpr std::uint64_t kMaxFileBytes = 64u * 1024 * 1024;

    // Mode 0 loads the file at once and drops the status (call Load again to
    // learn it); any other mode leaves the text empty.
    CIniFile(const char* fileName, int mode);

    // Replaces the text with the file's content: the bytes up to the first
    // NUL, with trailing line ends cut to exactly one CR LF. 0 or 501; on 501
    // the text keeps its previous content.
    int Load();

    // Replaces the file with the text, by way of a temporary file renamed
    // over it, so a failed save (501) leaves the old file whole.
    int Save();

    // Copies the value into buffer, cut to bufferSize - 1 bytes and always
    // NUL-terminated: callers with fixed buffers get a cut value when the
    // stored one is longer. 0, 500 or 502.
    int GetString(const char* section, const char* key, char* buffer, std::size_t bufferSize) const;
    // The whole value, however long. 0, 500 or 502 (null argument).
    int GetString(const char* section, const char* key, std::string& out) const;
    // atoi/atof of the value, independent of the user's locale: the leading
    // numeric part counts and a value that does not begin with a number reads
    // as 0. Integers beyond the range of int read as INT_MIN or INT_MAX.
    // 0, 500 or 502 (null argument).
    int GetInt(const char* section, const char* key, int& out) const;
    int GetDouble(const char* section, const char* key, double& out) const;

    // Change the text in memory only; nothing reaches the disk before Save.
    // A missing section is appended at the end after an empty line; a missing
    // key goes after the last entry line of its section; an existing key's
    // line is replaced where it stands. 0 or 502.
    int SetString(const char* section, const char* key, const char* value);
    int SetInt(const char* section, const char* key, int value);          // "%d"
    int SetDouble(const char* section, const char* key, double value);    // "%f", always with a point

    const std::string& Text() const { return m_text; }

private:
    int ReadValue(std::string_view section, std::string_view key, std::string_view& value) const;
    int WriteValue(std::string_view section, std::string_view key, std::string_view value);

    std::string m_fileName;
    std::string m_text;
};

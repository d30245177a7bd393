// Little helpers for the writers: values in a file's byte order, with the
// first stream error remembered so a writer can test Ok() once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kit {

class FileWriter {
public:
    explicit FileWriter(std::FILE* out) : m_out(out) {}

    bool Ok() const { return m_ok && m_out && !std::ferror(m_out); }

    void Bytes(const void* data, std::size_t n)
    {
        if (m_ok && n && std::fwrite(data, 1, n, m_out) != n)
            m_ok = false;
    }
    void U8(std::uint8_t v) { Bytes(&v, 1); }
    void Le16(std::uint32_t v)
    {
        std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        Bytes(b, 2);
    }
    void Le32(std::uint32_t v)
    {
        std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        Bytes(b, 4);
    }
    void Zeros(std::size_t n)
    {
        static const std::uint8_t zero[64] = {};
        while (n) {
            std::size_t k = n < sizeof zero ? n : sizeof zero;
            Bytes(zero, k);
            n -= k;
        }
    }

private:
    std::FILE* m_out;
    bool m_ok = true;
};

} // namespace kit

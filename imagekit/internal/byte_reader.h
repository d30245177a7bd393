// Bounds-checked reading of untrusted bytes. Every read past the end fails
// and makes the reader fail from then on, so a decoder can read a whole
// header and test Ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kit {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : m_data(data) {}

    bool Ok() const { return m_ok; }
    std::size_t Position() const { return m_pos; }
    std::size_t Size() const { return m_data.size(); }
    std::size_t Remaining() const { return m_data.size() - m_pos; }
    std::span<const std::uint8_t> Data() const { return m_data; }

    bool Seek(std::uint64_t pos)
    {
        if (!m_ok || pos > m_data.size())
            return Fail();
        m_pos = std::size_t(pos);
        return true;
    }
    bool Skip(std::uint64_t n)
    {
        if (!m_ok || n > Remaining())
            return Fail();
        m_pos += std::size_t(n);
        return true;
    }
    bool Bytes(std::uint64_t n, std::span<const std::uint8_t>& out)
    {
        if (!m_ok || n > Remaining())
            return Fail();
        out = m_data.subspan(m_pos, std::size_t(n));
        m_pos += std::size_t(n);
        return true;
    }
    // The bytes from the current position to the end, without moving.
    std::span<const std::uint8_t> Rest() const { return m_data.subspan(m_pos); }

    std::uint8_t U8()
    {
        if (!m_ok || Remaining() < 1) {
            Fail();
            return 0;
        }
        return m_data[m_pos++];
    }
    std::uint16_t Le16() { return std::uint16_t(Take(2, false)); }
    std::uint32_t Le32() { return std::uint32_t(Take(4, false)); }
    std::uint32_t Be32() { return std::uint32_t(Take(4, true)); }
    std::int16_t Le16s() { return std::int16_t(Le16()); }
    std::int32_t Le32s() { return std::int32_t(Le32()); }

private:
    bool Fail()
    {
        m_ok = false;
        return false;
    }
    std::uint64_t Take(unsigned n, bool bigEndian)
    {
        if (!m_ok || Remaining() < n) {
            Fail();
            return 0;
        }
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            std::uint64_t b = m_data[m_pos + i];
            v |= bigEndian ? b << (8 * (n - 1 - i)) : b << (8 * i);
        }
        m_pos += n;
        return v;
    }

    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

} // namespace kit

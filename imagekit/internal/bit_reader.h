// MSB-first bits of a coded stream's headers (AV1 OBUs, HEVC parameter
// sets). Reading past the end yields zeros and makes Ok() false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kit {

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data) : m_data(data) {}

    bool Ok() const { return m_ok; }

    // n bits, the last 32 of them kept.
    std::uint32_t Bits(unsigned n)
    {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (m_bit >= m_data.size() * 8) {
                m_ok = false;
                return 0;
            }
            v = v << 1 | ((m_data[m_bit / 8] >> (7 - m_bit % 8)) & 1u);
            ++m_bit;
        }
        return v;
    }

    // Exp-Golomb: leading zeros, a one, then that many bits (AV1's uvlc,
    // HEVC's ue(v)); more than 31 zeros is damage.
    std::uint32_t Uvlc()
    {
        unsigned zeros = 0;
        while (m_ok && Bits(1) == 0) {
            if (++zeros > 31) {
                m_ok = false;
                return 0;
            }
        }
        const std::uint32_t rest = Bits(zeros);
        return zeros == 0 ? 0 : std::uint32_t((std::uint64_t(1) << zeros) - 1 + rest);
    }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_bit = 0;
    bool m_ok = true;
};

} // namespace kit

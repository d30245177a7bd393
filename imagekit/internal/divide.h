// Division of many numerators by one divisor, as a multiply and a shift.
#pragma once

#include <cstdint>

namespace kit {

// Gives n / d exactly for every 32-bit n and d >= 1: with M = ceil(2^64 / d),
// n / d is the top 64 bits of M * n (Lemire, Kaser and Kurz, "Faster
// remainder by direct computation", 2019). A multiply costs a few cycles
// where a division by a divisor known only at run time costs tens.
class ExactDivider {
public:
    explicit ExactDivider(std::uint32_t d) : m_one(d <= 1), m_m(d <= 1 ? 0 : UINT64_C(0xFFFFFFFFFFFFFFFF) / d + 1) {}

    std::uint32_t operator()(std::uint32_t n) const
    {
        return m_one ? n : std::uint32_t((static_cast<unsigned __int128>(m_m) * n) >> 64);
    }

private:
    bool m_one;
    std::uint64_t m_m;
};

} // namespace kit

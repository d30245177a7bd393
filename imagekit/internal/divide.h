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

    // The top 64 bits of the 96-bit product, from two 32 x 32-bit products
    // (M's halves times n), a form that vectorizes: M's high half is below
    // 2^32 for d >= 2, so nothing overflows.
    std::uint32_t operator()(std::uint32_t n) const
    {
        if (m_one)
            return n;
        const std::uint64_t low = std::uint64_t(std::uint32_t(m_m)) * n;
        const std::uint64_t high = std::uint64_t(std::uint32_t(m_m >> 32)) * n;
        return std::uint32_t((high + (low >> 32)) >> 32);
    }

private:
    bool m_one;
    std::uint64_t m_m;
};

} // namespace kit

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/files/casefold.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CaseFolding, NamesCompareWithLetterCaseIgnored)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"Photos", "pHOTOS", 0},
        {"\xC3\x84rger.JPG", "\xC3\xA4rger.jpg", 0},                    // Ärger / ärger
        {"\xC3\x89""COLE", "\xC3\xA9""cole", 0},                        // ÉCOLE / école
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1", 0},   // Greek
        {"\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80", 0},      // МИР / мир
        {"\xC9", "\xE9", -1},               // Latin-1 bytes are no UTF-8: compared as they are
        {"\xE9", "e", 1},
        {"a", "B", -1},
        {"B", "a", 1},
        {"ab", "ABC", -1},
        {"", "", 0},
        {"_", "a", -1},                     // '_' sorts before letters, as in byte order of folded names
        {"\xC3", "\xC3\x84", -1},           // a cut sequence is a byte of its own
        {"\xED\xA0\x80", "\xED\xA0\x80", 0},   // an encoded surrogate is not UTF-8, but equal to itself
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(plat::CompareNoCase(c.a, c.b)), c.order) << c.a << " / " << c.b;
        EXPECT_EQ(Sign(plat::CompareNoCase(c.b, c.a)), -c.order) << c.b << " / " << c.a;
        EXPECT_EQ(plat::EqualNoCase(c.a, c.b), c.order == 0);
    }
    EXPECT_EQ(plat::FoldAscii(std::string_view("JPG.\xC3\x84")), "jpg.\xC3\x84");
}

// Any bytes at all: the order is a consistent one to sort by.
TEST(CaseFolding, ArbitraryBytesGiveAConsistentOrder)
{
    std::mt19937 rng(7);
    const char pool[] = {'a', 'A', 'z', '\xC3', '\x84', '\xA4', '\xE9', '\xCE', '\xA3', '\x80', '\xFF', '.'};
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        std::string s(rng() % 5, ' ');
        for (char& c : s)
            c = pool[rng() % sizeof pool];
        names.push_back(s);
    }
    auto less = [](const std::string& a, const std::string& b) { return plat::CompareNoCase(a, b) < 0; };
    std::sort(names.begin(), names.end(), less);
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        EXPECT_LE(plat::CompareNoCase(names[i], names[i + 1]), 0);
        EXPECT_EQ(Sign(plat::CompareNoCase(names[i], names[i + 1])),
                  -Sign(plat::CompareNoCase(names[i + 1], names[i])));
    }
    // Sorted, any name compares no greater than every later one.
    for (size_t i = 0; i < names.size(); i += 37)
        for (size_t j = i; j < names.size(); j += 11)
            EXPECT_LE(plat::CompareNoCase(names[i], names[j]), 0) << i << " " << j;
}

} // namespace

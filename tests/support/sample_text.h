// Test data that compresses like the hotel's own text: runs of words with a varying number,
// repeatable for a given seed.
#pragma once

#include <cstddef>
#include <random>
#include <string>

inline std::string CompressibleText(size_t Size, unsigned Seed = 3) {
    std::string S;
    std::mt19937 Random(Seed);
    while (S.size() < Size) S += "room " + std::to_string(Random() % 500) + " night; ";
    S.resize(Size);
    return S;
}

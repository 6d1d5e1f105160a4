// sobol_generator.cpp: the Sobol generator with the POLY and VINIT tables of ACM
// Algorithm 659 (Bratley and Fox, 1988) for 40 dimensions.
#include "sampling/sobol_generator.h"

#include <algorithm>

namespace vsdk {

namespace {

// The primitive polynomials, their bits from the leading term down to the constant term.
constexpr uint32_t kPoly[SobolGenerator::kMaxDimensions] = {
    1,   3,   7,   11,  13,  19,  25,  37,  59,  47,  61,  55,  41,  67,
    97,  91,  109, 103, 115, 131, 193, 137, 145, 143, 241, 157, 185, 167,
    229, 171, 213, 191, 253, 203, 211, 239, 247, 285, 369, 299};

// Row k holds the initial value m(k + 1) of every dimension, 0 beyond its degree.
constexpr uint32_t kVinit[8][SobolGenerator::kMaxDimensions] = {
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
     1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 1, 3, 1, 3, 1, 3, 3, 1, 3, 1, 3, 1, 3, 1, 1, 3, 1, 3,
     1, 3, 1, 3, 3, 1, 3, 1, 3, 1, 3, 1, 1, 3, 1, 3, 1, 3, 1, 3},
    {0, 0, 0, 7, 5, 1, 3, 3, 7, 5, 5, 7, 7, 1, 3, 3, 7, 5, 1, 1,
     5, 3, 3, 1, 7, 5, 1, 3, 3, 7, 5, 1, 1, 5, 7, 7, 5, 1, 3, 3},
    {0, 0, 0,  0, 0, 1,  7, 9, 13, 11, 1, 3,  7, 9,  5,  13, 13, 11, 3, 15,
     5, 3, 15, 7, 9, 13, 9, 1, 11, 7,  5, 15, 1, 15, 11, 5,  3,  1,  7, 9},
    {0, 0,  0,  0, 0,  0,  0, 9,  3,  27, 15, 29, 21, 23, 19, 11, 25, 7, 13, 17,
     1, 25, 29, 3, 31, 11, 5, 23, 27, 19, 21, 5,  1,  17, 13, 7,  15, 9, 31, 9},
    {0,  0,  0,  0,  0,  0, 0,  0,  0,  0,  0, 0,  0,  37, 33, 7,  5,  11, 39, 63,
     27, 17, 15, 23, 29, 3, 21, 13, 31, 25, 9, 49, 33, 19, 29, 11, 19, 27, 15, 25},
    {0,  0,   0,  0,  0,  0,  0,   0,  0,  0,   0, 0,  0,  0,  0, 0,   0,  0,  0,  13,
     33, 115, 41, 79, 17, 29, 119, 75, 73, 105, 7, 59, 65, 21, 3, 113, 61, 89, 45, 107},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 23, 39},
};

// Counts how many shifts empty the word, which is the position of its highest set bit: 11 (binary
// 1011) becomes 5, 2, 1, 0 and gives 3. An argument of 1 gives 0.
uint32_t Degree(uint32_t poly) {
    uint32_t degree = 0;
    while (poly >>= 1)
        ++degree;
    return degree;
}

}  // namespace

// Must succeed before StartSample has coordinates to queue. Calling it again rebuilds the table
// and restarts the sequence. When it refuses 0 dimensions, m_dimensions is already 0 but the old
// counter stays.
bool SobolGenerator::Setup(uint32_t dimensions) {
    m_dimensions = std::min(dimensions, kMaxDimensions);
    if (m_dimensions == 0) return false;
    // Dimension 0 has no recurrence. Its ones become single bits after scaling, so it yields 0.5,
    // 0.75, 0.25 and so on.
    for (uint32_t k = 0; k < kBits; ++k)
        m_directions[k][0] = 1;
    for (uint32_t j = 1; j < m_dimensions; ++j) {
        const uint32_t s = Degree(kPoly[j]);
        for (uint32_t k = 0; k < s; ++k)
            m_directions[k][j] = kVinit[k][j];
        // Each further number combines the s numbers before it, as the polynomial's bits select.
        // For j = 2, polynomial 7 and s = 2, the entry at k = 2 is 1 ^ (1 << 1) ^ (1 << 2) = 7.
        for (uint32_t k = s; k < kBits; ++k) {
            uint32_t v = m_directions[k - s][j];
            for (uint32_t m = 1; m <= s; ++m) {
                if ((kPoly[j] >> (s - m)) & 1u) v ^= m_directions[k - m][j] << m;
            }
            m_directions[k][j] = v;
        }
    }
    // Scaling has to wait until the recurrence is done, because that works on unshifted numbers.
    // The last row would shift by 0, so the loop stops before it.
    for (uint32_t k = 0; k + 1 < kBits; ++k) {
        for (uint32_t j = 0; j < m_dimensions; ++j)
            m_directions[k][j] <<= (30 - k);
    }
    m_counter = 0;
    std::fill(std::begin(m_last), std::end(m_last), 0u);
    return true;
}

bool SobolGenerator::StartSample() {
    Deque<float>& queue = GetQueue();
    queue.Clear();
    // c is one more than the number of trailing one bits in the counter: 0, 1, 2, 3 give 1, 2, 1,
    // 3. It selects the single direction row to XOR into the previous point.
    uint32_t c = 1;
    for (uint32_t n = m_counter; n & 1u; n >>= 1)
        ++c;
    // At counter 2^31 − 1 there are 31 trailing ones and c is 32, past the table. The counter does
    // not advance, so later calls refuse too until Setup runs.
    if (c > kBits) return false;
    for (uint32_t j = 0; j < m_dimensions; ++j) {
        m_last[j] ^= m_directions[c - 1][j] & 0x7FFFFFFFu;
        // The factor is 2^-31. The product is exact in double, but the cast to float can round the
        // largest words up to 1.
        queue.PushBack(static_cast<float>(static_cast<double>(m_last[j]) * 4.656612873077393e-10));
    }
    ++m_counter;
    return true;
}

int SobolGenerator::GetKind() const {
    return kKind;
}

}  // namespace vsdk

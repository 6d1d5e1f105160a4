// noise.cpp: the gradient table, the lattice hash and the octave sum.
// Hash values 12 and 13 take (x, y): the pattern differs from the published rows there.
#include "textures/noise.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "interaction/hit_record.h"

namespace vsdk {

namespace {

// Builds smooth pseudo-random values in space and sums them over octaves. GradientNoise splits
// each coordinate into a lattice cell and a fraction through Cell, hashes the eight corners with
// the doubled permutation table and blends their Gradient values with Fade weights. FractalNoise
// calls it once per octave at rising frequency. The two limit functions give a reduced octave
// count, possibly fractional or negative, in the form FractalNoise accepts. The tables are
// constants and no state is kept between calls.
constexpr std::array<int32_t, 256> kPermutation = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103,
    30,  69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,
    197, 62,  94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174,
    20,  125, 136, 171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231,
    83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143,
    54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169, 200, 196,
    135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124,
    123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,
    182, 189, 28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101,
    155, 167, 43,  172, 9,   129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185,
    112, 104, 218, 246, 97,  228, 251, 34,  242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,
    51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,  181, 199, 106, 157, 184, 84,  204, 176,
    115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114, 67,  29,  24,  72,  243,
    141, 128, 195, 78,  66,  215, 61,  156, 180,
};

/// The permutation twice in a row, so that hashed sums up to 511 need no wrap.
constexpr std::array<int32_t, 512> MakeNoisePermutation() {
    std::array<int32_t, 512> table{};
    for (size_t i = 0; i < 512; ++i)
        table[i] = kPermutation[i & 255];
    return table;
}
constexpr std::array<int32_t, 512> kNoisePermutation = MakeNoisePermutation();

/// Beyond this magnitude every float is a whole number, so a coordinate has no fraction.
constexpr float kLargestFractional = 16777216.0f;
constexpr float kInverseLn2 = 1.44269504f;
// A factor of exactly 2 would map every lattice point of one octave, where the noise is 0, onto a
// lattice point of the next.
constexpr float kOctaveFrequencyFactor = 1.99f;
constexpr float kFadeStart = 0.3f;
constexpr float kFadeWidth = 0.39999998f;

/// The lattice cell of a (truncated toward zero, one lower when negative) and the fraction
/// within it. Non-finite and huge coordinates are lattice points, which is what they are
/// in float for the huge ones; NaN reads as 0.
int32_t Cell(float a, float& fraction) {
    // The negated test catches NaN too, and it keeps the cast below within the range of int32_t.
    if (!(std::fabs(a) < kLargestFractional)) {
        fraction = 0.0f;
        return 0;
    }
    int32_t cell = static_cast<int32_t>(a);
    // -1.25 truncates to -1 and becomes cell -2 with fraction 0.75. A whole -2 becomes cell -3
    // with fraction 1, which still names the same lattice point.
    if (a < 0.0f) cell -= 1;
    fraction = a - static_cast<float>(cell);
    return cell;
}

// Maps 0, 0.5 and 1 to themselves with zero slope and curvature at both ends, so neighbouring
// cells join without a crease.
float Fade(float t) {
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

float Lerp(float t, float a, float b) {
    return (1.0f - t) * a + t * b;
}

// The low four bits choose two coordinates and their signs: h = 6 gives x - z, and h = 13 gives y
// - x.
float Gradient(int32_t hash, float x, float y, float z) {
    const int32_t h = hash & 15;
    const bool xy = h == 12 || h == 13;
    const float u = h < 8 || xy ? x : y;
    const float v = h < 4 || xy ? y : z;
    return ((h & 1) != 0 ? -u : u) + ((h & 2) != 0 ? -v : v);
}

}  // namespace

float GradientNoise(float x, float y, float z) {
    float fx, fy, fz;
    // The mask repeats the pattern every 256 cells and turns cell -1 into 255, so negative cells
    // index the table correctly.
    const int32_t X = Cell(x, fx) & 255;
    const int32_t Y = Cell(y, fy) & 255;
    const int32_t Z = Cell(z, fz) & 255;
    const auto& P = kNoisePermutation;
    // A sum is at most 255 + 255 = 510, and the + 1 for the far corner reaches 511, the last entry
    // of the doubled table.
    const int32_t A = P[X] + Y, AA = P[A] + Z, AB = P[A + 1] + Z;
    const int32_t B = P[X + 1] + Y, BA = P[B] + Z, BB = P[B + 1] + Z;
    const float u = Fade(fx), v = Fade(fy), w = Fade(fz);
    return Lerp(
        w,
        Lerp(v, Lerp(u, Gradient(P[AA], fx, fy, fz), Gradient(P[BA], fx - 1, fy, fz)),
             Lerp(u, Gradient(P[AB], fx, fy - 1, fz), Gradient(P[BB], fx - 1, fy - 1, fz))),
        Lerp(v,
             Lerp(u, Gradient(P[AA + 1], fx, fy, fz - 1), Gradient(P[BA + 1], fx - 1, fy, fz - 1)),
             Lerp(u, Gradient(P[AB + 1], fx, fy - 1, fz - 1),
                  Gradient(P[BB + 1], fx - 1, fy - 1, fz - 1))));
}

float FractalNoise(const Point3D& point, float omega, float octaves, float frequency,
                   bool absolute) {
    if (!(octaves > 0.0f)) return 0.0f;
    // Casting a float beyond the range of uint32_t is undefined, so huge counts saturate.
    const uint32_t whole = octaves < 4294967295.0f ? static_cast<uint32_t>(octaves) : UINT32_MAX;
    float sum = 0.0f, amplitude = 1.0f, f = frequency;
    for (uint32_t i = 0; i < whole; ++i) {
        float v = GradientNoise(f * point.x, f * point.y, f * point.z);
        if (absolute) v = std::fabs(v);
        sum += amplitude * v;
        f *= kOctaveFrequencyFactor;
        amplitude *= omega;
    }
    // The last octave fades in over fractions 0.3 to 0.7: 2.5 octaves give t = 0.5 and s = 0.5, so
    // half of the third octave is added.
    const float t =
        std::clamp((octaves - static_cast<float>(whole) - kFadeStart) / kFadeWidth, 0.0f, 1.0f);
    const float s = t * t * (3.0f - 2.0f * t);
    if (!(s > 0.0f)) return sum;
    float v = GradientNoise(f * point.x, f * point.y, f * point.z);
    if (absolute) v = std::fabs(v);
    return sum + s * amplitude * v;
}

float OctaveLimit(const HitRecord& hit, float k, float count) {
    if (!hit.differentialsValid) return count;
    const float m =
        std::max(LengthSquared(hit.differentials[0]), LengthSquared(hit.differentials[1]));
    return FootprintOctaveLimit(m, k, count);
}

float FootprintOctaveLimit(float squaredSize, float k, float count) {
    // With k = -0.5 a squared size of 1/16 gives 3 octaves and a size of 4 gives 0, which
    // FractalNoise turns into 0. For a negative k, a size of 0 gives an infinite limit, and count
    // is kept.
    const float limit = 1.0f + k * (std::log(squaredSize) * kInverseLn2);
    return limit < count ? limit : count;
}

}  // namespace vsdk

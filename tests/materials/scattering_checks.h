// scattering_checks.h: generators, colour cells and statistical checks of the scattering tests.
// The chi-square test bins Sample's directions over the sphere against GetPDF integrated per bin.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/mersenne_twister.h"
#include "interaction/hit_record.h"
#include "materials/bsdf.h"
#include "sampling/random_generator.h"
#include "textures/constant_texture.h"

namespace vsdk::test_support {

/// A generator of its own (not the process-wide one), so that a test owns its sequence.
class TwisterGenerator final : public RandomGenerator {
  public:
    explicit TwisterGenerator(uint32_t seed) { m_twister.Seed(seed); }
    float NextFloat() override {
        float value;
        if (PopQueued(value)) return value;
        // [0, 1): the samplers' draws never reach 1.
        return static_cast<float>(m_twister.NextWord() >> 8) * (1.0f / 16777216.0f);
    }

  private:
    MersenneTwister m_twister;
};

/// Hands out a fixed list of numbers, then repeats the last one; queued values come first.
class ScriptedGenerator final : public RandomGenerator {
  public:
    explicit ScriptedGenerator(std::vector<float> values) : m_values(std::move(values)) {}
    float NextFloat() override {
        float value;
        if (PopQueued(value)) return value;
        const float next = m_values[std::min(m_next, m_values.size() - 1)];
        ++m_next;
        return next;
    }
    size_t Draws() const { return m_next; }

  private:
    std::vector<float> m_values;
    size_t m_next = 0;
};

/// A constant colour that a test binds into a scattering cell; it must outlive the cell.
struct ColorCell {
    explicit ColorCell(const RGB& color) : evaluator(color) {}
    Handle<TextureEvaluator> Bind() { return Handle<TextureEvaluator>::Borrow(&evaluator); }
    ConstantEvaluator evaluator;
};

inline RGB Grey(float value) {
    return {value, value, value};
}

/// The unit direction at angle degrees from +z in the x-z plane.
inline Point3D AtAngle(float degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    return {static_cast<float>(std::sin(radians)), 0.0f, static_cast<float>(std::cos(radians))};
}

/// The sphere split into thetaBins × phiBins cells of equal angle steps.
struct SphereGrid {
    static constexpr int kThetaBins = 80;
    static constexpr int kPhiBins = 160;
    /// Sub-points per cell side of the integrations.
    static constexpr int kSubdivisions = 6;

    static int Cell(const Point3D& d) {
        const double length = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
        const double theta = std::acos(std::clamp(d.z / length, -1.0, 1.0));
        double phi = std::atan2(double(d.y), double(d.x));
        if (phi < 0) phi += 2 * std::numbers::pi;
        const int t = std::min(kThetaBins - 1, int(theta / std::numbers::pi * kThetaBins));
        const int p = std::min(kPhiBins - 1, int(phi / (2 * std::numbers::pi) * kPhiBins));
        return t * kPhiBins + p;
    }

    /// f integrated over each cell by the midpoint rule on kSubdivisions² sub-cells.
    template <class F>
    static std::vector<double> Integrate(F f) {
        std::vector<double> cells(kThetaBins * kPhiBins, 0.0);
        const double dTheta = std::numbers::pi / (kThetaBins * kSubdivisions);
        const double dPhi = 2 * std::numbers::pi / (kPhiBins * kSubdivisions);
        for (int t = 0; t < kThetaBins * kSubdivisions; ++t) {
            const double theta = (t + 0.5) * dTheta;
            const double area = std::sin(theta) * dTheta * dPhi;
            for (int p = 0; p < kPhiBins * kSubdivisions; ++p) {
                const double phi = (p + 0.5) * dPhi;
                const Point3D d{float(std::sin(theta) * std::cos(phi)),
                                float(std::sin(theta) * std::sin(phi)), float(std::cos(theta))};
                cells[(t / kSubdivisions) * kPhiBins + p / kSubdivisions] += f(d) * area;
            }
        }
        return cells;
    }
};

/// The upper tail of the chi-square distribution (Wilson–Hilferty), good for many degrees
/// of freedom.
inline double ChiSquareTail(double statistic, double dof) {
    const double z = (std::cbrt(statistic / dof) - (1 - 2 / (9 * dof))) / std::sqrt(2 / (9 * dof));
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}

/// Draws count samples of bsdf at wo and tests their directions against GetPDF; failed draws
/// form one cell whose expected count is what the density leaves over. significance is the
/// per-case level (already corrected for the number of cases).
inline void ExpectSamplesFollowPdf(const BSDF& bsdf, const Point3D& wo,
                                   const ScatteringSample& settings, double significance,
                                   int count = 1000000, uint32_t seed = 7) {
    HitRecord hit;
    std::vector<double> expected = SphereGrid::Integrate(
        [&](const Point3D& wi) { return double(bsdf.GetPDF(wo, hit, settings, wi, false)); });
    std::vector<double> observed(expected.size(), 0.0);
    double failures = 0;
    TwisterGenerator generator(seed);
    for (int i = 0; i < count; ++i) {
        ScatteringSample sample = settings;
        sample.random = &generator;
        Point3D direction;
        RGB weight;
        if (bsdf.Sample(wo, hit, sample, direction, weight)) {
            observed[SphereGrid::Cell(direction)] += 1;
        } else {
            failures += 1;
        }
    }
    double total = 0;
    for (double& e : expected) {
        e *= count;
        total += e;
    }
    // Cells expecting fewer than five draws are pooled; failures are one more cell.
    double statistic = 0, pooledExpected = 0, pooledObserved = 0;
    int cells = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] < 5) {
            pooledExpected += expected[i];
            pooledObserved += observed[i];
        } else {
            statistic += (observed[i] - expected[i]) * (observed[i] - expected[i]) / expected[i];
            ++cells;
        }
    }
    const double failureExpected = std::max(0.0, count - total);
    for (auto [o, e] : {std::pair{pooledObserved, pooledExpected}, {failures, failureExpected}}) {
        if (e >= 5) {
            statistic += (o - e) * (o - e) / e;
            ++cells;
        } else {
            EXPECT_LT(std::fabs(o - e), 5 + 5 * std::sqrt(e + 1)) << "a sparse cell is far off";
        }
    }
    ASSERT_GT(cells, 1);
    const double p = ChiSquareTail(statistic, cells - 1);
    EXPECT_GT(p, significance) << "chi-square " << statistic << " over " << cells - 1
                               << " degrees of freedom, failures " << failures << " expected "
                               << failureExpected;
}

/// ∫ Evaluate(wo, wi) dωi over the sphere: the albedo that the mean sample weight estimates.
inline RGB QuadratureAlbedo(const BSDF& bsdf, const Point3D& wo, int32_t mask) {
    HitRecord hit;
    double sum[3] = {0, 0, 0};
    for (int channel = 0; channel < 3; ++channel) {
        std::vector<double> cells = SphereGrid::Integrate([&](const Point3D& wi) {
            RGB value;
            return bsdf.Evaluate(wo, hit, wi, value, mask) != 0 ? double(value[channel]) : 0.0;
        });
        for (double c : cells)
            sum[channel] += c;
    }
    return {float(sum[0]), float(sum[1]), float(sum[2])};
}

/// The mean and standard error of the sample weights' luminance (failed draws count as 0).
struct WeightMean {
    RGB mean;
    double standardError = 0;
};

inline WeightMean MeanSampleWeight(const BSDF& bsdf, const Point3D& wo,
                                   const ScatteringSample& settings, int count = 1000000,
                                   uint32_t seed = 11) {
    HitRecord hit;
    TwisterGenerator generator(seed);
    double sum[3] = {0, 0, 0};
    double sumSquares = 0;
    for (int i = 0; i < count; ++i) {
        ScatteringSample sample = settings;
        sample.random = &generator;
        Point3D direction;
        RGB weight;
        if (!bsdf.Sample(wo, hit, sample, direction, weight)) continue;
        for (int c = 0; c < 3; ++c)
            sum[c] += weight[c];
        const double y = Luminance(weight);
        sumSquares += y * y;
    }
    WeightMean result;
    result.mean = {float(sum[0] / count), float(sum[1] / count), float(sum[2] / count)};
    const double meanY = Luminance(result.mean);
    result.standardError = std::sqrt(std::max(0.0, sumSquares / count - meanY * meanY) / count);
    return result;
}

}  // namespace vsdk::test_support

// test_count_parameters.cpp: counts (samples, rays, photons, depths, iterations) refuse
// numbers below their least and keep the value they had; the bound sits in the table row,
// so bound and unbound rows alike are refused before the module reads the value.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "cameras/pinhole_camera.h"
#include "irradiance_estimators/density_estimation.h"
#include "irradiance_estimators/diffuse_interreflection.h"
#include "irradiance_estimators/photon_mapping.h"
#include "module/parameter_table.h"
#include "path_space/bidirectional_path_tracer.h"
#include "path_space/metropolis_light_transport.h"
#include "ray_tracers/depth_ray_tracer.h"
#include "ray_tracers/standard_ray_tracer.h"

namespace vsdk {
namespace {

/// A module with one bound and one unbound count, the unbound one stored by the module.
class Counter final : public TabledModule<Module> {
  public:
    int32_t bound = 5;
    int32_t unbound = 6;
    int32_t unboundSets = 0;

  protected:
    const ParameterTable& GetParameterTable() const override {
        using enum ParameterRule;
        static constexpr ParameterSpec kSpecs[] = {
            AtLeast({"Bound",
                     ParameterType::kInteger,
                     nullptr,
                     {},
                     {},
                     true,
                     BindMember<kInteger, &Counter::bound>},
                    0),
            AtLeast({"Unbound", ParameterType::kInteger, nullptr}, -1),
            {"Free", ParameterType::kInteger, nullptr},
        };
        static constexpr ParameterTable kTable(kSpecs);
        return kTable;
    }
    bool SetUnboundParameter(const String& name, const ParameterValue& value,
                             ModuleGroup*) override {
        if (name.Equals("Unbound")) {
            ++unboundSets;
            unbound = value.GetInteger();
            return true;
        }
        return name.Equals("Free");
    }
};

TEST(CountParameters, RowsRefuseNumbersBelowTheirLeastOfEveryNumericType) {
    struct Case {
        const char* name;
        ParameterValue value;
        bool accepted;
    };
    const Case cases[] = {
        {"Bound", ParameterValue::Integer(0), true},
        {"Bound", ParameterValue::Integer(-1), false},
        {"Bound", ParameterValue::Integer(INT32_MIN), false},
        {"Bound", ParameterValue::Real(-3.0f), false},
        {"Bound", ParameterValue::Real(-0.5f), true},  // read as the count reads it: 0
        {"Bound", ParameterValue::Boolean(false), true},
        {"Unbound", ParameterValue::Integer(-1), true},
        {"Unbound", ParameterValue::Integer(-2), false},
        {"Free", ParameterValue::Integer(-7), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " " << c.value.GetReal());
        Counter module;
        EXPECT_EQ(module.SetParameter(c.name, c.value, nullptr), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(module.bound, 5);
            EXPECT_EQ(module.unbound, 6);
            EXPECT_EQ(module.unboundSets, 0);
        }
    }
}

struct ModuleCase {
    const char* module;
    std::unique_ptr<Module> (*make)();
};

template <class T>
std::unique_ptr<Module> Make() {
    return std::make_unique<T>();
}

// Every count of the modules that render, gather or shoot; a name a module lacks is skipped.
// "Max Iterations" and "Irradiance Precomputation" take -1 as a value of their own, "Seed
// Paths" -1 for the automatic count; the photon counts refuse by themselves and are here too.
constexpr const char* kCounts[] = {
    "Lens Samples",
    "Max Ray Tracing Depth",
    "Max Scatter Bounces",
    "Max Dirac Bounces",
    "Irradiance Precomputation",
    "Max Iterations",
    "./Sampling Criteria/Diffuse Samples",
    "./Sampling Criteria/Specular Samples",
    "Max Recursion Depth",
    "Final Gathering Rays",
    "Max Photon Tracing Depth",
    "Samples per Light",
    "Global Photon Count",
    "Caustic Count",
    "./Final Gathering/Caustic Count",
    "Seed Paths",
    "Max Consecutive Rejections",
};

bool TakesMinusOne(const char* name) {
    const String text(name);
    return text.Equals("Max Iterations") || text.Equals("Irradiance Precomputation") ||
           text.Equals("Seed Paths");
}

TEST(CountParameters, NegativeCountsAreRefusedAndTheOldValueKept) {
    const ModuleCase modules[] = {
        {"Pinhole Camera", &Make<PinholeCamera>},
        {"Standard Ray Tracer", &Make<StandardRayTracer>},
        {"Depth Ray Tracer", &Make<DepthRayTracer>},
        {"Diffuse Interreflection", &Make<DiffuseInterreflection>},
        {"Density Estimation", &Make<DensityEstimation>},
        {"Photon Mapping", &Make<PhotonMapping>},
        {"Metropolis Light Transport", &Make<MetropolisLightTransport>},
        {"Bidirectional Path Tracer", &Make<BidirectionalPathTracer>},
    };
    uint32_t checked = 0;
    for (const ModuleCase& m : modules) {
        const std::unique_ptr<Module> module = m.make();
        for (const char* name : kCounts) {
            ParameterValue before;
            if (!module->GetParameter(name, before, nullptr)) continue;
            SCOPED_TRACE(::testing::Message() << m.module << ": " << name);
            ++checked;
            ASSERT_TRUE(module->SetParameter(name, ParameterValue::Integer(7), nullptr));
            const int32_t refused = TakesMinusOne(name) ? -2 : -1;
            EXPECT_FALSE(module->SetParameter(name, ParameterValue::Integer(refused), nullptr));
            EXPECT_FALSE(module->SetParameter(name, ParameterValue::Integer(INT32_MIN), nullptr));
            ParameterValue after;
            ASSERT_TRUE(module->GetParameter(name, after, nullptr));
            EXPECT_EQ(after.GetInteger(), 7);
            EXPECT_TRUE(module->SetParameter(name, ParameterValue::Integer(0), nullptr));
            if (TakesMinusOne(name)) {
                EXPECT_TRUE(module->SetParameter(name, ParameterValue::Integer(-1), nullptr));
            }
        }
    }
    // Each module above holds some of the counts: a renamed one must not slip by unseen.
    EXPECT_GE(checked, 28u);
}

}  // namespace
}  // namespace vsdk

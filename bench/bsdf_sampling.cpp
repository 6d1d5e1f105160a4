// bsdf_sampling.cpp: samples per second of Sample and Evaluate for six materials, 1 and 8
// threads, and the 8-thread over 1-thread ratio of each. Each thread owns its generator and
// record, as render threads do; the materials are shared.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "interaction/hit_record.h"
#include "materials/ashikhmin_material.h"
#include "materials/diffuse_material.h"
#include "materials/lafortune_material.h"
#include "materials/phong_material.h"
#include "materials/ward_material.h"
#include "materials/whitted_material.h"
#include "module/module_template.h"
#include "sampling/random_generator.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

/// A small per-thread generator (xorshift), so that threads never share a lock.
class BenchGenerator final : public RandomGenerator {
  public:
    // Setting the low bit keeps the state nonzero. Xorshift maps zero to zero, so a zero state
    // would return 0 forever.
    explicit BenchGenerator(uint64_t seed) : m_state(seed | 1) {}
    float NextFloat() override {
        float value;
        // A queued value is handed out first and leaves the xorshift state as it was.
        if (PopQueued(value)) return value;
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        // The shift keeps the top 24 of 64 bits, and the factor is 2^-24. A float holds 24
        // significant bits exactly, so the largest result is 16777215/16777216 and rounding never
        // yields 1.0.
        return static_cast<float>(m_state >> 40) * (1.0f / 16777216.0f);
    }

  private:
    uint64_t m_state;
};

Handle<Module> Constant(const RGB& color) {
    auto* texture = static_cast<ConstantTexture*>(ModuleTemplate::NewObjectOf<ConstantTexture>());
    texture->SetColor(color);
    return Handle<Module>(texture);
}

/// The materials, set up once before any thread runs and only read afterwards.
struct Materials {
    Materials() {
        diffuse.SetChildByName("./Reflectance/", Constant({0.5f, 0.5f, 0.5f}), 17);
        phong.SetChildByName("./Reflectance/", Constant({0.4f, 0.4f, 0.4f}), 17);
        ParameterValue cell;
        // Phong's diffuse colour is set through the cell: its list pointer is taken as the address
        // of a texture handle, and the assignment writes through it. The handle borrows a member
        // of this struct, so phongDiffuse has to stay alive while phong is in use.
        phong.GetParameter("./Diffuse/@Base", cell, nullptr);
        *static_cast<Handle<TextureEvaluator>*>(cell.GetList()) =
            Handle<TextureEvaluator>::Borrow(&phongDiffuse);
        phong.SetParameter("Shininess", ParameterValue::Real(40), nullptr);
        for (const char* channel : {"./Diffuse/", "./Specular/", "./Reflection/"})
            whitted.SetChildByName(channel, Constant({0.2f, 0.2f, 0.2f}), 17);
        whitted.SetParameter("Specular Sampling", ParameterValue::Boolean(true), nullptr);
        whitted.SetParameter("Shininess", ParameterValue::Real(40), nullptr);
        ward.SetChildByName("./Diffuse/", Constant({0.2f, 0.2f, 0.2f}), 17);
        ward.SetChildByName("./Specular/", Constant({0.4f, 0.4f, 0.4f}), 17);
        // The two roughnesses differ, which makes the highlight anisotropic and gives the rotation
        // something to act on. The two Ashikhmin shininess values below differ for the same
        // reason.
        ward.SetParameter("Roughness X", ParameterValue::Real(0.8f), nullptr);
        ward.SetParameter("Roughness Y", ParameterValue::Real(0.4f), nullptr);
        ward.SetParameter("Rotation", ParameterValue::Real(30), nullptr);
        ward.SetParameter("Specular Sampling", ParameterValue::Boolean(true), nullptr);
        ashikhmin.SetChildByName("./Diffuse/", Constant({0.2f, 0.2f, 0.2f}), 17);
        ashikhmin.SetChildByName("./Specular/", Constant({0.4f, 0.4f, 0.4f}), 17);
        ashikhmin.SetParameter("Shininess X", ParameterValue::Real(200), nullptr);
        ashikhmin.SetParameter("Shininess Y", ParameterValue::Real(50), nullptr);
        ashikhmin.SetParameter("Rotation", ParameterValue::Real(30), nullptr);
        ashikhmin.SetParameter("Specular Sampling", ParameterValue::Boolean(true), nullptr);
        lafortune.SetChildByName("./Diffuse/", Constant({0.2f, 0.2f, 0.2f}), 17);
        lafortune.SetChildByName("./Specular #0/", Constant({0.3f, 0.3f, 0.3f}), 17);
        lafortune.SetChildByName("./Specular #1/", Constant({0.1f, 0.1f, 0.1f}), 17);
        // Only lobe #1 gets a shininess here; lobe #0 keeps the material's default.
        lafortune.SetParameter("./Specular #1/Shininess", ParameterValue::Real(10), nullptr);
        lafortune.SetParameter("Specular Sampling", ParameterValue::Boolean(true), nullptr);
    }
    // The index is not checked, so callers must pass 0 to 5. The order of the array must match
    // kMaterialNames, or the ratios are printed under the wrong material.
    const BSDF& Get(int64_t which) const {
        const BSDF* all[] = {&diffuse.GetBSDF(), &phong.GetBSDF(),     &whitted.GetBSDF(),
                             &ward.GetBSDF(),    &ashikhmin.GetBSDF(), &lafortune.GetBSDF()};
        return *all[which];
    }

    DiffuseMaterial diffuse;
    PhongMaterial phong;
    ConstantEvaluator phongDiffuse{{0.3f, 0.3f, 0.3f}};
    WhittedMaterial whitted;
    WardMaterial ward;
    AshikhminMaterial ashikhmin;
    LafortuneMaterial lafortune;
};

const Materials& TheMaterials() {
    // The first caller builds the materials while other benchmark threads block on the static's
    // initialisation, so none sees them half set up. The object is never deleted, so no destructor
    // runs at exit.
    static const Materials* const materials = new Materials();
    return *materials;
}

const Point3D kWo = Normalize({0.3f, -0.2f, 0.9f});

// The library runs this function once on each thread, so every local below is private to its
// thread; only the BSDF is shared.
void BM_Sample(benchmark::State& state) {
    const BSDF& bsdf = TheMaterials().Get(state.range(0));
    BenchGenerator generator(0x9E3779B97F4A7C15ull + static_cast<uint64_t>(state.thread_index()));
    HitRecord hit;
    ScatteringSample sample;
    sample.random = &generator;
    Point3D direction;
    RGB weight;
    for (auto _ : state) {
        // Both the return value and the weight are kept observable, otherwise the compiler could
        // drop work whose result is unused.
        benchmark::DoNotOptimize(bsdf.Sample(kWo, hit, sample, direction, weight));
        benchmark::DoNotOptimize(weight);
    }
    // Each thread reports its own iterations and the library sums them. This call creates the
    // items_per_second counter that RatioReporter looks up.
    state.SetItemsProcessed(state.iterations());
}

void BM_Evaluate(benchmark::State& state) {
    const BSDF& bsdf = TheMaterials().Get(state.range(0));
    HitRecord hit;
    // Normalised once, before the loop: flipping the sign of x there keeps the length at 1. The
    // calls alternate between two mirrored directions, with x near -0.249 and +0.249.
    Point3D wi = Normalize({-0.25f, 0.2f, 0.95f});
    RGB value;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bsdf.Evaluate(kWo, hit, wi, value, -1));
        benchmark::DoNotOptimize(value);
        // A slowly turning direction, so the work is not hoisted out of the loop.
        wi.x = -wi.x;
    }
    state.SetItemsProcessed(state.iterations());
}

// Argument: 0 Diffuse, 1 Phong, 2 Whitted, 3 Ward, 4 Ashikhmin, 5 Lafortune. items_per_second
// is the samples per second of all threads together.
constexpr int64_t kLastMaterial = 5;
const char* const kMaterialNames[] = {"Diffuse", "Phong",     "Whitted",
                                      "Ward",    "Ashikhmin", "Lafortune"};
// DenseRange includes its upper end, so this registers 6 materials at 2 thread counts, 12 runs.
// Wall time is needed for the ratio, since CPU time would not show threads holding each other up.
BENCHMARK(BM_Sample)
    ->ArgName("material")
    ->DenseRange(0, kLastMaterial)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_Evaluate)
    ->ArgName("material")
    ->DenseRange(0, kLastMaterial)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

/// The console table, plus the rates it saw by benchmark, argument and thread count.
class RatioReporter final : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Failed runs carry no usable rate, and aggregate rows such as means would overwrite
            // the measured one. With repetitions, the last one's rate stays.
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto rate = run.counters.find("items_per_second");
            if (rate == run.counters.end()) continue;
            // The outer key reads like "BM_Sample/material:3" and leaves out the thread count, so
            // the 1-thread and 8-thread runs of a material land in the same entry.
            m_rates[run.run_name.function_name + "/" + run.run_name.args][run.threads] =
                rate->second.value;
        }
    }
    void PrintRatios() const {
        std::printf("\n8 threads over 1 thread (target 6):\n");
        for (const auto& [name, byThreads] : m_rates) {
            const auto one = byThreads.find(1);
            const auto eight = byThreads.find(8);
            // A command-line filter can leave out one of the two thread counts; such a pair is
            // skipped, as is a rate that cannot be divided by.
            if (one == byThreads.end() || eight == byThreads.end() || one->second <= 0) continue;
            // The digits after the last colon are the material: "BM_Sample/material:3" gives 3,
            // printed as Ward. Rates of 50 million on one thread and 300 million on eight would
            // print 6.00.
            const int64_t material = std::stoll(name.substr(name.rfind(':') + 1));
            std::printf("  %-28s %-10s %.2f\n", name.c_str(),
                        material >= 0 && material <= kLastMaterial ? kMaterialNames[material] : "",
                        eight->second / one->second);
        }
    }

  private:
    // Sorted by name, so the BM_Evaluate rows print before the BM_Sample rows.
    std::map<std::string, std::map<int64_t, double>> m_rates;
};

}  // namespace
}  // namespace vsdk

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so anything left is a mistyped option and
    // ends the program before measuring.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vsdk::RatioReporter reporter;
    // The ratios come from what ReportRuns collects during this call, so PrintRatios has to follow
    // it.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

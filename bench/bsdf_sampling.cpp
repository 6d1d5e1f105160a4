// bsdf_sampling.cpp: samples per second of Sample and Evaluate for three materials, 1 and 8
// threads. Each thread owns its generator and record, as render threads do; the materials are
// shared.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "foundation/hit_record.h"
#include "materials/diffuse_material.h"
#include "materials/phong_material.h"
#include "materials/whitted_material.h"
#include "sampling/random_generator.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

/// A small per-thread generator (xorshift), so that threads never share a lock.
class BenchGenerator final : public RandomGenerator {
  public:
    explicit BenchGenerator(uint64_t seed) : m_state(seed | 1) {}
    float NextFloat() override {
        float value;
        if (PopQueued(value)) return value;
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<float>(m_state >> 40) * (1.0f / 16777216.0f);
    }

  private:
    uint64_t m_state;
};

Handle<Module> Constant(const RGB& color) {
    auto* texture = static_cast<ConstantTexture*>(constant_texture::GetNewObject());
    texture->SetColor(color);
    return Handle<Module>(texture);
}

/// The three materials, set up once before any thread runs and only read afterwards.
struct Materials {
    Materials() {
        diffuse.SetChildByName("./Reflectance/", Constant({0.5f, 0.5f, 0.5f}), 17);
        phong.SetChildByName("./Reflectance/", Constant({0.4f, 0.4f, 0.4f}), 17);
        ParameterValue cell;
        phong.GetParameter("./Diffuse/@Base", cell, nullptr);
        *static_cast<Handle<TextureEvaluator>*>(cell.GetList()) =
            Handle<TextureEvaluator>::Borrow(&phongDiffuse);
        phong.SetParameter("Shininess", ParameterValue::Real(40), nullptr);
        for (const char* channel : {"./Diffuse/", "./Specular/", "./Reflection/"})
            whitted.SetChildByName(channel, Constant({0.2f, 0.2f, 0.2f}), 17);
        whitted.SetParameter("Specular Sampling", ParameterValue::Boolean(true), nullptr);
        whitted.SetParameter("Shininess", ParameterValue::Real(40), nullptr);
    }
    const BSDF& Get(int64_t which) const {
        return which == 0 ? diffuse.GetBSDF() : which == 1 ? phong.GetBSDF() : whitted.GetBSDF();
    }

    DiffuseMaterial diffuse;
    PhongMaterial phong;
    ConstantEvaluator phongDiffuse{{0.3f, 0.3f, 0.3f}};
    WhittedMaterial whitted;
};

const Materials& TheMaterials() {
    static const Materials* const materials = new Materials();
    return *materials;
}

const Point3D kWo = Normalize({0.3f, -0.2f, 0.9f});

void BM_Sample(benchmark::State& state) {
    const BSDF& bsdf = TheMaterials().Get(state.range(0));
    BenchGenerator generator(0x9E3779B97F4A7C15ull + static_cast<uint64_t>(state.thread_index()));
    HitRecord hit;
    ScatteringSample sample;
    sample.random = &generator;
    Point3D direction;
    RGB weight;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bsdf.Sample(kWo, hit, sample, direction, weight));
        benchmark::DoNotOptimize(weight);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Evaluate(benchmark::State& state) {
    const BSDF& bsdf = TheMaterials().Get(state.range(0));
    HitRecord hit;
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

// Argument: 0 Diffuse, 1 Phong, 2 Whitted. items_per_second is the samples per second of
// all threads together.
BENCHMARK(BM_Sample)->ArgName("material")->DenseRange(0, 2)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Evaluate)
    ->ArgName("material")
    ->DenseRange(0, 2)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

}  // namespace
}  // namespace vsdk

BENCHMARK_MAIN();

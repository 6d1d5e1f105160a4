// test_scattering_threads.cpp: scattering from many threads at once, and without allocation.
// A counting operator new replaces the global one in this test program; it counts only when asked.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "materials/ashikhmin_material.h"
#include "materials/diffuse_material.h"
#include "materials/lafortune_material.h"
#include "materials/material_context.h"
#include "materials/phong_material.h"
#include "materials/scattering_checks.h"
#include "materials/ward_material.h"
#include "materials/whitted_material.h"

namespace {
// Both counters are constant-initialised, so they are already valid if other static objects
// allocate before main. They are atomic because operator new may run on several threads.
std::atomic<bool> countingAllocations{false};
std::atomic<long> allocations{0};
}  // namespace

namespace {
// Shared by all forms of operator new below. It returns null when malloc fails, which the throwing
// forms turn into bad_alloc and the nothrow forms pass on. A size of 0 becomes 1 because malloc(0)
// may return null, while operator new must not do so on success.
void* CountedAllocation(std::size_t size) noexcept {
    // Relaxed order is enough: the thread that sets the flag is the one whose allocations are
    // counted.
    if (countingAllocations.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// Every unaligned form, so that each block is freed the way it was allocated.
void* operator new(std::size_t size) {
    if (void* p = CountedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = CountedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocation(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The sized forms can ignore the size, since free finds the block from its pointer alone.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// Called by the language when a constructor throws inside a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace vsdk {
namespace {

using test_support::ConstantTextureOf;

/// The three materials under test, with every channel they sample bound.
struct Materials {
    Materials() {
        diffuse.SetChildByName("./Reflectance/", ConstantTextureOf({0.4f, 0.5f, 0.6f}), 17);
        phong.SetChildByName("./Reflectance/", ConstantTextureOf({0.3f, 0.3f, 0.2f}), 17);
        ParameterValue cell;
        // The parameter yields a pointer to a handle, and the assignment through it binds
        // phongDiffuse as the diffuse colour. The destructor fetches the same pointer to undo
        // this.
        phong.GetParameter("./Diffuse/@Base", cell, nullptr);
        *static_cast<Handle<TextureEvaluator>*>(cell.GetList()) =
            Handle<TextureEvaluator>::Borrow(&phongDiffuse);
        phong.SetParameter("Shininess", ParameterValue::Real(40), nullptr);
        const char* channels[] = {"./Diffuse/",    "./Specular/",    "./Reflection/",
                                  "./Refraction/", "./Translucent/", "./Transmitted/"};
        for (const char* channel : channels)
            whitted.SetChildByName(channel, ConstantTextureOf({0.1f, 0.12f, 0.14f}), 17);
        whitted.SetParameter("Index of Refraction", ParameterValue::Real(1.5f), nullptr);
        whitted.SetParameter("Specular Sampling", ParameterValue::Boolean(true), nullptr);
        whitted.SetParameter("Transmitted Sampling", ParameterValue::Boolean(true), nullptr);
        whitted.SetParameter("Specular Attenuation", ParameterValue("Fresnel"), nullptr);
        whitted.GetBSDF().SetOuterMedium(1.0f, nullptr);
        ward.SetChildByName("./Diffuse/", ConstantTextureOf({0.3f, 0.2f, 0.2f}), 17);
        ward.SetChildByName("./Specular/", ConstantTextureOf({0.4f, 0.5f, 0.5f}), 17);
        ward.SetParameter("Roughness X", ParameterValue::Real(1.6f), nullptr);
        // Unequal roughness along X and Y makes the rotation below matter.
        ward.SetParameter("Roughness Y", ParameterValue::Real(0.4f), nullptr);
        ward.SetParameter("Rotation", ParameterValue::Real(30), nullptr);
        ward.SetParameter("Specular Sampling", ParameterValue::Boolean(true), nullptr);
        lafortune.SetChildByName("./Diffuse/", ConstantTextureOf({0.3f, 0.3f, 0.2f}), 17);
        for (const char* lobe : {"./Specular #0/", "./Specular #1/"})
            lafortune.SetChildByName(lobe, ConstantTextureOf({0.2f, 0.3f, 0.3f}), 17);
        // Only the second lobe gets its own direction coefficient and shininess, so the two lobes
        // do not behave alike.
        lafortune.SetParameter("./Specular #1/Cx", ParameterValue::Real(-0.6f), nullptr);
        lafortune.SetParameter("./Specular #1/Shininess", ParameterValue::Real(12), nullptr);
        lafortune.SetParameter("Specular Attenuation", ParameterValue("Fresnel"), nullptr);
        lafortune.SetParameter("Index of Refraction", ParameterValue::Real(1.4f), nullptr);
        lafortune.SetParameter("Specular Sampling", ParameterValue::Boolean(true), nullptr);
        ashikhmin.SetChildByName("./Diffuse/", ConstantTextureOf({0.3f, 0.2f, 0.2f}), 17);
        ashikhmin.SetChildByName("./Specular/", ConstantTextureOf({0.4f, 0.5f, 0.5f}), 17);
        ashikhmin.SetChildByName("./Rotation Map/", ConstantTextureOf({0.1f, 0.1f, 0.1f}), 17);
        ashikhmin.SetParameter("Shininess X", ParameterValue::Real(300), nullptr);
        ashikhmin.SetParameter("Shininess Y", ParameterValue::Real(40), nullptr);
        ashikhmin.SetParameter("Attenuation", ParameterValue("Fresnel"), nullptr);
        ashikhmin.SetParameter("Index of Refraction", ParameterValue::Real(1.6f), nullptr);
        ashikhmin.SetParameter("Specular Sampling", ParameterValue::Boolean(true), nullptr);
    }
    // Members are destroyed in reverse order, so phongDiffuse goes before phong. Resetting the
    // handle here, while both still exist, keeps the material from holding an evaluator that is
    // already gone.
    ~Materials() {
        ParameterValue cell;
        phong.GetParameter("./Diffuse/@Base", cell, nullptr);
        static_cast<Handle<TextureEvaluator>*>(cell.GetList())->Reset();
    }
    // The pointers lead to members of this object, so the list must not be used after it is
    // destroyed.
    std::vector<const BSDF*> All() const {
        return {&diffuse.GetBSDF(), &phong.GetBSDF(),     &whitted.GetBSDF(),
                &ward.GetBSDF(),    &lafortune.GetBSDF(), &ashikhmin.GetBSDF()};
    }

    DiffuseMaterial diffuse;
    PhongMaterial phong;
    ConstantEvaluator phongDiffuse{{0.2f, 0.2f, 0.2f}};
    WhittedMaterial whitted;
    WardMaterial ward;
    LafortuneMaterial lafortune;
    AshikhminMaterial ashikhmin;
};

/// Runs every scattering operation rounds times and records what each returned.
void Exercise(const BSDF& bsdf, RandomGenerator& generator, int rounds,
              std::vector<float>* record) {
    HitRecord hit;
    // A null record drops the values. The allocation test depends on this, as a growing vector
    // would itself allocate.
    const auto put = [record](float value) {
        if (record) record->push_back(value);
    };
    for (int i = 0; i < rounds; ++i) {
        ScatteringSample sample;
        sample.random = &generator;
        // The three low bits of i select reverse densities, importance sampling and the side of
        // wo, so eight rounds run through every combination. Round 5, binary 101, has reverse
        // densities on, importance sampling on and wo below the surface.
        sample.reversePdfs = (i & 1) != 0;
        sample.importanceSampling = (i & 2) == 0;
        sample.diffuseSamples = 2;
        sample.glossySamples = 4;
        const Point3D wo = Normalize({0.3f, -0.2f, (i & 4) ? -0.9f : 0.9f});
        // Gives the later queries a defined direction even when Sample fails without writing one.
        Point3D direction{0, 0, 1};
        RGB weight;
        // -1 stands for a failed call, so success or failure is part of the comparison too.
        put(bsdf.Sample(wo, hit, sample, direction, weight) ? weight.g : -1.0f);
        put(sample.pdf);
        put(sample.forwardPdf);
        // The sequence runs on a copy, because the queries after the loop still need the outcome
        // of Sample above. The index is set to 0 to begin at the first position.
        ScatteringSample sequence = sample;
        sequence.sampleIndex = 0;
        // The limit bounds the loop should the index never reach -1.
        for (int step = 0; step < 64 && sequence.sampleIndex != -1; ++step) {
            Point3D d;
            RGB w;
            // Adding a weight channel to a direction component lets a single float reflect both.
            put(bsdf.SampleComponent(wo, hit, sequence, d, w) ? w.r + d.x : -1.0f);
        }
        RGB value;
        put(static_cast<float>(bsdf.Evaluate(wo, hit, direction, value, -1)));
        put(bsdf.GetPDF(wo, hit, sample, direction, false));
        put(bsdf.GetScatteringProbability(wo, hit, sample));
        put(bsdf.EvaluateSampleWeight(wo, hit, sample, direction, value, true) ? value.b : -1.0f);
        // Mask 30 asks for the bits 2, 4, 8 and 16 and leaves out 32, 64 and 128.
        put(bsdf.CanScatter(wo, hit, direction, 30) ? 1.0f : 0.0f);
    }
}

TEST(ScatteringThreads, EightThreadsMatchOneThreadBitForBit) {
    const Materials materials;
    const int rounds = 3000;
    for (const BSDF* bsdf : materials.All()) {
        SCOPED_TRACE(bsdf->GetKind());
        std::vector<float> alone;
        test_support::TwisterGenerator generator(99);
        // The reference run finishes before any thread starts, so nothing can disturb it.
        Exercise(*bsdf, generator, rounds, &alone);
        // All eight records exist before the threads start. The outer vector is not resized
        // afterwards, so the references the threads hold stay valid.
        std::vector<std::vector<float>> records(8);
        std::vector<std::thread> threads;
        for (auto& record : records)
            threads.emplace_back([&, bsdf] {
                // Each thread has its own generator with the seed of the reference run. A shared
                // one would hand out its numbers in an unpredictable order, and the records could
                // not match.
                test_support::TwisterGenerator own(99);
                Exercise(*bsdf, own, rounds, &record);
            });
        // The records may be read only after every thread has ended.
        for (std::thread& thread : threads)
            thread.join();
        for (const auto& record : records) {
            // Must come before the comparison, which reads alone.size() floats from both records.
            ASSERT_EQ(record.size(), alone.size());
            // Comparing bytes is stricter than comparing floats: 0 and -0 count as different,
            // while a NaN with the same bits counts as equal.
            EXPECT_EQ(0, std::memcmp(record.data(), alone.data(), alone.size() * sizeof(float)));
        }
    }
}

TEST(ScatteringThreads, NoOperationAllocates) {
    const Materials materials;
    // The counter sees what the engine allocates: a handle block, for one.
    ConstantEvaluator probe;
    allocations = 0;
    countingAllocations = true;
    Handle<TextureEvaluator>::Borrow(&probe);
    countingAllocations = false;
    // Proves that the replaced operator new is in effect. Without this, a count of zero further
    // down would say nothing.
    ASSERT_EQ(allocations.load(), 1);
    for (const BSDF* bsdf : materials.All()) {
        SCOPED_TRACE(bsdf->GetKind());
        // The first strata grow the caller's generator queue once; later calls reuse its room.
        test_support::TwisterGenerator generator(5);
        // A warm-up outside the counted stretch; 100 rounds go through all eight combinations of
        // settings.
        Exercise(*bsdf, generator, 100, nullptr);
        allocations = 0;
        countingAllocations = true;
        Exercise(*bsdf, generator, 10000, nullptr);
        // Counting stops before the check, so whatever the test framework allocates is left out.
        countingAllocations = false;
        EXPECT_EQ(allocations.load(), 0);
    }
}

}  // namespace
}  // namespace vsdk

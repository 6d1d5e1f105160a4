// test_render_allocations.cpp: rendering allocates per render, never per pixel or ray: the
// counted allocations of a render do not grow with the image.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tracer_doubles.h"

namespace {
// Atomic, so allocations made on any thread are counted without a data race. It only rises:
// releases are not subtracted, so a block that is allocated and freed at once still counts.
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// Every form is replaced, so that blocks from one form never reach another's release.
namespace {
void* CountedAllocation(std::size_t size) noexcept {
    ++g_allocations;
    // malloc(0) may return null, which the callers would take for a lack of memory, so an empty
    // request asks for one byte.
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* block = CountedAllocation(size)) return block;
    // The throwing forms may not return null, so failure becomes bad_alloc here; the nothrow forms
    // below pass the null on to their caller.
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* block = CountedAllocation(size)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocation(size);
}
// All the release forms end in free, matching the malloc above; free accepts null, as operator
// delete must.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
// The size is ignored because free needs only the pointer.
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
// Called when a constructor throws during a nothrow new, so it has to match that form too.
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

namespace vsdk {
namespace {

using tracer_doubles::PointLightEstimator;
using tracer_doubles::TestMaterial;
using tracer_doubles::TracerFixture;

TEST_F(TracerFixture, ShadingAllocatesNothingPerRay) {
    environment->AddSphere(
        {0, 0, 5}, 1.0f,
        Handle<Material>(new TestMaterial(RGB(0.2f, 0.2f, 0.2f), RGB(0.5f, 0.5f, 0.5f))));
    environment->AddPlane({0, -1, 0}, {0, 1, 0},
                          Handle<Material>(new TestMaterial(RGB(), RGB(0.5f, 0.5f, 0.5f))));
    kernel->SetActiveDirectLightEstimator(
        Handle<DirectLightEstimator>(new PointLightEstimator({0, 3, 3}, RGB(4, 4, 4))));
    SetSetting("Ambient Light", ParameterValue(RGB(0.5f, 0.5f, 0.5f)));
    // Diffuse tracing with several samples, together with the antialiasing below, makes each pixel
    // cast many rays, so an allocation anywhere along those paths is multiplied by the pixel
    // count.
    Set("./Sampling Criteria/Trace Diffusers", ParameterValue::Boolean(true));
    Set("./Sampling Criteria/Diffuse Samples", ParameterValue::Integer(4));
    Set("Antialiasing", ParameterValue("Production AA"));
    kernel->GetLogHandle() = Handle<LogStream>(new LogStream());
    auto allocationsOf = [&](int32_t size) {
        camera->SetResolution(size, size);
        AccumulationBuffer buffer;
        // Read after the camera and the empty buffer are set up, so only the render is counted.
        // Its sizing of the buffer is included, which is harmless as long as the number of blocks,
        // not their size, stays the same.
        const uint64_t before = g_allocations.load();
        EXPECT_TRUE(tracer.Render(buffer));
        return g_allocations.load() - before;
    };
    allocationsOf(16);  // process-wide defaults are made once, by the first render
    const uint64_t small = allocationsOf(32);
    const uint64_t large = allocationsOf(64);
    // The larger image has 4096 pixels against 1024, so a single allocation per pixel would
    // already part the counts by 3072.
    EXPECT_EQ(small, large);
}

}  // namespace
}  // namespace vsdk

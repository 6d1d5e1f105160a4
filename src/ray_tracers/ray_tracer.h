// ray_tracer.h: the kind base of the ray tracers and the null ray tracer.
// The display filter handed to the tracers before a render is shared by all of them.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/accumulation_buffer.h"
#include "foundation/array.h"
#include "foundation/rgb.h"
#include "geometry/ray.h"
#include "module/module.h"

namespace vsdk {

class RenderContext;

/// A ray tracer renders into the accumulated image. The null ray tracer renders nothing
/// and its name is empty.
class RayTracer : public Module {
  public:
    RayTracer();
    ~RayTracer() override;

    uint32_t GetType() const override;

    /// Prepares the tracer for rendering on thread index thread.
    virtual bool Initialize(uint32_t thread, int32_t extra);
    /// Initialises every worker copy with its position as thread index; every worker is
    /// initialised even after a failure, which makes the result false.
    virtual bool InitializeWorkers(const Array<Handle<RayTracer>>& workers, int32_t extra);
    virtual bool IsInitialized() const;
    virtual uint32_t GetPassCount() const;
    virtual bool TracePixel(uint32_t row, uint32_t column, RGB& out);
    virtual bool TraceRay(const Ray& ray, RGB& out);
    /// Clears the three extra colours, then answers TraceRay.
    virtual bool TraceRayChannels(const Ray& ray, RGB& out, RGB& extra1, RGB& extra2, RGB& extra3);
    virtual bool Render(AccumulationBuffer& image);
    /// One pass into image, adding to it under imageLock.
    virtual bool RenderPass(AccumulationBuffer& image, std::mutex& imageLock);
    virtual bool RenderRegion(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                              uint32_t y1, uint32_t pass);
    /// Restarts the tracer's own sample stream from seed, so that a piece of work draws the
    /// same numbers whichever worker renders it. The base has no stream of its own.
    virtual void SeedSampling(uint32_t seed);
    virtual void AddSplat(float x, float y, const RGB& color);
    /// Stores the display filter for every tracer and reads its reverse correction.
    virtual bool SetFilter(const Handle<Filter>& filter);
    /// Hands the tracer the world it renders (null takes it back); the kernel hands its own
    /// before each render. Without one a tracer uses the kernel its unit was bound to.
    virtual void SetRenderContext(RenderContext* context);
    RenderContext* GetRenderContext() const { return m_renderContext; }

    // The colour operations on the shared display filter; they only read it during renders.
    /// The factor ScaleAndFilterColor applies before the filter.
    static void SetOutputScale(float scale);
    /// The displayed colour of a radiance: the active filter's mapping, or c itself.
    static RGB FilterColor(const RGB& c);
    static RGB ScaleAndFilterColor(const RGB& c);
    /// The grey input level the active filter displays as white (1 without a filter).
    static float GetWhiteLevel();
    /// With enable and a filter that asks for it, makes every material and light source
    /// raise its texture colours to the filter's reverse gamma; otherwise removes that.
    static void ApplyReverseCorrection(bool enable, RenderContext* context);
    /// Raises each channel to the exponent installed by ApplyReverseCorrection.
    static void PowerCorrectColor(RGB& c);

  private:
    RenderContext* m_renderContext = nullptr;
};

}  // namespace vsdk

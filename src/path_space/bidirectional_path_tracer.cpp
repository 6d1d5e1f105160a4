// bidirectional_path_tracer.cpp: the "Bidirectional Path Tracer" module: parameters, copying
// and the set-up of its render; the life cycle, stops and progress are the path-space tracers'
// own.
#include "path_space/bidirectional_path_tracer.h"

#include <algorithm>

namespace vsdk {
namespace {

/// Path arrays are reserved for this many vertices at most; longer paths grow them.
constexpr uint32_t kMostReservedVertices = 1026;
constexpr uint32_t kReservedScratchHits = 16;

constexpr const char* kFilteringOptions[] = {"None", "Bilinear", "Gauss"};

}  // namespace

void BidirectionalScratch::Reserve(uint32_t vertices) {
    ReserveSlots(eyePath, vertices);
    ReserveSlots(lightPath, vertices);
    ReserveSlots(eyeNodes, vertices + 1);
    ReserveSlots(lightNodes, vertices + 1);
}

void BidirectionalScratch::MoveToThisThread() {
    MoveStorageToThisThread(eyePath);
    MoveStorageToThisThread(lightPath);
    MoveStorageToThisThread(eyeNodes);
    MoveStorageToThisThread(lightNodes);
}

BidirectionalPathTracer::BidirectionalPathTracer() = default;

BidirectionalPathTracer::~BidirectionalPathTracer() = default;

const ParameterTable& BidirectionalPathTracer::GetParameterTable() const {
    using enum ParameterRule;
    static constexpr ParameterSpec kParameters[] = {
        DepthRow(),
        IterationsRow(),
        {.name = "Light Tracing",
         .type = ParameterType::kBoolean,
         .help = "If enabled, random light walk paths connected directly to the camera will be "
                 "also taken "
                 "into account.",
         .binding = BindMember<kSwitch, &BidirectionalPathTracer::m_lightTracing,
                               BidirectionalPathTracer>},
        LightflowRow(),
        ImageFilenameRow(),
        SeedRow(),
        SuperSamplingRow(),
        {.name = "Low PDF Crop",
         .type = ParameterType::kReal,
         .help = "With some small value, this parameter will crop paths that are generated very "
                 "rarely and "
                 "limit possible fireflies. Put 0 in this parameter to have truly unbiased render!",
         .listed = false,
         .binding =
             BindMember<kReal, &BidirectionalPathTracer::m_lowPdfCrop, BidirectionalPathTracer>},
        FilteringRow(kFilteringOptions),
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

Handle<Module> BidirectionalPathTracer::Clone() const {
    return Handle<Module>(new BidirectionalPathTracer(*this));
}

BidirectionalRender::BidirectionalRender(const BidirectionalSettings& settings,
                                         PathSpaceControl& control)
    : PathSpaceRender(settings, control) {}

void BidirectionalRender::Prepare(const RenderWorld& world, uint32_t thread, int32_t extra,
                                  const BidirectionalRender* first) {
    Place(world, thread, extra);
    BindScene(first);
    m_engine.maxDepth = m_maxRayTracingDepth;
    m_engine.threadIndex = m_threadIndex;
    if (m_engine.generator.IsEmpty())
        m_engine.generator = Handle<RandomGenerator>(new RandomGenerator());
    m_engine.generator->Seed(StartingSeed());
    m_engine.lowPdfCrop = m_lowPdfCrop;

    // The walks reuse these arrays: reserving them now keeps the passes free of allocation.
    const uint32_t vertices = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{m_maxRayTracingDepth} + 2, kMostReservedVertices));
    m_scratch.Reserve(vertices);
    ReserveSlots(m_engine.hitScratch, kReservedScratchHits);
    m_engine.NoteStorageOnThisThread();
    // The pass shown is shared by every render of this tracer in the process.
    if (m_threadIndex == 0) SetCurrentPass(0);
    m_phase.store(kProgressiveTracing, std::memory_order_relaxed);
}

}  // namespace vsdk

// path_space_engine.h: eye and light subpaths, their joins and power-heuristic weights.
// One engine per render thread: it owns its generator and sampling records, shares the scene.
#pragma once

#include <cmath>
#include <cstdint>
#include <thread>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/point2d.h"
#include "foundation/point3d.h"
#include "foundation/rgb.h"
#include "interaction/path_vertex.h"
#include "lights/emitter.h"
#include "materials/bsdf.h"
#include "module/module_fwd.h"
#include "path_space/light_sampler.h"
#include "sampling/random_generator.h"

namespace vsdk {

class AccumulationBuffer;
class SplatBuffer;
struct Ray;

/// A density kept as mantissa · 2^exponent. The cumulative area densities of a long path are
/// products of one factor per vertex, each often far below 1 (1/d² in a scene modelled in
/// millimetres): in a float they reach zero after a few dozen bounces, and a join whose
/// density reads zero would be dropped. The weights need only ratios of such products, which
/// stay moderate; this form keeps them for paths of any length.
struct WideDensity {
    /// 0, or in [0.5, 1); infinite or not a number only when a factor was.
    double mantissa = 0.0;
    int64_t exponent = 0;

    WideDensity() = default;
    explicit WideDensity(double value) { Assign(value, 0); }

    bool IsZero() const { return !(mantissa > 0.0); }
    /// The density as a double (0 when it lies below the double range).
    double Value() const { return Scale(mantissa, exponent); }
    WideDensity operator*(double factor) const {
        WideDensity product;
        product.Assign(mantissa * factor, exponent);
        return product;
    }
    WideDensity operator*(const WideDensity& other) const {
        WideDensity product;
        product.Assign(mantissa * other.mantissa, exponent + other.exponent);
        return product;
    }
    /// a / b as a double, 0 or infinite past the double range; b must not be zero.
    static double Ratio(const WideDensity& a, const WideDensity& b) {
        return Scale(a.mantissa / b.mantissa, a.exponent - b.exponent);
    }

  private:
    static double Scale(double m, int64_t e) {
        constexpr int64_t kBeyond = 1 << 20;  // past every double, not past an int
        return std::ldexp(m, static_cast<int>(e < -kBeyond ? -kBeyond : e > kBeyond ? kBeyond : e));
    }
    void Assign(double value, int64_t e) {
        if (!(value > 0.0) || !std::isfinite(value)) {
            mantissa = value > 0.0 || std::isnan(value) ? value : 0.0;
            exponent = 0;
            return;
        }
        int shift = 0;
        mantissa = std::frexp(value, &shift);
        exponent = e + shift;
    }
};

/// The record beside each vertex of a subpath. Node 0 describes the vertex itself; node
/// k ≥ 1 is the ray that left vertex k − 1 toward vertex k.
struct PathNode {
    /// The kinds of node.
    enum Kind : int32_t {
        kCameraPoint = 1,
        kCameraRay = 2,
        kVisibleLightPoint = 3,
        kLightPoint = 4,
        kEmissionRay = 5,
        kScatteredRay = 6,
    };

    Point3D direction{0, 0, 0};
    /// The probability with which the walk went on at the vertex this node reaches.
    float survival = 1.0f;
    /// The density of the sample that made the node (a point density for node 0 of a light
    /// subpath, a direction density otherwise) and its product over nodes 0 … k.
    float pdf = 1.0f;
    float pdfProduct = 1.0f;
    /// The sampling's forward and reverse densities as the weights use them.
    float misPdf = 1.0f;
    float reversePdf = 1.0f;
    /// Cumulative area densities of the path up to this vertex from the eye and light side.
    WideDensity eyeAreaPdf;
    WideDensity lightAreaPdf;
    int32_t kind = 0;
    uint32_t components = 0;
    /// This node's weight times the throughput of the node before.
    RGB throughput{0, 0, 0};
    /// The sample's own weight (value over density, roulette included).
    RGB weight{0, 0, 0};

    /// The node records a scattering with a specular or pass-through component.
    bool IsSpecular() const;
    /// The node records exactly the pass-through component.
    bool IsPassThrough() const;
};

/// A contribution waiting for its pixel.
struct Splat {
    int32_t row = 0;
    int32_t column = 0;
    RGB color{0, 0, 0};
};

/// The shared core of the path-space tracers. A tracer binds it to a scene (SetScene), sets
/// the fields below that it needs, and asks for subpaths and their joins. The subpath
/// arrays belong to the caller and are reused from path to path. Nothing is logged.
class PathSpaceEngine {
  public:
    /// An engine with an empty light sampler of its own and the default settings.
    PathSpaceEngine();
    /// Shares the scene handles and the light sampler; copies settings and records.
    PathSpaceEngine(const PathSpaceEngine& other);
    PathSpaceEngine& operator=(const PathSpaceEngine&) = delete;
    ~PathSpaceEngine();

    /// A new generator seeded 5489 and the default settings; the scene handles, the light
    /// sampler and the survival caps stay.
    void ResetSettings();
    /// Binds the environment of environmentCell and the scene of sceneCell (filled with a
    /// default scene when empty) and rebuilds the light sampler. Always true.
    bool SetScene(Handle<Scene>& sceneCell, Handle<Environment>& environmentCell);
    /// Lets go of the environment, light sampler, global settings and camera.
    bool ReleaseScene();
    /// Notes that the worker's storage has just been reserved on the calling thread.
    void NoteStorageOnThisThread() { storageThread = std::this_thread::get_id(); }
    /// Once per thread: when the worker's storage lies in another thread's heap, moves the
    /// engine's hit scratch and its generator's value queue into the calling thread's heap
    /// (see MoveStorageToThisThread) and answers true, so the tracer moves its own arrays.
    bool ClaimStorageForThisThread();

    // Subpaths.
    /// The eye subpath through image position (column, row); with randomPixel the engine
    /// chooses the pixel and writes it back.
    void GenerateEyeSubpath(float& column, float& row, Array<PathVertex>& vertices,
                            Array<PathNode>& nodes);
    void GenerateLightSubpath(Array<PathVertex>& vertices, Array<PathNode>& nodes);
    /// Continues a subpath along ray for at most steps more vertices.
    void RandomWalk(Ray ray, Array<PathVertex>& vertices, Array<PathNode>& nodes, uint64_t steps);
    /// The same, recording survival probabilities.
    void RandomWalkWithSurvival(Ray ray, Array<PathVertex>& vertices, Array<PathNode>& nodes,
                                uint64_t steps);
    /// An eye walk that may scatter inside media, at most budget times.
    void RandomWalkInMedia(Ray ray, Array<PathVertex>& vertices, Array<PathNode>& nodes,
                           uint64_t steps, uint32_t budget);

    // Densities of the joined path of eye vertices 0 … eyeEnd and light vertices lightEnd … 0.
    /// The area density with which the eye side generates the vertex at eye-order index
    /// (in); index becomes the source vertex it continues from, −1 for none.
    float EyeSideDensity(int64_t& index, int64_t eyeEnd, int64_t lightEnd,
                         const Array<PathVertex>& eye, const Array<PathNode>& eyeNodes,
                         const Array<PathVertex>& light, const Array<PathNode>& lightNodes);
    /// The same for the light side, index in light order.
    float LightSideDensity(int64_t& index, int64_t eyeEnd, int64_t lightEnd,
                           const Array<PathVertex>& eye, const Array<PathNode>& eyeNodes,
                           const Array<PathVertex>& light, const Array<PathNode>& lightNodes);

    // Joins. In these t is the eye vertex and s the light vertex of a join (s −1: none).
    /// The estimate of one pixel sample over eye vertices firstEye … min(eyeLimit, n) − 1;
    /// light-to-camera contributions go to the splat target or image.
    RGB ConnectSubpaths(Array<PathVertex>& eye, Array<PathNode>& eyeNodes, Array<PathVertex>& light,
                        Array<PathNode>& lightNodes, uint32_t firstEye, uint32_t eyeLimit);
    /// Multiplies contribution by the join's throughput and weight; false when not joined.
    bool ConnectVertices(int64_t t, Array<PathVertex>& eye, Array<PathNode>& eyeNodes, int64_t s,
                         Array<PathVertex>& light, Array<PathNode>& lightNodes, RGB& contribution);
    float GetEmitterHitWeight(int64_t t, Array<PathVertex>& eye, Array<PathNode>& eyeNodes,
                              int64_t s, Array<PathVertex>& light, Array<PathNode>& lightNodes);
    /// The density of the joined path under technique i (eye side x0 … xi); 0 when
    /// impossible.
    WideDensity GetTechniquePdf(int64_t i, int64_t t, const Array<PathVertex>& eye,
                                const Array<PathNode>& eyeNodes, int64_t s,
                                const Array<PathVertex>& light, const Array<PathNode>& lightNodes);
    /// Each subpath's own side of the cumulative area densities.
    void ComputeAreaPdfs(const Array<PathVertex>& eye, Array<PathNode>& eyeNodes,
                         const Array<PathVertex>& light, Array<PathNode>& lightNodes);
    /// Extends both sides across the join (t, s).
    void ComputeCrossPdfs(int64_t t, const Array<PathVertex>& eye, Array<PathNode>& eyeNodes,
                          int64_t s, const Array<PathVertex>& light, Array<PathNode>& lightNodes);
    /// Joins light vertex s to the lens point of eye vertex 0: contribution becomes the
    /// light-tracing estimate and image its projected position. False when it projects
    /// outside the image or is not joined.
    bool JoinCamera(Array<PathVertex>& eye, Array<PathNode>& eyeNodes, int64_t s,
                    Array<PathVertex>& light, Array<PathNode>& lightNodes, RGB& contribution,
                    Point2D& image);
    /// The escape term of an eye subpath whose last ray found nothing: contribution is what
    /// reaches the camera, factor its part beyond the throughput. False: nothing.
    bool EvaluateEscapedPath(const Array<PathVertex>& eye, const Array<PathNode>& eyeNodes,
                             RGB& contribution, RGB& factor) const;

    // Single paths of the Metropolis tracer: one technique each, fixed by the array sizes.
    /// An eye subpath ending on an emitter (no light vertices), joined to a light subpath,
    /// or, with no eye vertex beyond the camera, a light subpath joined to the camera (its
    /// image position written to column and row); contribution gets the weighted value.
    bool EvaluatePath(Array<PathVertex>& eye, Array<PathNode>& eyeNodes, Array<PathVertex>& light,
                      Array<PathNode>& lightNodes, RGB& contribution, float& column, float& row);
    /// An eye subpath joined to the light point lightPoint (null: the eye path itself ends
    /// on an emitter or escaped). result is the whole value, contribution its part beyond
    /// the eye throughput, components the components scattered at the eye end.
    bool EvaluateUnidirectionalPath(Array<PathVertex>& eye, Array<PathNode>& eyeNodes,
                                    PathVertex* lightPoint, const PathNode& lightNode, RGB& result,
                                    RGB& contribution, uint32_t& components);
    /// The probability of the strategy and the walk terminations that built the pair.
    float GetStrategyProbability(const Array<PathVertex>& eye, const Array<PathNode>& eyeNodes,
                                 const Array<PathVertex>& light, const Array<PathNode>& lightNodes);
    /// The power-heuristic weight of sampling lightPoint from eye vertex k against reaching
    /// it by the scattering there (passDensity: pass-through densities on the way).
    float GetLightHitWeight(int64_t k, const Array<PathVertex>& eye, const PathVertex& lightPoint,
                            float passDensity);
    /// The weight of an eye path that ends on an emitter at vertex t.
    float GetUnidirectionalHitWeight(int64_t t, const Array<PathVertex>& eye,
                                     const Array<PathNode>& eyeNodes);

    /// The low-density crop of a product q of sampling densities under threshold c:
    /// 0 up to c, rising linearly to 1 at 10c; 1 when c ≤ 0.
    static float CropFactor(float q, float c);
    /// The crop of an eye path over the sampling densities of its nodes 2 … last.
    float EyePathCrop(const Array<PathNode>& eyeNodes, int64_t last) const;

    // Scene.
    Handle<GlobalSettings> globalSettings;
    Handle<Environment> environment;
    Handle<Camera> camera;
    Handle<LightSampler> lightSampler;

    // Sampling records.
    ScatteringSample walkSample;
    EmissionSample emissionSample;
    ScatteringSample connectionSample;

    // Light-to-camera contributions.
    /// A threaded worker's buffer for them; without one they go straight into splatImage.
    SplatBuffer* splatBuffer = nullptr;
    AccumulationBuffer* splatImage = nullptr;
    float splatScale = 1.0f;

    uint32_t threadIndex = 0;
    float lowPdfCrop = 0.0f;
    float unidirectionalStrategyProbability = 1.0f;
    float bidirectionalStrategyProbability = 0.0f;
    float lightTracingStrategyProbability = 0.0f;
    float emitterHitProbability = 0.96f;
    float pixelX = 0.0f;
    float pixelY = 0.0f;
    uint32_t cameraWidth = 1;
    uint32_t cameraHeight = 1;
    /// Walk steps allowed after the first vertex of a subpath.
    uint32_t maxDepth = 100;
    bool useGlobalMedium = false;
    bool scatterInMedia = false;
    bool connectToCamera = false;
    bool eyePathsOnly = false;
    bool terminationInPdfs = false;
    bool backgroundVisible = true;
    bool plainBackground = false;
    bool randomPixel = false;
    bool emissionRoulette = true;
    bool perspectiveCamera = true;

    Handle<RandomGenerator> generator;
    Array<PathVertex> hitScratch;
    /// The thread whose heap holds the worker's storage: this scratch and the tracer's arrays.
    std::thread::id storageThread;

  private:
    /// One walk; survival records the survival probabilities, budget > 0 allows media.
    void Walk(Ray ray, Array<PathVertex>& vertices, Array<PathNode>& nodes, uint64_t steps,
              bool survival, uint32_t budget);
    /// The scattering density at vertex x for arrival a and continuation c (world vectors).
    float ScatteringDensity(const PathVertex& x, const Point3D& a, const Point3D& c,
                            bool lightSide);
    /// The emitted radiance toward the previous vertex of eye vertex t, or false.
    bool EmitterHitRadiance(PathVertex& vertex, RGB& radiance) const;
    /// A camera, environment and settings to call even when the handles are empty.
    const Camera& CameraOf() const;
    const Environment& EnvironmentOf() const;
    const GlobalSettings& SettingsOf() const;
};

/// The survival probability of the scattering at x toward the point toward, the record's
/// side flag set to lightSide.
float ScatteringProbability(const PathVertex& x, const Point3D& toward, ScatteringSample& record,
                            bool lightSide);
/// A surface vertex on a model whose emitter is not black.
bool OnEmitter(const PathVertex& x);

/// Makes room for one more element and answers it (reusing spare storage).
template <class T>
T& PushSlot(Array<T>& array) {
    const int32_t size = array.Size();
    if (static_cast<uint32_t>(size) < array.Capacity()) {
        array.SetSize(size + 1);
    } else {
        array.Append(T());
    }
    return array[static_cast<uint32_t>(size)];
}

/// Drops the last element (its storage stays for reuse).
template <class T>
void PopSlot(Array<T>& array) {
    if (array.Size() > 0) array.SetSize(array.Size() - 1);
}

/// Gives array room for count elements without changing its size.
template <class T>
void ReserveSlots(Array<T>& array, uint32_t count) {
    if (array.Capacity() >= count) return;
    const int32_t size = array.Size();
    Array<T> bigger;
    bigger.Initialize(static_cast<int32_t>(count), 0);
    for (int32_t i = 0; i < size; ++i)
        bigger[static_cast<uint32_t>(i)] = array[static_cast<uint32_t>(i)];
    bigger.SetSize(size);
    array = std::move(bigger);
}

/// Moves array's storage, spare slots included, into a new block allocated by the calling
/// thread. Worker buffers reserved while the render is set up all come from that thread's
/// heap, next to the shared scene data and to each other; a worker that writes them on every
/// sample would keep stealing those cache lines from the other workers. Moved once on the
/// worker thread, they live in its own heap.
template <class T>
void MoveStorageToThisThread(Array<T>& array) {
    const uint32_t capacity = array.Capacity();
    if (capacity == 0 || array.IsBorrowed()) return;
    const int32_t size = array.Size();
    Array<T> moved;
    moved.Initialize(0, capacity);
    for (uint32_t i = 0; i < capacity; ++i)
        moved[i] = array[i];
    moved.SetSize(size);
    array = std::move(moved);
}

}  // namespace vsdk

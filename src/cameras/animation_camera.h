// animation_camera.h: a camera moving along a path of node cameras as its time changes.
// Every camera query goes to a working camera, re-cloned from node 0 at each time change.
#pragma once

#include <array>
#include <cstdint>

#include "cameras/camera.h"
#include "foundation/array.h"
#include "module/named_module.h"
#include "module/parameter_table.h"

namespace vsdk {

/// One node of the path: a camera, its time and its travel speeds.
struct CameraNode {
    static constexpr float kDefaultTranslationSpeed = 0.25f;
    static constexpr float kDefaultRotationSpeed = 0.0872665f;  // 5 degrees

    Handle<Camera> camera;
    float time = -1.0f;
    /// Distance per unit of travel time.
    float translationSpeed = kDefaultTranslationSpeed;
    /// Radians per unit of travel time.
    float rotationSpeed = kDefaultRotationSpeed;
};

/// One entry of the frame selection; kAbsent marks a missing bound.
struct FrameRange {
    static constexpr uint32_t kAbsent = 0xFFFFFFFFu;
    uint32_t first = kAbsent;
    uint32_t last = kAbsent;
};

/// A camera frame as six numbers: position x, y, z, then the three Euler angles (radians)
/// that Transform::GetEulerAngles gives.
struct CameraPose {
    std::array<float, 6> values{};

    /// The pose of a camera's frame, angles wrapped.
    static CameraPose Of(const Camera& camera);
    /// Brings each angle into [0, 2π] (negative ones into (0, 2π]).
    void WrapAngles();
    /// The frame with this rotation and translation.
    Transform ToFrame() const;
};

/// The travel time between two poses at the given speeds: the larger of the
/// distance over translationSpeed and the largest short-way turn over rotationSpeed.
float TravelTime(const CameraPose& a, const CameraPose& b, float translationSpeed,
                 float rotationSpeed);

/// Parameters:
///   "Normalized Time"  Real     the time over the last node's time (written: Real only)
///   "Time"             Real     0 (written: Real only, with nodes)
///   "Duration"         Real     10
///   "Rate"             Integer  25, stored for the caller
///   "Interpolation"    String   "Linear" ("None", "Linear" or "Spline")
///   "Frame Selection"  String   "" (all frames), e.g. "3-8,15,17-20", stored for the caller
///   "./Node<i>/Time", "./Node<i>/Translation", "./Node<i>/Rotation"  Real, per node
/// Any other name goes to every node camera and the working camera (true when all accept);
/// options and groups are node 0's camera's. Nodes are appended with SetChildByName.
class AnimationCamera final : public NamedModule<AnimationCamera, TabledModule<Camera>> {
  public:
    static constexpr const char* kName = "Animation Camera";

    static constexpr int32_t kNone = 0;
    static constexpr int32_t kLinear = 1;
    static constexpr int32_t kSpline = 2;

    AnimationCamera();
    ~AnimationCamera() override;

    // Module.
    /// False with fewer than two nodes; else builds the spline data (under "Spline") and
    /// gives every node its time, the last one the duration.
    bool Initialize() override;
    /// Node cameras cloned; the working camera shared until either copy changes its time.
    Handle<Module> Clone() const override;
    uint32_t GetChildCount() const override;
    Handle<Module>* GetChildCell(uint32_t index) override;
    const Handle<Module>* GetChildCellConst(uint32_t index) const override;
    /// Appends a camera as a node (the name is not used); false for anything else.
    bool SetChildByName(const String& name, const Handle<Module>& replacement,
                        uint32_t kind) override;
    Array<String> GetParameterNames(ModuleGroup* context) override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;
    String GetParameterDescription(const String& name, ModuleGroup* context) override;
    uint32_t GetParameterType(const String& name, ModuleGroup* context) override;
    Array<ParameterValue> GetParameterOptions(const String& name, ModuleGroup* context) override;
    uint32_t GetParameterGroupCount() const override;
    String GetParameterGroupName(uint32_t group) const override;
    uint32_t GetParameterGroupSize(uint32_t group) const override;
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

    // Camera: all go to the working camera; resolution, super-sampling and moves also
    // reach every node camera.
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    void SetResolution(int32_t width, int32_t height) override;
    void GetSuperSampling(int32_t& x, int32_t& y) const override;
    void SetSuperSampling(int32_t x, int32_t y) override;
    Ray GenerateRay(float x, float y) const override;
    Ray GenerateLensRay(float& x, float& y, RandomGenerator* generator,
                        Point3D* lensPoint) const override;
    float GetDirectionDensity(const Point3D& point) const override;
    int32_t GetLensSampleCount() const override;
    Ray GenerateSampleRay(int32_t sample, float x, float y,
                          RandomGenerator* generator) const override;
    Point3D SampleLensPoint(RandomGenerator* generator) const override;
    float GetFocusDistance() const override;
    bool GetFilmSize(float& width, float& height, float& focalLength) const override;
    bool IsPerspective() const override;
    bool IsVisible(const Point3D& point) const override;
    bool Project(const Point3D& point, Point2D& image) const override;
    bool ProjectThroughLens(const Point3D& point, Point3D& lensPoint,
                            Point2D& image) const override;
    float GetPointDepth(const Point3D& point) const override;
    const Transform& GetFrame() const override;
    Transform& GetFrame() override;
    void SetFrame(const Transform& t) override;
    void TransformBy(const Transform& t) override;
    void SetFocusDistance(float distance) override;
    void SetFilmSize(float width, float height, float focalLength) override;

    /// Moves the working camera to time t between the nodes around it; false without nodes.
    bool SetTime(float t);
    /// Appends a node; a negative time (with nodes) is found from the travel from the last
    /// node, negative speeds become the defaults. The first node's clone becomes the
    /// working camera.
    void AddNode(const Handle<Camera>& camera, float time, float translationSpeed,
                 float rotationSpeed);

    // Path timing and the spline (animation_camera_path.cpp).
    bool BuildSpline();
    void ComputeNodeTimes();
    CameraPose EvaluatePath(uint32_t segment, float x) const;
    /// Translation and rotation speed along segment at x, kept above small minimums.
    std::array<float, 2> EvaluateSpeeds(uint32_t segment, float x) const;
    /// Advances current by dx from x (previous takes the old current) and gives the step's
    /// travel time; a step without motion measures the segment's focus and focal change.
    float StepTravelTime(CameraPose& previous, CameraPose& current, uint32_t segment, float x,
                         float dx);
    /// The pose reached after travel time into segment.
    CameraPose FindPathPoint(uint32_t segment, float travel);

    const Array<CameraNode>& GetNodes() const { return m_nodes; }
    bool IsClosed() const { return m_closed != 0; }
    float GetTimeScale() const { return m_timeScale; }
    const Array<FrameRange>& GetFrameSelection() const { return m_frameSelection; }

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    Camera& NodeCamera(uint32_t index);
    /// The working camera, first filled with a new null camera when empty.
    Camera& Working();
    /// The index of a "./Node<i>/" name's node and the parameter after it (0 "Time",
    /// 1 "Translation", 2 "Rotation"); false for any other form or a missing node.
    bool ParseNodeName(const String& name, uint32_t& node, int32_t& field) const;
    String FormatFrameSelection() const;
    bool ParseFrameSelection(const String& text);
    /// Copies a node camera's frame, focus distance and film size into the working camera.
    void TakeNodeValues(const Camera& node);
    /// The segment travel times when the spline data does not describe the nodes.
    float FallbackTravel(uint32_t segment);

    Array<CameraNode> m_nodes;
    Array<FrameRange> m_frameSelection;
    Handle<Camera> m_working;
    float m_duration = 10.0f;
    int32_t m_rate = 25;
    float m_time = 0.0f;
    float m_timeScale = 1.0f;
    Array<CameraPose> m_nodePoses;
    Array<CameraPose> m_poseTangents;
    Array<std::array<float, 2>> m_speedTangents;
    int32_t m_interpolation = kLinear;
    uint8_t m_closed = 0;
};

}  // namespace vsdk

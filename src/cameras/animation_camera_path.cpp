// animation_camera_path.cpp: travel time, the Hermite spline through the nodes, node timing.
// x steps through each segment in 400 float steps of 0.0025, as the timing and search agree.
#include "cameras/animation_camera.h"
#include "foundation/math_constants.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "foundation/array2d.h"
#include "foundation/numeric.h"

namespace vsdk {

namespace {

constexpr float kStep = 0.0025f;
constexpr int kStepsPerSegment = 400;
constexpr float kMinTranslationSpeed = 0.001f;
constexpr float kMinRotationSpeed = 0.00005f;
// A step without any change of pose, focus or focal length still takes this long.
constexpr float kStillStepTime = 0.001f;
// A segment without spline data and without motion takes as long as 400 still steps.
constexpr float kStillSegmentTime = kStillStepTime * kStepsPerSegment;
constexpr float kThird = 1.0f / 3.0f;
constexpr float kTwoThirds = 2.0f / 3.0f;
constexpr float kFourThirds = 4.0f / 3.0f;
// The search gives up past the next node: the cubic beyond x = 2 means nothing.
constexpr float kSearchLimit = 2.0f;
constexpr uint32_t kColumns = 8;  // x, y, z, three angles, two speeds

// The difference of two angles taken the short way round.
float ShortWay(float d) {
    if (std::fabs(d) > std::fabs(d + kTwoPi)) return d + kTwoPi;
    if (std::fabs(d - kTwoPi) < std::fabs(d)) return d - kTwoPi;
    return d;
}

struct Hermite {
    float h00, h10, h11;
    explicit Hermite(float x)
        : h00((2 * x + 1) * (x - 1) * (x - 1)), h10(x * (x - 1) * (x - 1)), h11(x * x * (x - 1)) {}
    float Apply(float p0, float p1, float d0, float d1, bool angle) const {
        const float difference = angle ? ShortWay(p0 - p1) : p0 - p1;
        return p1 + difference * h00 + d0 * h10 + d1 * h11;
    }
};

// The pose and speed row of node i in the right-hand side's column order.
std::array<float, kColumns> Row(const CameraPose& pose, const CameraNode& node) {
    return {pose.values[0], pose.values[1], pose.values[2],        pose.values[3],
            pose.values[4], pose.values[5], node.translationSpeed, node.rotationSpeed};
}

void SetDifference(Array2D<float>& b, uint32_t row, const std::array<float, kColumns>& to,
                   const std::array<float, kColumns>& from) {
    for (uint32_t c = 0; c < kColumns; ++c) {
        const float d = to[c] - from[c];
        b.At(row, c) = (c >= 3 && c < 6) ? ShortWay(d) : d;
    }
}

}  // namespace

float TravelTime(const CameraPose& a, const CameraPose& b, float translationSpeed,
                 float rotationSpeed) {
    const float dx = a.values[0] - b.values[0];
    const float dy = a.values[1] - b.values[1];
    const float dz = a.values[2] - b.values[2];
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz) / translationSpeed;
    float turn = 0;
    for (int i = 3; i < 6; ++i)
        turn = std::fmax(turn, std::fabs(ShortWay(a.values[i] - b.values[i])));
    return std::fmax(distance, turn / rotationSpeed);
}

bool AnimationCamera::BuildSpline() {
    m_nodePoses = Array<CameraPose>();
    m_poseTangents = Array<CameraPose>();
    m_speedTangents = Array<std::array<float, 2>>();
    const uint32_t n = GetChildCount();
    if (n < 2) return false;
    std::vector<std::array<float, kColumns>> rows;
    for (uint32_t i = 0; i < n; ++i) {
        m_nodePoses.Append(CameraPose::Of(NodeCamera(i)));
        rows.push_back(Row(m_nodePoses[i], m_nodes[i]));
    }
    Array2D<float> a;
    a.Resize2D(n, n);
    Array2D<float> b;
    b.Resize2D(n, kColumns);
    for (uint32_t r = 0; r < n; ++r) {
        for (uint32_t c = 0; c < n; ++c)
            a.At(r, c) = 0;
        for (uint32_t c = 0; c < kColumns; ++c)
            b.At(r, c) = 0;
    }
    for (uint32_t i = 1; i + 1 < n; ++i) {
        a.At(i, i - 1) = kThird;
        a.At(i, i) = kFourThirds;
        a.At(i, i + 1) = kThird;
        SetDifference(b, i, rows[i + 1], rows[i - 1]);
    }
    if (!m_closed) {
        a.At(0, 0) = kTwoThirds;
        a.At(0, 1) = kThird;
        SetDifference(b, 0, rows[1], rows[0]);
        a.At(n - 1, n - 2) = kThird;
        a.At(n - 1, n - 1) = kTwoThirds;
        SetDifference(b, n - 1, rows[n - 1], rows[n - 2]);
    } else {
        // The first and last tangents agree; the last row joins nodes n − 2 and 1. The
        // cells are assigned in this order, so with few nodes the later ones win.
        a.At(0, 0) = kThird;
        a.At(0, n - 1) = -kThird;
        a.At(n - 1, n - 2) = kThird;
        a.At(n - 1, 1) = kThird;
        a.At(n - 1, n - 1) = kFourThirds;
        SetDifference(b, n - 1, rows[1], rows[n - 2]);
    }
    if (!SolveLinearSystem(a, b)) {
        m_nodePoses = Array<CameraPose>();
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        CameraPose tangent;
        for (uint32_t c = 0; c < 6; ++c)
            tangent.values[c] = b.At(i, c);
        m_poseTangents.Append(tangent);
        m_speedTangents.Append({b.At(i, 6), b.At(i, 7)});
    }
    return true;
}

CameraPose AnimationCamera::EvaluatePath(uint32_t j, float x) const {
    const Hermite h(x);
    const CameraPose& p0 = m_nodePoses[j];
    const CameraPose& p1 = m_nodePoses[j + 1];
    const CameraPose& d0 = m_poseTangents[j];
    const CameraPose& d1 = m_poseTangents[j + 1];
    CameraPose result;
    for (int c = 0; c < 6; ++c)
        result.values[c] = h.Apply(p0.values[c], p1.values[c], d0.values[c], d1.values[c], c >= 3);
    return result;
}

std::array<float, 2> AnimationCamera::EvaluateSpeeds(uint32_t j, float x) const {
    const Hermite h(x);
    const CameraNode& n0 = m_nodes[j];
    const CameraNode& n1 = m_nodes[j + 1];
    const float translation = h.Apply(n0.translationSpeed, n1.translationSpeed,
                                      m_speedTangents[j][0], m_speedTangents[j + 1][0], false);
    const float rotation = h.Apply(n0.rotationSpeed, n1.rotationSpeed, m_speedTangents[j][1],
                                   m_speedTangents[j + 1][1], false);
    return {std::fmax(std::fabs(translation), kMinTranslationSpeed),
            std::fmax(std::fabs(rotation), kMinRotationSpeed)};
}

float AnimationCamera::StepTravelTime(CameraPose& previous, CameraPose& current, uint32_t j,
                                      float x, float dx) {
    previous = current;
    current = EvaluatePath(j, x + dx);
    const std::array<float, 2> speeds = EvaluateSpeeds(j, x + dx * 0.5f);
    const float d = TravelTime(previous, current, speeds[0], speeds[1]);
    if (d >= FLT_MIN) return d;
    // No motion: measure the change of focus and focal length over the segment instead.
    const uint32_t count = GetChildCount();
    const uint32_t k = j + 1 < count ? j + 1 : (m_closed ? 0 : j);
    Camera& from = NodeCamera(j);
    Camera& to = NodeCamera(k);
    CameraPose a, b;
    a.values[0] = from.GetFocusDistance();
    b.values[0] = to.GetFocusDistance();
    float w0 = 0, h0 = 0, f0 = 0, w1 = 0, h1 = 0, f1 = 0;
    if (from.GetFilmSize(w0, h0, f0) && to.GetFilmSize(w1, h1, f1)) {
        a.values[1] = 1;
        b.values[1] = std::fmax(f0, f1) / std::fmin(f0, f1);
    }
    const float change = TravelTime(a, b, speeds[0], speeds[1]);
    return change >= FLT_MIN ? change : kStillStepTime;
}

float AnimationCamera::FallbackTravel(uint32_t j) {
    // Speeds written as 0 through the node parameters would make the travel infinite.
    const float travel =
        TravelTime(CameraPose::Of(NodeCamera(j)), CameraPose::Of(NodeCamera(j + 1)),
                   std::fmax(std::fabs(m_nodes[j].translationSpeed), kMinTranslationSpeed),
                   std::fmax(std::fabs(m_nodes[j].rotationSpeed), kMinRotationSpeed));
    return travel >= FLT_MIN ? travel : kStillSegmentTime;
}

void AnimationCamera::ComputeNodeTimes() {
    const uint32_t count = GetChildCount();
    if (m_interpolation == kNone) {
        for (uint32_t i = 0; i < count; ++i)
            m_nodes[i].time = static_cast<float>(i);
        return;
    }
    if (count == 0) return;
    // The spline walk only when its data describes the present nodes.
    const bool walk = m_poseTangents.Size() == m_nodes.Size() &&
                      m_nodePoses.Size() == m_nodes.Size() &&
                      m_speedTangents.Size() == m_nodes.Size();
    m_nodes[0].time = 0;
    for (uint32_t j = 0; j + 1 < count; ++j) {
        float sum = 0;
        if (walk) {
            CameraPose previous;
            CameraPose current = EvaluatePath(j, 0);
            float x = 0;
            for (int step = 0; step < kStepsPerSegment; ++step) {
                sum += StepTravelTime(previous, current, j, x, kStep);
                x += kStep;
            }
        } else {
            sum = FallbackTravel(j);
        }
        m_nodes[j + 1].time = m_nodes[j].time + sum;
    }
    const float last = m_nodes[count - 1].time;
    m_timeScale = last / m_duration;
    const float factor = m_duration / last;
    for (uint32_t i = 1; i < count; ++i)
        m_nodes[i].time *= factor;
}

CameraPose AnimationCamera::FindPathPoint(uint32_t j, float travel) {
    CameraPose current = EvaluatePath(j, 0);
    if (travel < 0) return current;
    // A non-finite travel (an infinite time scale) would never be reached.
    if (!std::isfinite(travel)) return EvaluatePath(j, 1);
    CameraPose previous;
    float sum = 0;
    float x = 0;
    while (x < kSearchLimit) {
        const float d = StepTravelTime(previous, current, j, x, kStep);
        if (travel < sum + d) return EvaluatePath(j, x + kStep * (travel - sum) / d);
        sum += d;
        x += kStep;
    }
    return current;
}

}  // namespace vsdk

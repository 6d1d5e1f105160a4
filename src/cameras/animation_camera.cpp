// animation_camera.cpp: the animation camera's nodes, parameters, forwarding and time changes.
// A time change replaces the working camera by a fresh clone of node 0 before posing it.
#include "cameras/animation_camera.h"

#include "cameras/pinhole_camera.h"
#include "foundation/math_constants.h"
#include "module/kernel_lookup.h"
#include "module/process_state.h"

#include <cctype>
#include <cmath>

namespace vsdk {

namespace {

// kNodePrefixLength must stay the character count of this text (6), since ParseNodeName starts
// scanning at that offset.
constexpr const char* kNodePrefix = "./Node";
constexpr const char* kResolution = "Resolution";
constexpr uint32_t kNodePrefixLength = 6;
// The order is a contract: a field's index here (0, 1 or 2) is what ParseNodeName returns and what
// GetParameter and SetParameter use to pick the node member.
constexpr const char* kNodeFields[] = {"Time", "Translation", "Rotation"};
constexpr const char* kNodeDescription =
    "The time, translational and rotational speed parameters of the camera at given node.";
// Indexed by m_interpolation, so the order must match kNone (0), kLinear (1) and kSpline (2).
constexpr const char* kInterpolationNames[] = {"None", "Linear", "Spline"};

// Row order must match ParameterIndex, because the position found by name is used directly as the
// switch value.
constexpr ParameterSpec kParameters[] = {
    {"Normalized Time", ParameterType::kReal,
     "The time is given in the range [0,1] for easy control over the frames generation."},
    {"Time", ParameterType::kReal,
     "The current time which controls the camera position and characteristics."},
    {"Duration", ParameterType::kReal,
     "The total duration of the animation in seconds\nused to normalize automatic time "
     "calculation when interpolation is used."},
    {"Rate", ParameterType::kInteger,
     "The rate of the animation in frames per second\ndefines the total renders to be made when "
     "interpolation is used."},
    {"Interpolation", ParameterType::kString,
     "The type of interpolation - Linear and Spline interpolation correspond to linear and cubic "
     "interpolation correspondingly.\nWhen there is no interpolation, only the renders at the "
     "node cameras are produced (useful for batch rendering).",
     kInterpolationNames},
    {"Frame Selection", ParameterType::kString,
     "Enter the frames to be rendered such as \"3-8,15,17-20\". If left empty, all frames will "
     "be rendered."},
};
constexpr ParameterTable kParameterTable(kParameters);

enum ParameterIndex : int32_t {
    kNormalizedTime,
    kTime,
    kDuration,
    kRate,
    kInterpolation,
    kFrameSelection,
};

// The other camera as a Camera handle, when it is one.
Handle<Camera> AsCamera(const Handle<Module>& module) {
    // The empty test has to come first, as the type is read through the handle. The type check is
    // what justifies the static cast below.
    if (module.IsEmpty() || module->GetType() != ModuleType::kCamera) return Handle<Camera>();
    return Handle<Camera>::StaticCast(module);
}

// Interpolates two poses, each angle turning the shorter way round.
CameraPose InterpolatePose(const CameraPose& a, const CameraPose& b, float s) {
    // Position components blend linearly. With s = 0 the result is a, with s = 1 it is b.
    CameraPose result;
    for (int i = 0; i < 3; ++i)
        result.values[i] = a.values[i] + s * (b.values[i] - a.values[i]);
    // Both angles must already lie in [0, 2π], as CameraPose::Of leaves them, because at most one
    // full turn is added or removed here.
    for (int i = 3; i < 6; ++i) {
        const float from = a.values[i];
        const float to = b.values[i];
        float r = from + s * (to - from);
        // Going up directly is longer than going down through zero. From 0.1 to 6.2 the direct way
        // is 6.1 but the other only about 0.183, so the angle falls from 0.1, passes zero and is
        // lifted by 2π to end at 6.2.
        if (to > from && (to - from) > (from - (to - kTwoPi))) {
            r = from + s * (to - kTwoPi - from);
            if (r < 0) r += kTwoPi;
        } else if (to <= from && (from - to) > (to + kTwoPi - from)) {
            // The mirrored case: from 6.2 to 0.1 the angle rises by about 0.183 and, once past 2π,
            // drops by a full turn to end at 0.1.
            r = from + s * (to + kTwoPi - from);
            if (r > kTwoPi) r -= kTwoPi;
        }
        result.values[i] = r;
    }
    return result;
}

// A text scanner with the white-space rules of formatted stream extraction.
class Scanner {
  public:
    // Keeps only the pointer, so the text must outlive the scanner.
    explicit Scanner(const char* text) : m_text(text) {}
    // Writes value only on success. ParseFrameSelection relies on this to leave a bound at kAbsent
    // when no number follows.
    bool ReadUnsigned(uint32_t& value) {
        SkipSpace();
        if (!std::isdigit(static_cast<unsigned char>(*m_text))) return false;
        uint64_t read = 0;
        while (std::isdigit(static_cast<unsigned char>(*m_text))) {
            read = read * 10 + static_cast<uint64_t>(*m_text++ - '0');
            // Testing after each digit keeps the 64-bit total from overflowing, however many
            // digits the text has.
            if (read > 0xFFFFFFFFull) return false;
        }
        value = static_cast<uint32_t>(read);
        return true;
    }
    bool ReadChar(char& c) {
        SkipSpace();
        // The terminator is not consumed, so repeated calls at the end keep failing instead of
        // running past the text. The output character is then left as it was.
        if (*m_text == '\0') return false;
        c = *m_text++;
        return true;
    }

  private:
    void SkipSpace() {
        while (std::isspace(static_cast<unsigned char>(*m_text)))
            ++m_text;
    }
    const char* m_text;
};

}  // namespace

CameraPose CameraPose::Of(const Camera& camera) {
    const Transform& frame = camera.GetFrame();
    const Point3D angles = frame.GetEulerAngles();
    CameraPose pose;
    pose.values = {frame.translation.x,
                   frame.translation.y,
                   frame.translation.z,
                   angles.x,
                   angles.y,
                   angles.z};
    // InterpolatePose corrects by one turn at most and so depends on this wrapping.
    pose.WrapAngles();
    return pose;
}

void CameraPose::WrapAngles() {
    for (int i = 3; i < 6; ++i) {
        float& a = values[i];
        // Whole turns are taken off the magnitude, then the rest is subtracted from 2π. For -7, k
        // is 1, the rest is about 0.717 and the result about 5.566. Exactly -2π gives 2π, not 0.
        if (a < 0) {
            const float k = std::trunc(-a / kTwoPi);
            a = kTwoPi - (-a - k * kTwoPi);
        } else if (a > kTwoPi) {
            // One turn is removed first, then any further whole turns. For 15, about 8.717
            // remains, k is 1 and the result is about 2.434. An angle of exactly 2π is left alone.
            const float k = std::trunc((a - kTwoPi) / kTwoPi);
            a = (a - kTwoPi) - k * kTwoPi;
        }
    }
}

// The inverse of Of: values 3 to 5 give the rotation, and values 0 to 2 are then written as the
// translation.
Transform CameraPose::ToFrame() const {
    Transform frame = Transform::FromEulerAngles(values[3], values[4], values[5]);
    frame.translation = {values[0], values[1], values[2]};
    return frame;
}

AnimationCamera::AnimationCamera() = default;
AnimationCamera::~AnimationCamera() = default;

bool AnimationCamera::Initialize() {
    // Each segment needs a node at both ends. The test also keeps the Size() - 1 index below in
    // range.
    if (m_nodes.Size() < 2) return false;
    // A path counts as closed when its first and last nodes hold equal camera handles, not when
    // two different cameras merely stand at the same place.
    m_closed = m_nodes[static_cast<uint32_t>(m_nodes.Size() - 1)].camera == m_nodes[0].camera;
    // The spline data is built only here, so switching to "Spline" later needs another Initialize.
    // Until the tangent count equals the node count, SetTime holds the previous node's frame.
    if (m_interpolation == kSpline) BuildSpline();
    ComputeNodeTimes();
    return true;
}

Handle<Module> AnimationCamera::Clone() const {
    AnimationCamera* copy = new AnimationCamera();
    Handle<Module> result(copy);
    copy->SetLabel(GetLabelRefConst());
    // The qualified calls reach the frame stored in the Camera base. An unqualified GetFrame would
    // give the working camera's frame instead.
    copy->Camera::GetFrame() = Camera::GetFrame();
    copy->m_nodes.Assign(m_nodes);
    copy->m_frameSelection.Assign(m_frameSelection);
    copy->m_working = m_working;
    copy->m_duration = m_duration;
    copy->m_rate = m_rate;
    copy->m_time = m_time;
    copy->m_timeScale = m_timeScale;
    copy->m_nodePoses.Assign(m_nodePoses);
    copy->m_poseTangents.Assign(m_poseTangents);
    copy->m_speedTangents.Assign(m_speedTangents);
    copy->m_interpolation = m_interpolation;
    copy->m_closed = m_closed;
    // Each node gets its own clone, even where two nodes hold the same camera. That is why
    // m_closed is copied from the source above and not derived again from the cells.
    for (uint32_t i = 0; i < static_cast<uint32_t>(copy->m_nodes.Size()); ++i) {
        Handle<Camera> cloned = AsCamera(copy->NodeCamera(i).Clone());
        // If the clone is not a camera, a plain Camera takes its place, so the copy keeps the same
        // number of nodes and no cell is left empty.
        copy->m_nodes[i].camera = cloned.IsEmpty() ? Handle<Camera>(new Camera()) : cloned;
    }
    return result;
}

uint32_t AnimationCamera::GetChildCount() const {
    return static_cast<uint32_t>(m_nodes.Size());
}

// Gives out the cell itself, or null past the end. A camera swapped in through it does not show in
// the working camera until the next SetTime.
Handle<Module>* AnimationCamera::GetChildCell(uint32_t index) {
    return index < GetChildCount() ? &m_nodes[index].camera : nullptr;
}

const Handle<Module>* AnimationCamera::GetChildCellConst(uint32_t index) const {
    return index < GetChildCount() ? &m_nodes[index].camera : nullptr;
}

bool AnimationCamera::SetChildByName(const String&, const Handle<Module>& replacement, uint32_t) {
    const Handle<Camera> camera = AsCamera(replacement);
    if (camera.IsEmpty()) return false;
    // Nodes added this way are one time unit apart: the first gets 0, the next 1, then 2. After a
    // last node at time 4.5 the new one gets 5.5.
    const float time =
        m_nodes.IsEmpty() ? 0.0f : m_nodes[static_cast<uint32_t>(m_nodes.Size() - 1)].time + 1.0f;
    AddNode(camera, time, CameraNode::kDefaultTranslationSpeed, CameraNode::kDefaultRotationSpeed);
    return true;
}

void AnimationCamera::AddNode(const Handle<Camera>& camera, float time, float translationSpeed,
                              float rotationSpeed) {
    // Only a node with a predecessor can have its time derived. A first node keeps a negative time
    // as given.
    if (time < 0 && !m_nodes.IsEmpty()) {
        const uint32_t last = static_cast<uint32_t>(m_nodes.Size() - 1);
        const CameraPose from = CameraPose::Of(NodeCamera(last));
        const CameraPose to = CameraPose::Of(*camera);
        // The default speeds are used here, not the ones passed in. The fmax with zero also turns
        // a NaN travel time into 0, so the new node cannot land before the last one.
        const float travel = std::fmax(TravelTime(from, to, CameraNode::kDefaultTranslationSpeed,
                                                  CameraNode::kDefaultRotationSpeed),
                                       0.0f);
        // One thirtieth per whole unit of travel.
        const float units = travel >= 4294967295.0f ? 4294967295.0f : std::trunc(travel);
        // Fractions of a travel unit are dropped. A move of 2 length units at speed 0.25 takes 8
        // units and adds about 0.267; a travel below one unit gives the new node the same time as
        // the last.
        time = m_nodes[last].time + units * 0.033333335f;
    }
    CameraNode node;
    node.camera = camera;
    node.time = time;
    // Zero is kept as given; only negative speeds are replaced by the default.
    node.translationSpeed =
        translationSpeed < 0 ? CameraNode::kDefaultTranslationSpeed : translationSpeed;
    node.rotationSpeed = rotationSpeed < 0 ? CameraNode::kDefaultRotationSpeed : rotationSpeed;
    m_nodes.Append(node);
    // Lets camera queries be answered before any SetTime. Later nodes leave the working camera
    // untouched.
    if (m_nodes.Size() == 1) m_working = AsCamera(NodeCamera(0).Clone());
}

// Non-const because GetOrCreate may fill the cell. The const group queries below therefore read
// the node's handle directly.
Camera& AnimationCamera::NodeCamera(uint32_t index) {
    return *m_nodes[index].camera.GetOrCreate();
}

Camera& AnimationCamera::Working() {
    return *m_working.GetOrCreate();
}

// For example, "./Node12/Time" gives node 12 and field 0, provided at least 13 nodes exist. On
// failure node may already have been written, so callers must use the outputs only after true.
bool AnimationCamera::ParseNodeName(const String& name, uint32_t& node, int32_t& field) const {
    if (!name.StartsWith(kNodePrefix)) return false;
    Scanner scanner(name.CStr() + kNodePrefixLength);
    const char next = name[kNodePrefixLength];
    // The scanner skips leading white space, so without this test "./Node 1/Time" would be
    // accepted as node 1.
    if (!std::isdigit(static_cast<unsigned char>(next))) return false;
    if (!scanner.ReadUnsigned(node) || node >= GetChildCount()) return false;
    field = FindName(name.GetPathRemainder(), kNodeFields);
    return field >= 0;
}

Array<String> AnimationCamera::GetParameterNames(ModuleGroup*) {
    Array<String> names = kParameterTable.GetNames();
    // The list grows by three names per node, so it has to be fetched again after nodes are added.
    // Names that GetParameter passes on to the working camera are not in it.
    for (uint32_t i = 0; i < GetChildCount(); ++i) {
        for (const char* field : kNodeFields)
            names.Append(kNodePrefix + FormatUnsigned(i) + "/" + field);
    }
    return names;
}

bool AnimationCamera::GetParameter(const String& name, ParameterValue& value,
                                   ModuleGroup* context) {
    uint32_t node = 0;
    int32_t field = 0;
    // A name with the node prefix is settled here: if it does not parse, it fails and is not
    // offered to the working camera.
    if (name.StartsWith(kNodePrefix)) {
        if (!ParseNodeName(name, node, field)) return false;
        const CameraNode& n = m_nodes[node];
        value = ParameterValue::Real(
            field == 0 ? n.time : (field == 1 ? n.translationSpeed : n.rotationSpeed));
        return true;
    }
    switch (kParameterTable.IndexOf(name)) {
        // The current time over the last node's time: at time 2.5 with the last node at 10 this
        // reads 0.25.
        case kNormalizedTime: {
            const float last =
                m_nodes.IsEmpty() ? 0.0f : m_nodes[static_cast<uint32_t>(m_nodes.Size() - 1)].time;
            // One node (or duration 0) puts the last node at time 0: read 0, not 0/0.
            value = ParameterValue::Real(last == 0.0f ? 0.0f : m_time / last);
            return true;
        }
        case kTime:
            value = ParameterValue::Real(m_time);
            return true;
        case kDuration:
            value = ParameterValue::Real(m_duration);
            return true;
        case kRate:
            value = ParameterValue::Integer(m_rate);
            return true;
        case kInterpolation: {
            const char* mode = ChoiceName(m_interpolation, kInterpolationNames);
            if (mode == nullptr) return false;
            value = ParameterValue(mode);
            return true;
        }
        case kFrameSelection:
            value = ParameterValue(FormatFrameSelection());
            return true;
        default:
            if (m_working.IsEmpty()) return false;
            return m_working->GetParameter(name, value, context);
    }
}

bool AnimationCamera::SetParameter(const String& name, const ParameterValue& value,
                                   ModuleGroup* context) {
    uint32_t node = 0;
    int32_t field = 0;
    if (name.StartsWith(kNodePrefix)) {
        if (!ParseNodeName(name, node, field)) return false;
        float number = 0.0f;
        // Read into a local first, so a value of the wrong type leaves the node unchanged.
        if (!ReadAnyReal(value, number)) return false;
        // Only the stored number changes. The nodes are not sorted again and the working camera is
        // not posed again; both the search and the blend in SetTime use the new value at its next
        // call.
        CameraNode& n = m_nodes[node];
        (field == 0 ? n.time : (field == 1 ? n.translationSpeed : n.rotationSpeed)) = number;
        return true;
    }
    const bool isText = value.GetType() == ParameterType::kString;
    switch (kParameterTable.IndexOf(name)) {
        case kNormalizedTime:
            // The empty test also protects the Size() - 1 index in the next statement.
            if (value.GetType() != ParameterType::kReal || m_nodes.IsEmpty()) return false;
            return SetTime(value.GetReal() *
                           m_nodes[static_cast<uint32_t>(m_nodes.Size() - 1)].time);
        case kTime:
            if (value.GetType() != ParameterType::kReal || m_nodes.IsEmpty()) return false;
            return SetTime(value.GetReal());
        case kDuration:
            // Only stored here. The node times follow it when Initialize next runs
            // ComputeNodeTimes.
            return ReadAnyReal(value, m_duration);
        case kRate:
            return ReadAnyInteger(value, m_rate);
        case kInterpolation:
            // A value that is not text leaves the switch and is offered to the cameras below, as
            // an unknown name is.
            if (isText) return ReadChoice(value, kInterpolationNames, m_interpolation, false);
            break;
        case kFrameSelection:
            if (isText) return ParseFrameSelection(value.GetString());
            break;
        default:
            break;
    }
    // Anything else belongs to the cameras: every one of them is asked.
    if (m_nodes.IsEmpty() && m_working.IsEmpty()) return false;
    // A refused resolution is reported once, not by every camera in turn.
    uint32_t width = 0;
    // The two sizes serve only this check; the cameras receive the original value.
    uint32_t height = 0;
    if (name.Equals(kResolution) &&
        !pinhole_camera::ReadResolution(value, width, height, FindContextLog(context))) {
        return false;
    }
    // There is no early exit: after a refusal the remaining cameras are still asked, so a false
    // result can mean that some of them took the value.
    bool all = true;
    for (uint32_t i = 0; i < GetChildCount(); ++i) {
        if (!NodeCamera(i).SetParameter(name, value, context)) all = false;
    }
    // Set here as well so that the change shows at once. The node cameras need it too, because the
    // next SetTime replaces the working camera with a clone of node 0.
    if (!m_working.IsEmpty() && !m_working->SetParameter(name, value, context)) all = false;
    return all;
}

String AnimationCamera::GetParameterDescription(const String& name, ModuleGroup*) {
    // Only the prefix is tested, so the text is given even for a node that does not exist.
    if (name.StartsWith(kNodePrefix)) return kNodeDescription;
    return kParameterTable.GetDescription(name);
}

uint32_t AnimationCamera::GetParameterType(const String& name, ModuleGroup* context) {
    uint32_t node = 0;
    int32_t field = 0;
    if (ParseNodeName(name, node, field)) return ParameterType::kReal;
    return TabledModule<Camera>::GetParameterType(name, context);
}

Array<ParameterValue> AnimationCamera::GetParameterOptions(const String& name,
                                                           ModuleGroup* context) {
    // Node 0 answers for all the cameras, here and in the group queries below, since the working
    // camera is cloned from it.
    if (m_nodes.IsEmpty()) return Array<ParameterValue>();
    return NodeCamera(0).GetParameterOptions(name, context);
}

uint32_t AnimationCamera::GetParameterGroupCount() const {
    return m_nodes.IsEmpty() ? 0 : m_nodes[0].camera->GetParameterGroupCount();
}

String AnimationCamera::GetParameterGroupName(uint32_t group) const {
    return m_nodes.IsEmpty() ? String() : m_nodes[0].camera->GetParameterGroupName(group);
}

uint32_t AnimationCamera::GetParameterGroupSize(uint32_t group) const {
    return m_nodes.IsEmpty() ? 0 : m_nodes[0].camera->GetParameterGroupSize(group);
}

uint32_t AnimationCamera::GetParameterGroupItemFlag(uint32_t group, uint32_t item) const {
    return m_nodes.IsEmpty() ? 0 : m_nodes[0].camera->GetParameterGroupItemFlag(group, item);
}

String AnimationCamera::GetParameterGroupItem(uint32_t group, uint32_t item) const {
    return m_nodes.IsEmpty() ? String() : m_nodes[0].camera->GetParameterGroupItem(group, item);
}

// Writes the form that ParseFrameSelection reads: ranges {3, 8} and {15, absent} give "3-8,15".
String AnimationCamera::FormatFrameSelection() const {
    String text;
    for (int32_t i = 0; i < m_frameSelection.Size(); ++i) {
        const FrameRange& range = m_frameSelection[static_cast<uint32_t>(i)];
        if (i > 0) text = text + ",";
        if (range.first != FrameRange::kAbsent && range.last != FrameRange::kAbsent)
            text = text + FormatUnsigned(range.first) + "-" + FormatUnsigned(range.last);
        else if (range.first != FrameRange::kAbsent)
            text = text + FormatUnsigned(range.first);
        else if (range.last != FrameRange::kAbsent)
            text = text + FormatUnsigned(range.last);
    }
    return text;
}

bool AnimationCamera::ParseFrameSelection(const String& text) {
    // The old selection is dropped before parsing, so a text that fails part-way leaves the ranges
    // read up to that point.
    m_frameSelection = Array<FrameRange>();
    Scanner scanner(text.CStr());
    for (;;) {
        FrameRange range;
        // Must start at a value other than a comma: at the end of the text ReadChar leaves it
        // alone, and the test after the append then stops the loop.
        char separator = 0;
        // Running out of numbers counts as success. An empty text gives an empty selection, and
        // "3,,5" stops after 3.
        if (!scanner.ReadUnsigned(range.first)) return true;
        if (!scanner.ReadChar(separator) || separator == ',') {
            m_frameSelection.Append(range);
            if (separator != ',') return true;
            continue;
        }
        // Any other character after a single number fails, and that number is not added. "3,5x"
        // returns false with only 3 stored.
        if (separator != '-') return false;
        // A missing or unreadable end ("5-", "5-x") stays absent and ends the text.
        const bool hasEnd = scanner.ReadUnsigned(range.last);
        m_frameSelection.Append(range);
        // Whatever character follows a complete range is consumed as the separator, and the loop
        // goes on with the next number.
        if (!hasEnd || !scanner.ReadChar(separator)) return true;
    }
}

bool AnimationCamera::SetTime(float t) {
    if (m_nodes.IsEmpty()) return false;
    const uint32_t count = GetChildCount();
    // Index of the first node whose time is not before t: 0 means at or before the first node,
    // count means past the last. With node times 0, 2 and 5, t = 2 gives 1, t = 3 gives 2 and t =
    // 6 gives 3.
    uint32_t next = 0;
    if (t > m_nodes[0].time) {
        next = count;
        for (uint32_t i = 1; i < count; ++i) {
            if (t <= m_nodes[i].time) {
                next = i;
                break;
            }
        }
    }
    // Starting from node 0 again discards edits made to the working camera alone. Whatever is not
    // set below, such as the resolution, comes from node 0, and for next = 0 the clone is already
    // the full answer.
    const Handle<Camera> fresh = AsCamera(NodeCamera(0).Clone());
    m_working = fresh.IsEmpty() ? Handle<Camera>(new Camera()) : fresh;
    m_time = t;
    // Past the end the camera holds the last node's pose; there is no extrapolation.
    if (next == count) {
        TakeNodeValues(NodeCamera(count - 1));
    } else if (next > 0) {
        const uint32_t previous = next - 1;
        const float timeP = m_nodes[previous].time;
        const float timeC = m_nodes[next].time;
        Camera& p = NodeCamera(previous);
        Camera& c = NodeCamera(next);
        if (m_interpolation == kNone) {
            // A tie goes to the later node.
            TakeNodeValues((timeC - t) > (t - timeP) ? p : c);
        } else {
            // Weight of the previous node, 1 at timeP and 0 at timeC: between times 2 and 5, t = 3
            // gives 2/3. The search ensures timeP < t <= timeC, so the divisor is not zero even
            // when some nodes share a time.
            const float w = (timeC - t) / (timeC - timeP);
            Camera& working = Working();
            if (m_interpolation == kLinear) {
                working.SetFrame(
                    InterpolatePose(CameraPose::Of(p), CameraPose::Of(c), 1 - w).ToFrame());
            } else if (m_poseTangents.Size() == m_nodes.Size()) {
                // The elapsed node time is scaled into travel time, the unit FindPathPoint
                // expects, and previous doubles as the segment index.
                working.SetFrame(FindPathPoint(previous, (t - timeP) * m_timeScale).ToFrame());
            } else {
                working.SetFrame(p.GetFrame());
            }
            // Focus and film size blend linearly in spline mode too; only the frame follows the
            // curve.
            working.SetFocusDistance(w * p.GetFocusDistance() + (1 - w) * c.GetFocusDistance());
            float pw = 0, ph = 0, pf = 0, cw = 0, ch = 0, cf = 0;
            // If either node has no film size to give, the working camera keeps the one cloned
            // from node 0.
            if (p.GetFilmSize(pw, ph, pf) && c.GetFilmSize(cw, ch, cf))
                working.SetFilmSize(w * pw + (1 - w) * cw, w * ph + (1 - w) * ch,
                                    w * pf + (1 - w) * cf);
        }
    }
    // Copies the pose into the frame stored in the Camera base, which is separate from the one the
    // overridden GetFrame returns. Clone copies that base frame.
    Camera::GetFrame() = Working().GetFrame();
    return true;
}

// Carries over just these values, so at another node the remaining settings are still those of
// node 0.
void AnimationCamera::TakeNodeValues(const Camera& node) {
    Camera& working = Working();
    working.SetFrame(node.GetFrame());
    working.SetFocusDistance(node.GetFocusDistance());
    float width = 0, height = 0, focalLength = 0;
    if (node.GetFilmSize(width, height, focalLength))
        working.SetFilmSize(width, height, focalLength);
}

const ParameterTable& AnimationCamera::GetParameterTable() const {
    return kParameterTable;
}

// Forwarding to the working camera. Reading an empty cell answers the shared null camera.

int32_t AnimationCamera::GetWidth() const {
    return m_working->GetWidth();
}
int32_t AnimationCamera::GetHeight() const {
    return m_working->GetHeight();
}
void AnimationCamera::SetResolution(int32_t width, int32_t height) {
    // Refused here once, not by every camera in turn.
    if (width >= 1 && height >= 1 &&
        !pinhole_camera::CheckResolution(width, height, *GetProcessLog())) {
        // Leaves every camera at its old size. Sizes below 1 skip this check and go on to the
        // cameras themselves.
        return;
    }
    // The nodes must follow the working camera here, or the next SetTime would bring back node 0's
    // old resolution.
    Working().SetResolution(width, height);
    for (uint32_t i = 0; i < GetChildCount(); ++i)
        NodeCamera(i).SetResolution(width, height);
}
void AnimationCamera::GetSuperSampling(int32_t& x, int32_t& y) const {
    m_working->GetSuperSampling(x, y);
}
// Also written to the nodes, so that the setting survives the next clone of node 0.
void AnimationCamera::SetSuperSampling(int32_t x, int32_t y) {
    Working().SetSuperSampling(x, y);
    for (uint32_t i = 0; i < GetChildCount(); ++i)
        NodeCamera(i).SetSuperSampling(x, y);
}
Ray AnimationCamera::GenerateRay(float x, float y) const {
    return m_working->GenerateRay(x, y);
}
Ray AnimationCamera::GenerateLensRay(float& x, float& y, RandomGenerator* generator,
                                     Point3D* lensPoint) const {
    return m_working->GenerateLensRay(x, y, generator, lensPoint);
}
float AnimationCamera::GetDirectionDensity(const Point3D& point) const {
    return m_working->GetDirectionDensity(point);
}
int32_t AnimationCamera::GetLensSampleCount() const {
    return m_working->GetLensSampleCount();
}
Ray AnimationCamera::GenerateSampleRay(int32_t sample, float x, float y,
                                       RandomGenerator* generator) const {
    return m_working->GenerateSampleRay(sample, x, y, generator);
}
Point3D AnimationCamera::SampleLensPoint(RandomGenerator* generator) const {
    return m_working->SampleLensPoint(generator);
}
float AnimationCamera::GetFocusDistance() const {
    return m_working->GetFocusDistance();
}
bool AnimationCamera::GetFilmSize(float& width, float& height, float& focalLength) const {
    return m_working->GetFilmSize(width, height, focalLength);
}
bool AnimationCamera::IsPerspective() const {
    return m_working->IsPerspective();
}
bool AnimationCamera::IsVisible(const Point3D& point) const {
    return m_working->IsVisible(point);
}
bool AnimationCamera::Project(const Point3D& point, Point2D& image) const {
    return m_working->Project(point, image);
}
bool AnimationCamera::ProjectThroughLens(const Point3D& point, Point3D& lensPoint,
                                         Point2D& image) const {
    return m_working->ProjectThroughLens(point, lensPoint, image);
}
float AnimationCamera::GetPointDepth(const Point3D& point) const {
    return m_working->GetPointDepth(point);
}
const Transform& AnimationCamera::GetFrame() const {
    // The cast selects the const overload of GetFrame on the working camera.
    return static_cast<const Camera&>(*m_working).GetFrame();
}
// The reference points into the current working camera, which SetTime replaces, so it should not
// be held across a time change.
Transform& AnimationCamera::GetFrame() {
    return Working().GetFrame();
}
// Affects the working camera alone and lasts until the next SetTime. The same holds for
// SetFocusDistance and SetFilmSize.
void AnimationCamera::SetFrame(const Transform& t) {
    Working().SetFrame(t);
}
// Unlike SetFrame, this moves the node cameras too, so later time changes start from the moved
// nodes.
void AnimationCamera::TransformBy(const Transform& t) {
    Working().TransformBy(t);
    for (uint32_t i = 0; i < GetChildCount(); ++i)
        NodeCamera(i).TransformBy(t);
}
void AnimationCamera::SetFocusDistance(float distance) {
    Working().SetFocusDistance(distance);
}
void AnimationCamera::SetFilmSize(float width, float height, float focalLength) {
    Working().SetFilmSize(width, height, focalLength);
}

}  // namespace vsdk

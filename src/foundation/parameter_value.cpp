// parameter_value.cpp: construction, deep copies and the lenient readers of typed values.
// The shared defaults that mismatched readers return are built once and never destroyed.
#include "foundation/parameter_value.h"

#include "foundation/parameter_source.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace vsdk {

namespace {

struct TypeName {
    uint32_t type;
    const char* name;
};

constexpr TypeName kTypeNames[] = {
    {ParameterType::kBoolean, "Boolean"},
    {ParameterType::kInteger, "Integer"},
    {ParameterType::kReal, "Real"},
    {ParameterType::kString, "String"},
    {ParameterType::kMatrix, "Matrix"},
    {ParameterType::kRGB, "RGB"},
    {ParameterType::kTransform, "Transform"},
    {ParameterType::kFile, "File"},
    {ParameterType::kPoint2DList, "Point2D List"},
    {ParameterType::kPoint3DList, "Point3D List"},
    {ParameterType::kTriangleIndexList, "Triangle Index List"},
    {ParameterType::kTransformList, "Transform List"},
};

template <class T>
const T& SharedDefault() {
    static const T* const object = new T();
    return *object;
}

// Distinct defaults for "null object of the right type" and "value of another type", so
// that neither can be mistaken for the other by address.
struct NullString : String {};
struct OtherString : String {};
struct NullFile : String {};
struct OtherFile : String {};

template <class T>
T* CopyOf(const T* object) {
    return object ? new T(*object) : nullptr;
}

// An owned heap object takes the source's value: freed for a null source, assigned when
// present (so a String of the same size keeps its buffer), else newly copied.
template <class T>
void AssignInPlace(T*& target, const T* source) {
    if (source == nullptr) {
        delete target;
        target = nullptr;
    } else if (target != nullptr) {
        *target = *source;
    } else {
        target = new T(*source);
    }
}

// Truncation toward zero that stays defined for NaN and for values outside the int range.
int32_t TruncateToInteger(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace

const char* GetParameterTypeName(uint32_t type) {
    for (const TypeName& entry : kTypeNames) {
        if (entry.type == type) return entry.name;
    }
    return "";
}

uint32_t GetParameterTypeCode(const char* name) {
    if (name == nullptr) return ParameterType::kEmpty;
    for (const TypeName& entry : kTypeNames) {
        if (std::strcmp(entry.name, name) == 0) return entry.type;
    }
    return ParameterType::kEmpty;
}

bool ParameterValue::IsHeapType(uint32_t type) {
    return type == ParameterType::kString || type == ParameterType::kMatrix ||
           type == ParameterType::kRGB || type == ParameterType::kTransform ||
           type == ParameterType::kFile || type == ParameterType::kSource;
}

bool ParameterValue::IsInlineType(uint32_t type) {
    return type <= ParameterType::kReal;
}

ParameterValue::ParameterValue() noexcept = default;

ParameterValue::ParameterValue(const ParameterValue& other) {
    CopyFrom(other);
}

ParameterValue::ParameterValue(ParameterValue&& other) noexcept
    : m_type(other.m_type),
      m_flag(other.m_flag),
      m_byReference(other.m_byReference),
      m_value(other.m_value) {
    other.m_type = ParameterType::kEmpty;
    other.m_byReference = false;
}

ParameterValue::~ParameterValue() {
    Destroy();
}

ParameterValue::ParameterValue(const char* text, bool flagged)
    : m_type(ParameterType::kString), m_flag(flagged ? 1 : 0) {
    m_value.string = new String(text);
}

ParameterValue::ParameterValue(const String& text, bool flagged)
    : m_type(ParameterType::kString), m_flag(flagged ? 1 : 0) {
    m_value.string = new String(text);
}

ParameterValue::ParameterValue(const RGB& color) : m_type(ParameterType::kRGB) {
    m_value.rgb = new RGB(color);
}

ParameterValue ParameterValue::Boolean(bool value) {
    ParameterValue v;
    v.m_type = ParameterType::kBoolean;
    v.m_value.boolean = value ? 1 : 0;
    return v;
}

ParameterValue ParameterValue::Integer(int32_t value) {
    ParameterValue v;
    v.m_type = ParameterType::kInteger;
    v.m_value.integer = value;
    return v;
}

ParameterValue ParameterValue::Real(float value) {
    ParameterValue v;
    v.m_type = ParameterType::kReal;
    v.m_value.real = value;
    return v;
}

ParameterValue ParameterValue::FromTransform(const Transform& transform) {
    ParameterValue v;
    v.m_type = ParameterType::kTransform;
    v.m_value.transform = new Transform(transform);
    return v;
}

ParameterValue ParameterValue::File(const String& path) {
    ParameterValue v;
    v.m_type = ParameterType::kFile;
    v.m_value.string = new String(path);
    return v;
}

ParameterValue ParameterValue::Matrix(const Array2D<float>& matrix) {
    ParameterValue v;
    v.m_type = ParameterType::kMatrix;
    v.m_value.matrix = new Array2D<float>(matrix);
    return v;
}

ParameterValue ParameterValue::List(void* object) {
    ParameterValue v;
    v.m_type = ParameterType::kList;
    v.m_value.list = object;
    return v;
}

ParameterValue ParameterValue::Source(const Handle<ParameterSource>& source) {
    ParameterValue v;
    v.m_type = ParameterType::kSource;
    v.m_value.source = source.IsEmpty() ? nullptr : new Handle<ParameterSource>(source);
    return v;
}

ParameterValue ParameterValue::NullOfType(uint32_t type) {
    ParameterValue v;
    v.m_type = type;
    v.m_value.list = nullptr;
    return v;
}

ParameterValue ParameterValue::ReferenceTo(ParameterValue& target) {
    ParameterValue v;
    if (!IsInlineType(target.m_type)) return v;
    v.m_type = target.m_type;
    v.m_flag = target.m_flag;
    v.m_byReference = true;
    v.m_value.reference = target.m_byReference ? target.m_value.reference : &target.m_value;
    return v;
}

void ParameterValue::Destroy() {
    if (m_byReference) return;
    switch (m_type) {
        case ParameterType::kString:
        case ParameterType::kFile:
            delete m_value.string;
            break;
        case ParameterType::kMatrix:
            delete m_value.matrix;
            break;
        case ParameterType::kRGB:
            delete m_value.rgb;
            break;
        case ParameterType::kTransform:
            delete m_value.transform;
            break;
        case ParameterType::kSource:
            delete m_value.source;
            break;
        default:
            break;
    }
    m_value.list = nullptr;
}

// Construction as a copy: same type, flag and reference state; heap objects copied deeply.
void ParameterValue::CopyFrom(const ParameterValue& other) {
    m_type = other.m_type;
    m_flag = other.m_flag;
    m_byReference = other.m_byReference;
    if (m_byReference) {
        m_value.reference = other.m_value.reference;
        return;
    }
    switch (m_type) {
        case ParameterType::kString:
        case ParameterType::kFile:
            m_value.string = CopyOf(other.m_value.string);
            break;
        case ParameterType::kMatrix:
            m_value.matrix = CopyOf(other.m_value.matrix);
            break;
        case ParameterType::kRGB:
            m_value.rgb = CopyOf(other.m_value.rgb);
            break;
        case ParameterType::kTransform:
            m_value.transform = CopyOf(other.m_value.transform);
            break;
        case ParameterType::kSource:
            m_value.source = CopyOf(other.m_value.source);
            break;
        default:
            m_value = other.m_value;
            break;
    }
}

ParameterValue& ParameterValue::operator=(const ParameterValue& other) {
    if (this == &other) return *this;
    if (IsHeapType(other.m_type) && m_type == other.m_type) {
        // Same heap type: assign in place, keeping this value's flag and its object.
        const Value& source = other.m_value;
        switch (m_type) {
            case ParameterType::kString:
            case ParameterType::kFile:
                AssignInPlace(m_value.string, source.string);
                break;
            case ParameterType::kMatrix:
                AssignInPlace(m_value.matrix, source.matrix);
                break;
            case ParameterType::kRGB:
                AssignInPlace(m_value.rgb, source.rgb);
                break;
            case ParameterType::kTransform:
                AssignInPlace(m_value.transform, source.transform);
                break;
            case ParameterType::kSource:
                AssignInPlace(m_value.source, source.source);
                break;
            default:
                break;
        }
        return *this;
    }
    // Copy before destroying: the source may be referred to through this value. A
    // reference to this very value would end up referring to itself: take its value.
    ParameterValue copy(other);
    if (copy.m_byReference && copy.m_value.reference == &m_value) copy.Unbind();
    Destroy();
    m_type = copy.m_type;
    m_flag = copy.m_flag;
    m_byReference = copy.m_byReference;
    m_value = copy.m_value;
    copy.m_type = ParameterType::kEmpty;
    copy.m_byReference = false;
    return *this;
}

ParameterValue& ParameterValue::operator=(ParameterValue&& other) noexcept {
    if (this == &other) return *this;
    if (IsHeapType(other.m_type) && m_type == other.m_type) {
        // The in-place rule keeps this value's flag; taking the object over is equivalent.
        std::swap(m_value, other.m_value);
        return *this;
    }
    if (other.m_byReference && other.m_value.reference == &m_value) other.Unbind();
    Destroy();
    m_type = other.m_type;
    m_flag = other.m_flag;
    m_byReference = other.m_byReference;
    m_value = other.m_value;
    other.m_type = ParameterType::kEmpty;
    other.m_byReference = false;
    return *this;
}

void ParameterValue::Unbind() {
    if (!m_byReference) return;
    const Value referred = *m_value.reference;
    m_byReference = false;
    m_value = referred;
}

bool ParameterValue::HasObject() const {
    return IsHeapType(m_type) && !m_byReference && m_value.list != nullptr;
}

int32_t ParameterValue::GetInteger() const {
    const Value& v = Read();
    switch (m_type) {
        case ParameterType::kBoolean:
            return v.boolean != 0 ? 1 : 0;
        case ParameterType::kInteger:
            return v.integer;
        case ParameterType::kReal:
            return TruncateToInteger(v.real);
        case ParameterType::kMatrix:
            // One element that is not 0.0 (a NaN is not 0.0).
            return (v.matrix && v.matrix->Count() == 1 && !((*v.matrix)[0] == 0.0f)) ? 1 : 0;
        case ParameterType::kSource: {
            const Handle<ParameterSource> source = GetSource();
            if (source->IsVoid()) return 0;
            ParameterValue produced;
            if (!source->Evaluate(0, 0, produced)) return 0;
            // A source producing another source value would recurse: read that as 0.
            return produced.GetType() == ParameterType::kSource ? 0 : produced.GetInteger();
        }
        default:
            return 0;
    }
}

Handle<ParameterSource> ParameterValue::GetSource() const {
    if (m_type == ParameterType::kSource && m_value.source != nullptr) return *m_value.source;
    return Handle<ParameterSource>();
}

float ParameterValue::GetReal() const {
    const Value& v = Read();
    switch (m_type) {
        case ParameterType::kBoolean:
            return v.boolean != 0 ? 1.0f : 0.0f;
        case ParameterType::kInteger:
            return static_cast<float>(v.integer);
        case ParameterType::kReal:
            return v.real;
        default:
            return 0.0f;
    }
}

bool ParameterValue::GetBoolean() const {
    const Value& v = Read();
    switch (m_type) {
        case ParameterType::kBoolean:
            return v.boolean != 0;
        case ParameterType::kInteger:
            return v.integer != 0;
        case ParameterType::kReal:
            return !(v.real == 0.0f);
        default:
            return false;
    }
}

const String& ParameterValue::GetString() const {
    if (m_type != ParameterType::kString) return SharedDefault<OtherString>();
    if (m_value.string == nullptr) return SharedDefault<NullString>();
    return *m_value.string;
}

const String& ParameterValue::GetFile() const {
    if (m_type != ParameterType::kFile) return SharedDefault<OtherFile>();
    if (m_value.string == nullptr) return SharedDefault<NullFile>();
    return *m_value.string;
}

const Transform& ParameterValue::GetTransform() const {
    if (m_type != ParameterType::kTransform || m_value.transform == nullptr) {
        return SharedDefault<Transform>();
    }
    return *m_value.transform;
}

const RGB& ParameterValue::GetRGB() const {
    if (m_type != ParameterType::kRGB || m_value.rgb == nullptr) return SharedDefault<RGB>();
    return *m_value.rgb;
}

const Array2D<float>& ParameterValue::GetMatrix() const {
    if (m_type != ParameterType::kMatrix || m_value.matrix == nullptr) {
        return SharedDefault<Array2D<float>>();
    }
    return *m_value.matrix;
}

void* ParameterValue::GetList() const {
    return m_type == ParameterType::kList ? m_value.list : nullptr;
}

}  // namespace vsdk

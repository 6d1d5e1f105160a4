// parameter_value.h: the typed value passed through every module's parameter interface.
// Readers never fail: a value of another type reads as 0, false, "", black or the identity.
#pragma once

#include <cstdint>

#include "foundation/array2d.h"
#include "foundation/handle.h"
#include "foundation/rgb.h"
#include "foundation/string.h"
#include "foundation/transform.h"

namespace vsdk {

class ParameterSource;

/// The type codes of parameter values, and the codes under which a module reports its list
/// parameters (their values are List values pointing at the module's list).
struct ParameterType {
    static constexpr uint32_t kEmpty = 0;
    static constexpr uint32_t kBoolean = 1;
    static constexpr uint32_t kInteger = 2;
    static constexpr uint32_t kReal = 3;
    static constexpr uint32_t kString = 4;
    static constexpr uint32_t kMatrix = 5;
    /// A value produced on demand by a ParameterSource; only GetInteger reads through it.
    static constexpr uint32_t kSource = 6;
    static constexpr uint32_t kList = 7;
    static constexpr uint32_t kRGB = 1000;
    static constexpr uint32_t kTransform = 1001;
    static constexpr uint32_t kFile = 1003;
    static constexpr uint32_t kPoint2DList = 2000;
    static constexpr uint32_t kPoint3DList = 2001;
    static constexpr uint32_t kTriangleIndexList = 2002;
    static constexpr uint32_t kTransformList = 2003;
};

/// The name of a type code as scene files write it ("Boolean", "Point3D List", ...), or ""
/// for a code without a name.
const char* GetParameterTypeName(uint32_t type);
/// The code of a type name, or ParameterType::kEmpty for an unknown name.
uint32_t GetParameterTypeCode(const char* name);

/// A typed value: a scalar held inline (Boolean, Integer, Real), an owned heap object
/// (String, Matrix, RGB, Transform, File, Source; possibly null), or a borrowed pointer (List).
/// Every value carries a flag byte that only construction, assignment and SetFlag change.
/// A by-reference value (inline types only) reads and follows the storage of another value.
class ParameterValue {
  public:
    ParameterValue() noexcept;
    ParameterValue(const ParameterValue& other);
    ParameterValue(ParameterValue&& other) noexcept;
    ~ParameterValue();

    /// Copies the source: heap objects deeply; a heap value of the target's own type is
    /// assigned in place and the target keeps its flag; otherwise the target takes the
    /// source's type, flag and reference state.
    ParameterValue& operator=(const ParameterValue& other);
    ParameterValue& operator=(ParameterValue&& other) noexcept;

    /// A String value holding a copy of text ("" for null); flagged selects the flag byte 1.
    explicit ParameterValue(const char* text, bool flagged = false);
    /// A String value holding a copy of text made by copy construction (a borrowed String
    /// stays borrowed).
    explicit ParameterValue(const String& text, bool flagged = false);
    explicit ParameterValue(const RGB& color);

    static ParameterValue Boolean(bool value);
    static ParameterValue Integer(int32_t value);
    static ParameterValue Real(float value);
    static ParameterValue FromTransform(const Transform& transform);
    static ParameterValue File(const String& path);
    static ParameterValue Matrix(const Array2D<float>& matrix);
    /// A List value: a pointer the value never owns (a module's list, the kernel, ...).
    static ParameterValue List(void* object);
    /// A value read through source (an empty handle: the shared default, which reads 0).
    static ParameterValue Source(const Handle<ParameterSource>& source);
    /// A heap-typed value without an object (it reads as "", black, the identity...).
    static ParameterValue NullOfType(uint32_t type);
    /// A by-reference value that reads and follows target's storage; target must be of an
    /// inline type (Empty, Boolean, Integer or Real) and outlive the reference.
    static ParameterValue ReferenceTo(ParameterValue& target);

    uint32_t GetType() const { return m_type; }
    uint8_t GetFlag() const { return m_flag; }
    void SetFlag(uint8_t flag) { m_flag = flag; }
    bool IsByReference() const { return m_byReference; }
    /// Turns a by-reference value into a direct one holding the value it referred to.
    void Unbind();
    /// For heap types: whether an object is held.
    bool HasObject() const;

    int32_t GetInteger() const;
    float GetReal() const;
    bool GetBoolean() const;
    const String& GetString() const;
    const String& GetFile() const;
    const Transform& GetTransform() const;
    const RGB& GetRGB() const;
    const Array2D<float>& GetMatrix() const;
    /// The pointer of a List value, null for every other type.
    void* GetList() const;
    /// The source of a Source value (the shared default when it holds none); the shared
    /// default for every other type.
    Handle<ParameterSource> GetSource() const;

  private:
    union Value {
        uint8_t boolean;
        int32_t integer;
        float real;
        String* string;  // String and File
        Array2D<float>* matrix;
        RGB* rgb;
        Transform* transform;
        Handle<ParameterSource>* source;
        void* list;
        Value* reference;  // by-reference inline values: the storage of the referred value
    };

    static bool IsHeapType(uint32_t type);
    static bool IsInlineType(uint32_t type);
    /// The storage that reads go through: the referred value's, or this value's own.
    const Value& Read() const { return m_byReference ? *m_value.reference : m_value; }
    void Destroy();
    void CopyFrom(const ParameterValue& other);

    uint32_t m_type = ParameterType::kEmpty;
    uint8_t m_flag = 0;
    bool m_byReference = false;
    Value m_value{};
};

}  // namespace vsdk

// parameter_source.h: the object behind a parameter value of type code 6.
// A type-6 value holds no number itself; it asks its source, or the shared default one.
#pragma once

#include <cstdint>

#include "foundation/string.h"

namespace vsdk {

class ParameterValue;

/// Produces a parameter value on demand. The engine defines no concrete source: the base
/// instance is the default behind every empty type-6 value, which therefore reads as 0.
class ParameterSource {
  public:
    ParameterSource() = default;
    ParameterSource(const ParameterSource&) = default;
    ParameterSource& operator=(const ParameterSource&) = default;
    virtual ~ParameterSource();

    /// The source's name; the base answers the shared empty String.
    virtual const String& GetName() const;
    /// A void source reads as 0 without being evaluated; the base is not void.
    virtual bool IsVoid() const;
    /// A kind code for hosts that define several sources; the base answers −1.
    virtual int32_t GetKind() const;
    /// Writes the value for the two selectors into out; false (out untouched) when there is
    /// none. The base has none.
    virtual bool Evaluate(int first, int second, ParameterValue& out) const;
    /// The number of selectors the source distinguishes; the base answers 0.
    virtual int32_t GetSelectorCount() const;
    /// Whether the source may be evaluated from several threads at once; the base may.
    virtual bool IsThreadSafe() const;
    /// Whether the value stays the same between evaluations; the base's does.
    virtual bool IsConstant() const;
    /// A text describing the source; the base's is empty.
    virtual String GetDescription() const;
};

}  // namespace vsdk

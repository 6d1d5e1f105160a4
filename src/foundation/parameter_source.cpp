// parameter_source.cpp: the defaults of the parameter source interface.
// The shared empty name, like the default source, is built once and never destroyed.
#include "foundation/parameter_source.h"

#include "foundation/parameter_value.h"

namespace vsdk {

ParameterSource::~ParameterSource() = default;

const String& ParameterSource::GetName() const {
    static const String* const empty = new String();
    return *empty;
}

bool ParameterSource::IsVoid() const {
    return false;
}

int32_t ParameterSource::GetKind() const {
    return -1;
}

bool ParameterSource::Evaluate(int, int, ParameterValue&) const {
    return false;
}

int32_t ParameterSource::GetSelectorCount() const {
    return 0;
}

bool ParameterSource::IsThreadSafe() const {
    return true;
}

bool ParameterSource::IsConstant() const {
    return true;
}

String ParameterSource::GetDescription() const {
    return String();
}

}  // namespace vsdk

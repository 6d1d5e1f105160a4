// linked_object_access.cpp: typed parameter reads and writes through a linked object.
// Every text or list the object hands out goes back to it once copied.
#include "module/linked_object_access.h"

#include "module/parameter_table.h"

namespace vsdk {

namespace {

constexpr uint32_t kComponentItemFlag = 5;
constexpr uint32_t kParameterItemFlag = 1;

uint32_t NonNegative(int32_t count) {
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

}  // namespace

String TakeLinkedText(const LinkedObject& object, LinkedText text) {
    String copy(text.text != nullptr ? text.text : "");
    object.ReleaseText(text);
    return copy;
}

uint32_t LinkedValueType(uint32_t kind) {
    switch (kind) {
        case LinkedParameterType::kBoolean:
            return ParameterType::kBoolean;
        case LinkedParameterType::kInteger:
            return ParameterType::kInteger;
        case LinkedParameterType::kReal:
            return ParameterType::kReal;
        case LinkedParameterType::kString:
            return ParameterType::kString;
        case LinkedParameterType::kFile:
            return ParameterType::kFile;
        case LinkedParameterType::kRGB:
            return ParameterType::kRGB;
        case LinkedParameterType::kAction:
            return ParameterType::kList;
        default:
            return ParameterType::kEmpty;
    }
}

int32_t FindLinkedParameter(const LinkedObject& object, const String& name) {
    const int32_t index = object.FindParameter(name.CStr());
    // Unsigned, so that −1 is past every count.
    return static_cast<uint32_t>(index) < NonNegative(object.GetParameterCount()) ? index : -1;
}

Array<String> GetLinkedParameterNames(const LinkedObject& object) {
    Array<String> names;
    const int32_t count = object.GetParameterCount();
    for (int32_t i = 0; i < count; ++i)
        names.Append(TakeLinkedText(object, object.GetParameterName(i)));
    return names;
}

bool GetLinkedParameter(const LinkedObject& object, int32_t index, ParameterValue& value) {
    const uint32_t kind = object.GetParameterType(index);
    switch (kind) {
        case LinkedParameterType::kBoolean: {
            bool flag = false;
            if (!object.GetBoolean(index, flag)) return false;
            value = ParameterValue::Boolean(flag);
            return true;
        }
        case LinkedParameterType::kInteger: {
            int32_t number = 0;
            if (!object.GetInteger(index, number)) return false;
            value = ParameterValue::Integer(number);
            return true;
        }
        case LinkedParameterType::kReal: {
            float number = 0;
            if (!object.GetReal(index, number)) return false;
            value = ParameterValue::Real(number);
            return true;
        }
        case LinkedParameterType::kString:
        case LinkedParameterType::kFile: {
            LinkedText text;
            if (!object.GetString(index, text)) {
                // A text left behind by a refusal goes back as well.
                if (text.text != nullptr) object.ReleaseText(text);
                return false;
            }
            const String copy = TakeLinkedText(object, text);
            value = kind == LinkedParameterType::kFile ? ParameterValue::File(copy)
                                                       : ParameterValue(copy);
            return true;
        }
        case LinkedParameterType::kRGB: {
            RGB color;
            if (!object.GetRGB(index, color)) return false;
            value = ParameterValue(color);
            return true;
        }
        case LinkedParameterType::kAction: {
            bool available = false;
            if (!object.GetBoolean(index, available)) return false;
            value = ParameterValue::List(nullptr);
            return true;
        }
        default:
            return false;
    }
}

bool SetLinkedParameter(LinkedObject& object, int32_t index, const ParameterValue& value) {
    switch (object.GetParameterType(index)) {
        case LinkedParameterType::kBoolean:
            return object.SetBoolean(index, value.GetBoolean());
        case LinkedParameterType::kInteger: {
            int32_t number = 0;
            return ReadAnyInteger(value, number) && object.SetInteger(index, number);
        }
        case LinkedParameterType::kReal: {
            float number = 0.0f;
            return ReadAnyReal(value, number) && object.SetReal(index, number);
        }
        case LinkedParameterType::kString:
            // The object copies the characters; a value of another type sends "".
            return object.SetString(
                index, value.GetType() == ParameterType::kString ? value.GetString().CStr() : "");
        case LinkedParameterType::kFile:
            return object.SetString(
                index, value.GetType() == ParameterType::kFile ? value.GetFile().CStr() : "");
        case LinkedParameterType::kRGB:
            return object.SetRGB(index, value.GetRGB());
        case LinkedParameterType::kAction:
            return object.SetBoolean(index, true);
        default:
            return false;
    }
}

String GetLinkedParameterDescription(const LinkedObject& object, const String& name) {
    const int32_t index = FindLinkedParameter(object, name);
    return index < 0 ? String() : TakeLinkedText(object, object.GetParameterDescription(index));
}

Array<ParameterValue> GetLinkedParameterOptions(const LinkedObject& object, const String& name) {
    Array<ParameterValue> options;
    const int32_t index = FindLinkedParameter(object, name);
    if (index < 0) return options;
    LinkedTextList list = object.GetParameterOptions(index);
    for (uint32_t i = 0; i < list.count; ++i)
        options.Append(ParameterValue(list.texts[i] != nullptr ? list.texts[i] : ""));
    // An empty list holds nothing to give back.
    if (list.count != 0 || list.texts != nullptr) object.ReleaseTextList(list);
    return options;
}

uint32_t GetLinkedGroupCount(const LinkedObject& object) {
    return NonNegative(object.GetParameterGroupCount());
}

String GetLinkedGroupName(const LinkedObject& object, uint32_t group) {
    return TakeLinkedText(object, object.GetParameterGroupName(static_cast<int32_t>(group)));
}

uint32_t GetLinkedGroupSize(const LinkedObject& object, uint32_t group) {
    return NonNegative(object.GetParameterGroupSize(static_cast<int32_t>(group)));
}

uint32_t GetLinkedGroupItemFlag(const LinkedObject& object, uint32_t group, uint32_t item) {
    const int32_t code =
        object.GetParameterGroupItem(static_cast<int32_t>(group), static_cast<int32_t>(item));
    if (code < 0) return 0;
    return (code & LinkedObject::kComponentItemFlag) != 0 ? kComponentItemFlag : kParameterItemFlag;
}

}  // namespace vsdk

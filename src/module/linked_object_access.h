// linked_object_access.h: a linked object's texts, parameters and groups as module values.
// The modules built around linked objects answer their parameter operations through these.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/parameter_value.h"
#include "foundation/string.h"
#include "module/linked_object.h"

namespace vsdk {

/// The object's text as a String ("" for none); the text goes back to the object.
String TakeLinkedText(const LinkedObject& object, LinkedText text);

/// The module value type of a LinkedParameterType code (an action is a List value), 0 for
/// an unknown code.
uint32_t LinkedValueType(uint32_t kind);

/// The index of the object's parameter named name, or −1 when it has none in range.
int32_t FindLinkedParameter(const LinkedObject& object, const String& name);
/// The object's parameter names, index 0 upward.
Array<String> GetLinkedParameterNames(const LinkedObject& object);

/// Reads parameter index into value by its kind: Boolean, Integer, Real, String, File and
/// RGB values; an action reads as a List value without pointer when it is available. False,
/// value untouched, when the object refuses or the kind is unknown.
bool GetLinkedParameter(const LinkedObject& object, int32_t index, ParameterValue& value);
/// Writes value to parameter index by its kind: Booleans compare with zero, numbers convert,
/// a String or File of another type sends "", colours of another type send black, and an
/// action runs whatever the value. The object's answer; false for an unknown kind.
bool SetLinkedParameter(LinkedObject& object, int32_t index, const ParameterValue& value);

String GetLinkedParameterDescription(const LinkedObject& object, const String& name);
/// The option texts of the parameter as String values; the list goes back to the object.
Array<ParameterValue> GetLinkedParameterOptions(const LinkedObject& object, const String& name);

/// The object's group count, a negative count read as 0.
uint32_t GetLinkedGroupCount(const LinkedObject& object);
String GetLinkedGroupName(const LinkedObject& object, uint32_t group);
/// The object's group size, a negative size read as 0.
uint32_t GetLinkedGroupSize(const LinkedObject& object, uint32_t group);
/// The flag of an item: 0 for none, 5 for a component item, 1 for a parameter item.
uint32_t GetLinkedGroupItemFlag(const LinkedObject& object, uint32_t group, uint32_t item);

/// Drops link's reference. The last owning reference gives the object back through its own
/// ReleaseObject (it came from a module library, which frees it) instead of deleting it.
template <class T>
void ReleaseLinkedObject(Handle<T>& link) {
    if (link.IsEmpty()) return;
    const uint32_t word = link.GetCountWord();
    const bool last = word < 2 * HandleBlock::kReference && (word & HandleBlock::kOwned) != 0;
    if (!last) {
        link.Reset();
        return;
    }
    T* object = link.Get();
    link.Disown();
    link.Reset();
    object->ReleaseObject(object);
}

}  // namespace vsdk

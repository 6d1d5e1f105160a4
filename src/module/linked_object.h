// linked_object.h: the interface of objects that module libraries supply as materials,
// emittances and textures. What an object hands out (texts, lists, objects) goes back to it.
#pragma once

#include <cstdint>

#include "foundation/handle.h"
#include "foundation/rgb.h"

namespace vsdk {

class LinkedObject;
class LinkedMaterialObject;
class LinkedEmittanceObject;
class LinkedTextureObject;

// The extensions share blocks with Handle<LinkedObject>, so the wrappers can answer their
// common operations through one handle type.
template <>
struct HandleRootOf<LinkedMaterialObject> {
    using type = LinkedObject;
};
template <>
struct HandleRootOf<LinkedEmittanceObject> {
    using type = LinkedObject;
};
template <>
struct HandleRootOf<LinkedTextureObject> {
    using type = LinkedObject;
};

/// A text handed out by a linked object: a NUL-terminated array that the object allocated,
/// or null for no text (read as ""). Given back through LinkedObject::ReleaseText.
struct LinkedText {
    char* text = nullptr;
};

/// A list of count texts handed out by a linked object; empty is {0, null}. Given back
/// through LinkedObject::ReleaseTextList.
struct LinkedTextList {
    uint32_t count = 0;
    char** texts = nullptr;
};

/// One word of a call record: the address of an argument, or null where the operation has
/// none. A record lives on the caller's stack for one call; the object must not keep it or
/// any pointer into it.
using CallWord = void*;

/// The word for an argument; the object reads it back with CallArgument.
template <class T>
CallWord ToCallWord(const T& argument) {
    return const_cast<void*>(static_cast<const void*>(&argument));
}

/// The argument behind word index of a record, which the caller must have filled.
template <class T>
T& CallArgument(const CallWord* record, uint32_t index) {
    return *static_cast<T*>(record[index]);
}

/// The parameter kinds of LinkedObject::GetParameterType.
struct LinkedParameterType {
    enum : uint32_t {
        kBoolean = 1,
        kInteger = 2,
        kReal = 3,
        kString = 4,
        kFile = 5,
        kRGB = 6,
        /// A command: setting any value runs it, reading it tells whether it is available.
        kAction = 7,
    };
};

/// The operations of an object that a module library implements for the engine, in the
/// order of their slots (the order is the contract with compiled libraries: never reorder,
/// overload or insert). Parameters are addressed by index 0 .. GetParameterCount() − 1 and
/// components by 0 .. GetComponentCount() − 1. Everything the object returns by pointer is
/// allocated by its own code and must be handed back through the Release operations. The
/// base implementation has no data, no parameters and no components and answers every
/// query with nothing.
class LinkedObject {
  public:
    /// Set in a GetParameterGroupItem answer when the item is a component, not a parameter.
    static constexpr int32_t kComponentItemFlag = 0x10000;

    LinkedObject() = default;
    LinkedObject(const LinkedObject&) = default;
    LinkedObject& operator=(const LinkedObject&) = default;
    virtual ~LinkedObject();

    /// A new default object of the same class, released through ReleaseObject.
    virtual LinkedObject* CreateNew() const;
    virtual LinkedText GetName() const;
    virtual LinkedText GetVersion() const;
    virtual LinkedText GetDescription() const;
    virtual int32_t GetComponentCount() const;
    virtual LinkedText GetComponentName(int32_t index) const;
    virtual int32_t GetParameterCount() const;
    virtual LinkedText GetParameterName(int32_t index) const;
    virtual LinkedTextList GetParameterOptions(int32_t index) const;
    virtual LinkedText GetParameterDescription(int32_t index) const;
    /// The parameter's kind, a LinkedParameterType code; it selects the reader and writer a
    /// wrapper uses.
    virtual uint32_t GetParameterType(int32_t index) const;

    /// The value readers: false when the parameter has no value of that type. The text of
    /// GetString belongs to the caller, who gives it back through ReleaseText.
    virtual bool GetBoolean(int32_t index, bool& value) const;
    virtual bool GetInteger(int32_t index, int32_t& value) const;
    virtual bool GetReal(int32_t index, float& value) const;
    virtual bool GetString(int32_t index, LinkedText& value) const;
    virtual bool GetRGB(int32_t index, RGB& value) const;
    /// The value writers, in the same order: false when the value is refused. SetString
    /// copies the characters; the object never takes the caller's memory.
    virtual bool SetBoolean(int32_t index, bool value);
    virtual bool SetInteger(int32_t index, int32_t value);
    virtual bool SetReal(int32_t index, float value);
    virtual bool SetString(int32_t index, const char* value);
    virtual bool SetRGB(int32_t index, const RGB& value);

    virtual int32_t GetParameterGroupCount() const;
    virtual LinkedText GetParameterGroupName(int32_t group) const;
    virtual int32_t GetParameterGroupSize(int32_t group) const;
    /// The parameter index of an item (possibly with kComponentItemFlag), −1 when none.
    virtual int32_t GetParameterGroupItem(int32_t group, int32_t item) const;

    /// Frees the text (if any); the holder becomes null.
    virtual void ReleaseText(LinkedText& text) const;
    /// Frees every text, last first, then the pointer storage; the list becomes {0, null}.
    virtual void ReleaseTextList(LinkedTextList& list) const;
    /// Deletes object (null is ignored); the only way the engine destroys a linked object.
    virtual void ReleaseObject(LinkedObject* object) const;

    /// The index of the component or parameter whose name equals name byte for byte; −1
    /// when none does.
    virtual int32_t FindComponent(const char* name) const;
    virtual int32_t FindParameter(const char* name) const;

  protected:
    /// A copy of source (null gives no text) that the default ReleaseText frees.
    static LinkedText NewText(const char* source);
};

/// The words of a LinkedMaterialObject call record: the caller's ScatteringSample (null
/// for Evaluate), the outgoing direction wo, the HitRecord, the incoming or sampled
/// direction, the value or weight RGB, and the calling BSDF.
struct MaterialCallWord {
    enum : uint32_t { kSample, kOutgoing, kHit, kDirection, kColor, kBSDF, kCount };
};

/// A linked object that scatters: the linked material's BSDF hands it its queries. Each
/// query gets a record of MaterialCallWord::kCount words and answers as the BSDF operation
/// of the same name. Called from many render threads at once.
class LinkedMaterialObject : public LinkedObject {
  public:
    LinkedMaterialObject* CreateNew() const override;

    /// Kept for the slot order; the engine never calls it.
    virtual int32_t ReservedOperation() const;
    /// The index into the BSDF's component evaluators of the channel that drives a
    /// component bit; −1 when none does.
    virtual int32_t GetComponentEvaluatorIndex(int32_t component) const;
    /// The bits of the components the object scatters into.
    virtual int32_t GetActiveComponents() const;
    virtual bool Sample(const CallWord* record) const;
    /// One step of a BSDF::SampleComponent sequence at componentIndex; the BSDF advances
    /// the sample's index afterwards, so the object sets it only to end the sequence.
    virtual bool SampleComponent(int32_t componentIndex, const CallWord* record) const;
    /// The contributing component bits; the value goes to the record's colour.
    virtual int32_t Evaluate(const CallWord* record) const;
    virtual float GetPDF(const CallWord* record) const;
    virtual float GetScatteringProbability(const CallWord* record) const;
};

/// The words of a LinkedEmittanceObject call record: the caller's EmissionSample (null
/// for evaluation), the HitRecord of the emitting point, the query vector or the sampled
/// direction, the RGB to write, and the calling Emitter.
struct EmissionCallWord {
    enum : uint32_t { kSample, kHit, kVector, kColor, kEmitter, kCount };
};

/// A linked object that emits: the linked emittance's emitter hands it its queries, each
/// with a record of EmissionCallWord::kCount words, answering as the Emitter operation of
/// the same name. Called from many render threads at once.
class LinkedEmittanceObject : public LinkedObject {
  public:
    LinkedEmittanceObject* CreateNew() const override;

    virtual bool EvaluateEmission(const CallWord* record) const;
    virtual bool EvaluateScaledEmission(const CallWord* record) const;
    virtual bool SampleEmission(const CallWord* record) const;
    virtual float GetEmissionPDF(const CallWord* record) const;
};

/// The words of a LinkedTextureObject call record: the direction, the HitRecord (null when
/// evaluating at a point), the texture-space point after placement, the RGB to write, and
/// the calling TextureEvaluator.
struct TextureCallWord {
    enum : uint32_t { kDirection, kHit, kPoint, kColor, kEvaluator, kCount };
};

/// A linked object that shades: the linked texture's evaluator hands it each evaluation
/// with a record of TextureCallWord::kCount words. Called from many render threads at once.
class LinkedTextureObject : public LinkedObject {
  public:
    LinkedTextureObject* CreateNew() const override;

    /// Writes the colour at the record's point; the base writes black and answers false.
    virtual bool Evaluate(const CallWord* record) const;
};

}  // namespace vsdk

// module_template.h: the record of one registered module kind and its entry points.
// Module libraries export the same entry points under the C names GetNewObject,
// GetModuleName, GetModuleVersion, GetModuleType, SetModuleKernel and GetModuleTemplate.
#pragma once

#include <concepts>
#include <cstdint>

namespace vsdk {

class Kernel;
class Module;

/// The untyped form in which a record keeps a creation entry point; the record's kind says
/// which of the typed forms below it really is.
using EntryPoint = void (*)();

/// The entry points of a module kind. GetNewObject of an adapter entry takes the object
/// that the entry built on it produced and returns the module that wraps it.
using GetNewObjectFunction = Module* (*)();
using WrapObjectFunction = Module* (*)(void* object);
/// GetNewObject of a library entry built on an adapter: an object of the library's own.
using GetForeignObjectFunction = void* (*)();
using GetModuleNameFunction = const char* (*)();
using GetModuleVersionFunction = const char* (*)();
using GetModuleTemplateFunction = const char* (*)();
using SetModuleKernelFunction = bool (*)(Kernel* kernel);
using GetModuleTypeFunction = uint32_t (*)();

/// One registered module kind: its entry points (each possibly null) and its type word, the
/// ModuleType code in the low 16 bits and kAdapterFlag for an entry that wraps the objects
/// of entries built on it. Copied by value; owns nothing.
struct ModuleTemplate {
    static constexpr uint32_t kAdapterFlag = 0x10000u;
    static constexpr uint32_t kTypeMask = 0xFFFFu;

    /// A GetNewObjectFunction; for an adapter entry a WrapObjectFunction, for an entry built
    /// on an adapter a GetForeignObjectFunction.
    EntryPoint getNewObject = nullptr;
    GetModuleNameFunction getModuleName = nullptr;
    GetModuleVersionFunction getModuleVersion = nullptr;
    GetModuleTemplateFunction getModuleTemplate = nullptr;
    SetModuleKernelFunction setModuleKernel = nullptr;
    uint32_t type = 0;

    ModuleTemplate() = default;
    /// Stores the entry points and, when getModuleType is given, calls it once for the type.
    ModuleTemplate(GetNewObjectFunction newObject, GetModuleNameFunction name,
                   GetModuleVersionFunction version, GetModuleTypeFunction moduleType,
                   SetModuleKernelFunction setKernel);

    bool IsAdapter() const { return (type & kAdapterFlag) != 0; }

    /// The record of an engine module class T, from what T states once:
    ///   static constexpr const char* kName, kVersion;  static constexpr uint32_t kType;
    /// and optionally
    ///   static T* NewObject();                      (otherwise: new T())
    ///   static bool SetModuleKernel(Kernel* kernel);  (the kernel T's unit works for)
    template <class T>
    static ModuleTemplate Of();

    /// A new T as its record creates it, owned by the caller.
    template <class T>
    static Module* NewObjectOf();
};

template <class T>
Module* ModuleTemplate::NewObjectOf() {
    if constexpr (requires {
                      { T::NewObject() } -> std::same_as<T*>;
                  }) {
        return static_cast<Module*>(T::NewObject());
    } else {
        return static_cast<Module*>(new T());
    }
}

template <class T>
ModuleTemplate ModuleTemplate::Of() {
    ModuleTemplate entry;
    entry.getNewObject = reinterpret_cast<EntryPoint>(&NewObjectOf<T>);
    entry.getModuleName = []() -> const char* { return T::kName; };
    entry.getModuleVersion = []() -> const char* { return T::kVersion; };
    if constexpr (requires(Kernel * kernel) {
                      { T::SetModuleKernel(kernel) } -> std::same_as<bool>;
                  }) {
        entry.setModuleKernel = &T::SetModuleKernel;
    }
    entry.type = T::kType;
    return entry;
}

}  // namespace vsdk

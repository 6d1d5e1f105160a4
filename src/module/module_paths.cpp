// module_paths.cpp: the "./" path forms of the child, command and parameter operations.
// A module answers the whole text itself first; only then does it descend into one child.
#include "module/module.h"
#include "module/module_group.h"

namespace vsdk {

namespace {

// "./" + a non-empty first step + "/" + the rest (possibly empty).
bool IsDescendingPath(const String& path) {
    if (!path.StartsWith("./") || path.Length() <= 2) return false;
    const uint32_t slash = path.FindChar('/', 2, String::kAll);
    return slash != String::kNotFound && slash > 2;
}

bool BeginsWith(const String& text, const String& prefix) {
    return text.Compare(prefix.CStr(), true, false, prefix.Length(), 0);
}

// What a child is asked with: the rest behind its prefix, as a bare name when it holds no
// "/", else as a "./" path again.
String RestBehind(const String& path, uint32_t prefixLength) {
    String rest = path.Substring(prefixLength, String::kAll);
    if (rest.FindChar('/', 0, String::kAll) == String::kNotFound) return rest;
    return "./" + rest;
}

// Descends into the first child whose name begins the path and returns its answer to ask;
// failure when the path does not descend or no child matches. Later children are never
// tried, whatever the chosen one answers.
template <class Result, class Ask>
Result Descend(Module& self, const String& path, ModuleGroup* context, Result failure, Ask ask) {
    if (!IsDescendingPath(path)) return failure;
    ContextEntry entry(context, &self);
    for (uint32_t index = 0; index < self.GetChildCount(); ++index) {
        const String name = self.GetChildName(index);
        if (name.IsEmpty()) continue;
        const String prefix = ToChildPath(name);
        if (!BeginsWith(path, prefix)) continue;
        const Handle<Module> child = self.GetChild(index);
        return ask(*child.Get(), RestBehind(path, prefix.Length()));
    }
    return failure;
}

// The answer of ask for the child the path's first step names (of kind), handed the child,
// the path as a "./" path and the length of the child's prefix in it; failure when no child
// matches.
template <class Result, class Ask>
Result AtNamedChild(const Module& self, const String& path, uint32_t kind, Result failure,
                    Ask ask) {
    const int32_t index = self.FindChild(path, kind);
    if (index < 0) return failure;
    const auto childIndex = static_cast<uint32_t>(index);
    const String full = ToChildPath(path);
    const uint32_t prefixLength = ToChildPath(self.GetChildName(childIndex)).Length();
    return ask(self.GetChild(childIndex), full, prefixLength);
}

// The module's own names followed by each child's, rewritten as paths below the child.
template <class OwnList, class ChildList>
Array<String> CollectNames(Module& self, ModuleGroup* context, OwnList own, ChildList list) {
    Array<String> names = own();
    ContextEntry entry(context, &self);
    for (uint32_t index = 0; index < self.GetChildCount(); ++index) {
        const String name = self.GetChildName(index);
        if (name.IsEmpty()) continue;
        const Handle<Module> child = self.GetChild(index);
        Array<String> childNames = list(*child.Get());
        PrependPath(childNames, ToChildPath(name));
        for (const String& childName : childNames)
            names.Append(childName);
    }
    return names;
}

}  // namespace

int32_t Module::FindChild(const String& name, uint32_t kind) const {
    const String key = ToChildPath(name);
    for (uint32_t index = 0; index < GetChildCount(); ++index) {
        const String childName = GetChildName(index);
        if (childName.IsEmpty()) continue;
        if (!BeginsWith(key, ToChildPath(childName))) continue;
        if (kind == ModuleType::kAny || GetChildType(index) == kind) {
            return static_cast<int32_t>(index);
        }
    }
    return -1;
}

Handle<Module> Module::GetChildAtPath(const String& path, uint32_t kind) const {
    return AtNamedChild(*this, path, kind, Handle<Module>(),
                        [&](const Handle<Module>& child, const String& full, uint32_t prefix) {
                            if (full.Length() <= prefix) return child;
                            return child->GetChildAtPath(RestBehind(full, prefix), kind);
                        });
}

bool Module::SetChildAtPath(const String& path, const Handle<Module>& handle, uint32_t kind) {
    if (SetChildByName(path, handle, kind)) return true;
    if (!path.StartsWith("./")) return false;
    return AtNamedChild(*this, path, kind, false,
                        [&](const Handle<Module>& child, const String& full, uint32_t prefix) {
                            return child->SetChildAtPath(RestBehind(full, prefix), handle, kind);
                        });
}

bool Module::RemoveChildAtPath(const String& path, uint32_t kind) {
    if (RemoveChildByName(path, kind)) return true;
    if (!path.StartsWith("./")) return false;
    return AtNamedChild(*this, path, kind, false,
                        [&](const Handle<Module>& child, const String& full, uint32_t prefix) {
                            return child->RemoveChildAtPath(RestBehind(full, prefix), kind);
                        });
}

Array<String> Module::GetCommandNamesAtPath(ModuleGroup* context) {
    return CollectNames(
        *this, context, [&] { return GetCommandNames(context); },
        [&](Module& child) { return child.GetCommandNamesAtPath(context); });
}

bool Module::HasCommandAtPath(const String& name, ModuleGroup* context) {
    if (HasCommand(name, nullptr)) return true;
    return Descend(*this, name, context, false, [&](Module& child, const String& rest) {
        return child.HasCommandAtPath(rest, context);
    });
}

bool Module::ExecuteCommandAtPath(const String& command, ModuleGroup* context) {
    if (ExecuteCommand(command, context)) return true;
    return Descend(*this, command, context, false, [&](Module& child, const String& rest) {
        return child.ExecuteCommandAtPath(rest, context);
    });
}

String Module::GetCommandDescriptionAtPath(const String& name, ModuleGroup* context) {
    if (HasCommand(name, context)) return GetCommandDescription(name, context);
    return Descend(*this, name, context, String(), [&](Module& child, const String& rest) {
        return child.GetCommandDescriptionAtPath(rest, context);
    });
}

Array<String> Module::GetParameterNamesAtPath(ModuleGroup* context) {
    return CollectNames(
        *this, context, [&] { return GetParameterNames(context); },
        [&](Module& child) { return child.GetParameterNamesAtPath(context); });
}

bool Module::HasParameterAtPath(const String& path, ModuleGroup* context) {
    if (HasParameter(path, context)) return true;
    return Descend(*this, path, context, false, [&](Module& child, const String& rest) {
        return child.HasParameterAtPath(rest, context);
    });
}

bool Module::GetParameterAtPath(const String& path, ParameterValue& value, ModuleGroup* context) {
    if (GetParameter(path, value, context)) return true;
    return Descend(*this, path, context, false, [&](Module& child, const String& rest) {
        return child.GetParameterAtPath(rest, value, context);
    });
}

bool Module::SetParameterAtPath(const String& path, const ParameterValue& value,
                                ModuleGroup* context) {
    if (SetParameter(path, value, context)) return true;
    return Descend(*this, path, context, false, [&](Module& child, const String& rest) {
        return child.SetParameterAtPath(rest, value, context);
    });
}

String Module::GetParameterDescriptionAtPath(const String& path, ModuleGroup* context) {
    if (HasParameter(path, context)) return GetParameterDescription(path, context);
    return Descend(*this, path, context, String(), [&](Module& child, const String& rest) {
        return child.GetParameterDescriptionAtPath(rest, context);
    });
}

uint32_t Module::GetParameterTypeAtPath(const String& path, ModuleGroup* context) {
    const uint32_t own = GetParameterType(path, context);
    if (own != ParameterType::kEmpty) return own;
    return Descend(*this, path, context, ParameterType::kEmpty,
                   [&](Module& child, const String& rest) {
                       return child.GetParameterTypeAtPath(rest, context);
                   });
}

Array<ParameterValue> Module::GetParameterOptionsAtPath(const String& path, ModuleGroup* context) {
    Array<ParameterValue> own = GetParameterOptions(path, context);
    if (own.Size() > 0) return own;
    return Descend(*this, path, context, Array<ParameterValue>(),
                   [&](Module& child, const String& rest) {
                       return child.GetParameterOptionsAtPath(rest, context);
                   });
}

bool Module::GetParameterFlagAtPath(const String& path, ModuleGroup* context) {
    return path.StartsWith("./") ? GetParameterFlag(path, context) : true;
}

}  // namespace vsdk

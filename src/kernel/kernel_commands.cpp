// kernel_commands.cpp: the kernel's text commands and the list of its list commands.
// Matching is byte-exact and in a fixed order; arguments are taken verbatim after the keyword.
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "filters/filter.h"
#include "foundation/platform.h"
#include "foundation/token_reader.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/interface.h"
#include "kernel/kernel.h"
#include "kernel/material_librarian.h"
#include "kernel/modeller.h"
#include "module/linker.h"
#include "module/module_list.h"
#include "module/process_state.h"
#include "module/render_state.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/scene.h"

namespace vsdk {

namespace {

/// The text of a command after its keyword.
String Argument(const String& command, const char* keyword) {
    return command.Substring(static_cast<uint32_t>(std::char_traits<char>::length(keyword)),
                             String::kAll);
}

/// The texture retrieval of the command: false, with a warning naming the file when its name
/// stands for a folder, a FIFO or a device, which the image loaders never open.
bool RetrieveBitmapCommand(Kernel& kernel, const String& file) {
    const BitmapInfo info = kernel.RetrieveBitmap(file, -1);
    if (!info.color.IsEmpty() || !info.alpha.IsEmpty() || !info.image.IsEmpty()) return true;
    const String resolved = kernel.ResolveFilePath(file);
    const String& tried = resolved.IsEmpty() ? file : resolved;
    const FileKind kind = GetFileKind(tried.CStr());
    if (kind == FileKind::kFolder || kind == FileKind::kOther) {
        kernel.GetLog() << "Warning: Texture file " << tried << " " << DescribeFileKind(kind)
                        << "; it is not loaded\n";
    }
    return false;
}

String ListPrefix(KernelList list) {
    return "./" + String(GetKernelListName(list)) + "/";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One pointer as the C library's "%p" writes it: "(nil)" or "0x" and hexadecimal digits
// that fit a pointer. Advances text past it; false for anything else.
bool ParsePointer(const char*& text, uintptr_t& value) {
    constexpr std::string_view kNull = "(nil)";
    constexpr int kMaxDigits = static_cast<int>(sizeof(uintptr_t) * 2);
    if (std::string_view(text).substr(0, kNull.size()) == kNull) {
        text += kNull.size();
        value = 0;
        return true;
    }
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    const char* digits = text + 2;
    int count = 0;
    value = 0;
    for (; HexDigit(digits[count]) >= 0; ++count) {
        if (count == kMaxDigits) return false;
        value = (value << 4) | static_cast<uintptr_t>(HexDigit(digits[count]));
    }
    if (count == 0) return false;
    text = digits + count;
    return true;
}

// Renders the process image in the engine's render, as a host's start does, so that other
// threads see this render run, may stop it, and neither start another nor change the scene
// under it; then calls the callback (when not 0) with data, in the render's ending state.
bool RenderCommand(Kernel& kernel, uintptr_t callback, uintptr_t data) {
    const EngineRenderScope render;
    if (!render.IsHeld()) {
        kernel.GetLog() << kRenderRunningError;
        return false;
    }
    const bool rendered = kernel.Render(GetProcessImage());
    if (callback != 0) {
        MarkEngineRenderEnding();
        reinterpret_cast<void (*)(void*)>(callback)(reinterpret_cast<void*>(data));
    }
    return rendered;
}

}  // namespace

Array<String> Kernel::GetCommandNames(ModuleGroup*) {
    Array<String> commands;
    const Linker empty;
    const Linker& linker = m_linker.IsEmpty() ? empty : *m_linker;
    for (KernelList list : kKernelListsInChildOrder) {
        const String prefix = ListPrefix(list);
        VisitList(list, [&](auto& members, auto&) {
            Array<String> adds = linker.GetModuleNames(GetKernelListKind(list));
            if (list != KernelList::kInterfaces) {
                // A name that a member already carries cannot be added again.
                for (int32_t i = 0; i < adds.Size();) {
                    if (FindMemberByLabel(members, adds[static_cast<uint32_t>(i)]) >= 0) {
                        adds.Remove(static_cast<uint32_t>(i), 1);
                    } else {
                        ++i;
                    }
                }
            }
            PrependPath(adds, prefix + kAddCommand);
            for (const String& add : adds)
                commands.Append(add);
            for (const auto& member : members) {
                const String path = prefix + member->GetLabel() + "/";
                commands.Append(path + kMakeActiveCommand);
                commands.Append(path + kRemoveCommand);
            }
            return 0;
        });
    }
    return commands;
}

bool Kernel::ExecuteCommand(const String& command, ModuleGroup*) {
    // The kernel's own commands, tried in this order. A keyword that ends in a space takes
    // the rest of the text as its argument; "Render" must be the whole text.
    struct OwnCommand {
        const char* keyword;
        bool (*run)(Kernel& kernel, const String& argument);
    };
    static constexpr OwnCommand kOwnCommands[] = {
        {"RetrieveBitmap ", RetrieveBitmapCommand},
        {"Load ", [](Kernel& kernel, const String& file) { return kernel.Load(file, nullptr); }},
        {"Merge ",
         [](Kernel& kernel, const String& arguments) { return kernel.RunMergeCommand(arguments); }},
        {"Save ", [](Kernel& kernel,
                     const String& file) { return kernel.Save(file, kSaveKernel, nullptr); }},
        {"SaveSettings ",
         [](Kernel& kernel, const String& file) {
             return kernel.Save(file, kSaveRenderSettings, nullptr);
         }},
        {"Render", [](Kernel& kernel, const String&) { return RenderCommand(kernel, 0, 0); }},
        {"Render callback ",
         [](Kernel& kernel, const String& pointers) {
             return kernel.RunRenderCallbackCommand(pointers);
         }},
        {"SaveImage ",
         [](Kernel& kernel, const String& file) {
             return kernel.SaveImage(file, GetProcessImage(), nullptr, 1);
         }},
    };
    for (const OwnCommand& entry : kOwnCommands) {
        const size_t length = std::char_traits<char>::length(entry.keyword);
        const bool takesArgument = entry.keyword[length - 1] == ' ';
        if (takesArgument ? command.StartsWith(entry.keyword) : command.Equals(entry.keyword)) {
            return entry.run(*this, Argument(command, entry.keyword));
        }
    }
    for (KernelList list : kKernelListsInChildOrder) {
        if (command.StartsWith(ListPrefix(list).CStr())) {
            return RunListCommand(list, command.GetPathRemainder());
        }
    }
    return false;
}

bool Kernel::RunMergeCommand(const String& arguments) {
    std::istringstream stream(std::string(arguments.CStr(), arguments.Length()));
    String file;
    ReadToken(stream, file, kTokenWordOrQuoted);
    uint32_t selectors[5] = {0, 0, 0, 0, 0};
    for (uint32_t& selector : selectors) {
        if (!(stream >> selector)) selector = 0;
    }
    bool loaded = false;
    bool merged = false;
    {
        Kernel snapshot(*this);
        loaded = Load(file, nullptr);
        merged =
            Merge(snapshot, selectors[0], selectors[1], selectors[2], selectors[3], selectors[4]);
    }
    CleanUp();
    return loaded && merged;
}

bool Kernel::RunRenderCallbackCommand(const String& arguments) {
    // Only the kernel's own callers write this command, with "%p %p"; any other text is
    // refused rather than guessed at, since the first pointer is called.
    const char* text = arguments.CStr();
    uintptr_t callback = 0;
    uintptr_t data = 0;
    if (!ParsePointer(text, callback) || *text++ != ' ' || !ParsePointer(text, data) ||
        *text != '\0') {
        return false;
    }
    return RenderCommand(*this, callback, data);
}

bool Kernel::RunListCommand(KernelList list, const String& rest) {
    return VisitList(list, [&](auto& members, auto& active) -> bool {
        using Cell = std::remove_reference_t<decltype(active)>;
        if (rest.StartsWith(kAddCommand)) {
            const String name = Argument(rest, kAddCommand);
            if (FindMemberByLabel(members, name) >= 0) return false;
            const uint32_t kind = GetKernelListKind(list);
            const int32_t index = GetLinker().Lookup(name, kind);
            if (index == -1) return false;
            const Handle<Module> module(CreateFromTemplate(index));
            // A module of another kind cannot sit in the list.
            if (module.IsEmpty() || module->GetType() != kind) return false;
            const Cell member = Cell::StaticCast(module);
            if constexpr (std::is_same_v<Cell, Handle<Scene>>) {
                AddScene(member);
            } else {
                AppendMember(members, active, member);
            }
            return true;
        }
        return RunMemberCommand(rest, members, active);
    });
}

}  // namespace vsdk

// material_context.h: a command context whose kernel's Linker knows a few modules.
// "Constant Texture" is the real one; "Broken Texture" creates nothing; "Glass" is a material.
#pragma once

#include "foundation/log_stream.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "module/module_template.h"
#include "support/linker_entry.h"
#include "textures/constant_texture.h"

namespace vsdk::test_support {

class MaterialContext {
  public:
    MaterialContext() : m_linker(new Linker()), m_kernel(m_linker, Handle<LogStream>()) {
        m_linker->AddTemplate(ModuleTemplate::Of<ConstantTexture>());
        m_linker->AddTemplate(Entry([] { return "Broken Texture"; }, ModuleType::kTexture));
        m_linker->AddTemplate(Entry([] { return "Glass"; }, ModuleType::kMaterial));
        m_context.Members().Append(&m_kernel);
    }
    ModuleGroup* Get() { return &m_context; }

  private:
    Handle<Linker> m_linker;
    Kernel m_kernel;
    ModuleGroup m_context;
};

/// A constant texture of one colour in an owning handle.
inline Handle<Module> ConstantTextureOf(const RGB& color) {
    auto* texture = static_cast<ConstantTexture*>(ModuleTemplate::NewObjectOf<ConstantTexture>());
    texture->SetColor(color);
    return Handle<Module>(texture);
}

}  // namespace vsdk::test_support

// global_settings.h: the settings of a scene that no model carries.
// Background, ambient and volume lighting, sky, sun and the global medium.
#pragma once

#include "kernel/module.h"

namespace vsdk {

/// A scene's global settings (kind 25).
class GlobalSettings : public Module {
  public:
    GlobalSettings();
    ~GlobalSettings() override;

    uint32_t GetType() const override;
    String GetName() const override;
};

/// Puts a new default global settings object into the cell when it is empty.
void EnsureGlobalSettings(Handle<GlobalSettings>& cell);

}  // namespace vsdk

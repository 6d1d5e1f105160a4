// global_settings.cpp: identity of the global settings.
#include "scene/global_settings.h"

namespace vsdk {

GlobalSettings::GlobalSettings() = default;
GlobalSettings::~GlobalSettings() = default;

uint32_t GlobalSettings::GetType() const {
    return ModuleType::kGlobalSettings;
}
String GlobalSettings::GetName() const {
    return "Default Global Settings";
}

void EnsureGlobalSettings(Handle<GlobalSettings>& cell) {
    cell.GetOrCreate();
}

}  // namespace vsdk

// process_state.cpp: the process-wide engine state.
// Never destroyed, so that objects released during process exit can still reach it.
#include "module/process_state.h"

#include "module/linker.h"

namespace vsdk {

namespace {
template <class T>
T& ProcessWide() {
    static T* const object = new T();
    return *object;
}
struct LoadedFileDirectory : String {};
struct SceneComment : String {};
}  // namespace

Handle<LogStream>& GetProcessLogHandle() {
    return ProcessWide<Handle<LogStream>>();
}
LogStream* GetProcessLog() {
    return GetProcessLogHandle().Get();
}
Handle<Linker>& GetProcessLinkerHandle() {
    return ProcessWide<Handle<Linker>>();
}
String& GetLoadedFileDirectory() {
    return ProcessWide<LoadedFileDirectory>();
}
String& GetSceneComment() {
    return ProcessWide<SceneComment>();
}
void SetSceneComment(const String& comment) {
    GetSceneComment() = comment;
}
AccumulationBuffer& GetProcessImage() {
    return ProcessWide<AccumulationBuffer>();
}
bool IsKernelVerbose() {
    return false;
}

}  // namespace vsdk

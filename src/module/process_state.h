// process_state.h: the engine state that lives once per process, below the kernel and every kind.
// Each item is built on first use and lives until the process ends.
#pragma once

#include "foundation/accumulation_buffer.h"
#include "foundation/handle.h"
#include "foundation/log_stream.h"
#include "foundation/string.h"

namespace vsdk {

class Linker;

/// The process-wide log handle: empty until the kernel start-up puts a console stream in it.
Handle<LogStream>& GetProcessLogHandle();
/// The process-wide log stream; the discarding stream while the handle is empty.
LogStream* GetProcessLog();
/// The process-wide Linker handle: empty until the kernel start-up fills it.
Handle<Linker>& GetProcessLinkerHandle();

/// The folder of the last loaded file, up to and including its last separator.
String& GetLoadedFileDirectory();
/// The comment of the last loaded scene (the path it was saved under).
String& GetSceneComment();
void SetSceneComment(const String& comment);

/// The process's one rendered image.
AccumulationBuffer& GetProcessImage();

/// Whether the kernel writes a line whenever an active module changes; never switched on.
bool IsKernelVerbose();

}  // namespace vsdk

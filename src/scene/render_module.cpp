// render_module.cpp: the world a render module reads, and its log.
#include "scene/render_module.h"

#include "foundation/log_stream.h"
#include "scene/render_context.h"

namespace vsdk {

LogStream& RenderModule::Log() const {
    RenderContext* context = Context();
    return context != nullptr ? context->GetLog() : DefaultObject<LogStream>();
}

void RenderModule::SetRenderContext(RenderContext* context) {
    m_renderContext = context;
}

}  // namespace vsdk

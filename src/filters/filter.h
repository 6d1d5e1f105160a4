// filter.h: the kind base of the image filters run around a render.
// Filters run in two stages: preparation before the ray tracer, processing after it.
#pragma once

#include <cstdint>

#include "foundation/accumulation_buffer.h"
#include "foundation/rgb.h"
#include "module/kind_module.h"
#include "module/module.h"

namespace vsdk {

/// An image filter. The null filter takes part in the processing stage only and changes
/// nothing.
class Filter : public KindModule<ModuleType::kFilter, "Null Filter"> {
  public:
    /// The type word and version of every built-in filter module.
    static constexpr uint32_t kType = ModuleType::kFilter;
    static constexpr const char* kVersion = "1.02";

    /// Stage bits of GetStageMask.
    static constexpr uint32_t kPreparationStage = 1;
    static constexpr uint32_t kProcessingStage = 2;

    Filter();
    ~Filter() override;

    virtual uint32_t GetStageMask() const;
    virtual bool ReservedQuery() const;
    virtual bool Prepare();
    virtual bool FilterColor(RGB& color) const;
    virtual bool Process(AccumulationBuffer& image);
    /// The displayed colour of a radiance; called from many threads at once.
    virtual RGB MapColor(const RGB& color) const;
};

}  // namespace vsdk

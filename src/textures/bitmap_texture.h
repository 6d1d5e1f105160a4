// bitmap_texture.h: the texture module "Bitmap Texture": an image map on the surface.
// Its parameters are the image channel's; "Filename" needs the kernel in the context.
#pragma once

#include <cstdint>

#include "module/parameter_table.h"
#include "textures/evaluator_texture.h"
#include "textures/image_map.h"
#include "textures/texture.h"

namespace vsdk {

/// Parameters (the image channel's):
///   "Filename"      String   "[No Bitmap]"  a file of the scene's bitmap cache, retrieved
///                                           when absent; "[Unknown]" when not in the cache
///   "Projection"    String   "UV"           "UV", "Cubic", "Cylindrical" or "Spherical"
///   "Offset X", "Offset Y"   Real  0;  "Scale X", "Scale Y"  Real  1;  "Rotation"  Real  0
///   "Smooth"        Boolean  true;  "Inverted"  Boolean  false
///   "Alpha Channel" Boolean  false          reset by "Filename"; grouped only while the
///                                           file has an alpha channel
class BitmapTexture final
    : public EvaluatorTexture<BitmapTexture, ImageMap, EvaluatorKind::kImageMap> {
  public:
    static constexpr const char* kName = "Bitmap Texture";

    BitmapTexture() = default;
    /// A texture over retrieved images (the importers'): "Inverted" off, the default
    /// placement.
    BitmapTexture(const BitmapInfo& info, bool smooth);

    Array<String> GetParameterNames(ModuleGroup* context) override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;
    uint32_t GetParameterGroupSize(uint32_t group) const override;
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// "Alpha Channel" is offered only when the file has one.
    bool HidesAlphaItem(uint32_t group, uint32_t item) const;
};

}  // namespace vsdk

// bitmap_texture.cpp: the "Bitmap Texture" module around its image map.
// Parameters go through the image channel operations, as for the background image.
#include "textures/bitmap_texture.h"

#include "textures/channel_parameters.h"

namespace vsdk {

namespace {

// Offers an image map as a texture by handing itself to the shared channel operations for
// parameter names, reads and writes. The group queries start from the parameter table but drop
// "Alpha Channel" while the alpha image has no pixels. They share one test, so size, flag and name
// agree.
constexpr uint32_t kOptionsGroup = 0;
/// The position of "Alpha Channel" in the options group.
constexpr uint32_t kAlphaItem = 3;

}  // namespace

BitmapTexture::BitmapTexture(const BitmapInfo& info, bool smooth)
    : EvaluatorTexture(info, smooth, false) {}

Array<String> BitmapTexture::GetParameterNames(ModuleGroup*) {
    return GetChannelParameterNames(*this);
}

bool BitmapTexture::GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) {
    return GetChannelParameter(*this, name, value, context);
}

bool BitmapTexture::SetParameter(const String& name, const ParameterValue& value,
                                 ModuleGroup* context) {
    return SetChannelParameter(*this, name, value, context);
}

uint32_t BitmapTexture::GetParameterGroupSize(uint32_t group) const {
    const uint32_t size = TabledModule::GetParameterGroupSize(group);
    // "Alpha Channel" is the last of four items in its group, so reporting 3 hides it without
    // renumbering the others.
    return HidesAlphaItem(group, kAlphaItem) ? kAlphaItem : size;
}

uint32_t BitmapTexture::GetParameterGroupItemFlag(uint32_t group, uint32_t item) const {
    return HidesAlphaItem(group, item) ? 0 : TabledModule::GetParameterGroupItemFlag(group, item);
}

String BitmapTexture::GetParameterGroupItem(uint32_t group, uint32_t item) const {
    return HidesAlphaItem(group, item) ? String()
                                       : TabledModule::GetParameterGroupItem(group, item);
}

const ParameterTable& BitmapTexture::GetParameterTable() const {
    return GetImageMapParameterTable();
}

bool BitmapTexture::HidesAlphaItem(uint32_t group, uint32_t item) const {
    const auto& pixels = GetAlphaImage()->Pixels();
    // Multiplied in 64 bits, since 65536 by 65536 pixels would wrap to 0 in 32 bits and hide the
    // item.
    return group == kOptionsGroup && item == kAlphaItem &&
           static_cast<uint64_t>(pixels.Rows()) * pixels.Columns() == 0;
}

}  // namespace vsdk

// image_handler.cpp: the defaults of the image handler kind.
#include "image_handlers/image_handler.h"

namespace vsdk {

ImageHandler::ImageHandler() = default;
ImageHandler::~ImageHandler() = default;

uint32_t ImageHandler::GetType() const { return ModuleType::kImageHandler; }
String ImageHandler::GetName() const { return "Null Image Handler"; }
bool ImageHandler::CanLoad() const { return false; }
bool ImageHandler::CanSave() const { return false; }
bool ImageHandler::IsHighDynamicRange(const String&) const { return false; }

bool ImageHandler::LoadBitmapWithAlpha(const String&, Array2D<RGB8>&, Array2D<unsigned char>&) {
    return false;
}

bool ImageHandler::LoadBitmap(const String&, Array2D<RGB8>&) { return false; }
bool ImageHandler::LoadFloatImage(const String&, Array2D<RGB>&) { return false; }
bool ImageHandler::SaveBitmap(const String&, const Array2D<RGB8>&) { return false; }

bool ImageHandler::SaveImage(const String&, const AccumulationBuffer&, ColorMap, int32_t, bool) {
    return false;
}

RGB ImageHandler::MapColor(const RGB& color, float, float) const { return color; }

bool ImageHandler::GetBitmap(const AccumulationBuffer&, Array2D<RGB8>&, ColorMap, int32_t) {
    return false;
}

}  // namespace vsdk

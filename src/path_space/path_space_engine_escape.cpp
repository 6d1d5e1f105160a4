// path_space_engine_escape.cpp: what an eye subpath that left the scene sees, and the crop
// of rarely sampled eye paths shared by that term and the emitter hits.
#include <algorithm>

#include "geometry/ray.h"
#include "environments/path_medium.h"
#include "path_space/path_space_engine.h"
#include "scene/global_settings.h"

namespace vsdk {
namespace {

/// The crop rises from 0 to 1 between c and this many times c.
constexpr float kCropBand = 10.0f;

}  // namespace

float PathSpaceEngine::CropFactor(float q, float c) {
    if (!(c > 0.0f)) return 1.0f;
    if (!(q > c)) return 0.0f;
    return std::clamp((q - c) / ((kCropBand - 1.0f) * c), 0.0f, 1.0f);
}

float PathSpaceEngine::EyePathCrop(const Array<PathNode>& eyeNodes, int64_t last) const {
    if (!(lowPdfCrop > 0.0f)) return 1.0f;
    float q = 1.0f;
    for (int64_t k = 2; k <= last; ++k)
        q *= eyeNodes[static_cast<uint32_t>(k)].pdf;
    return CropFactor(q, lowPdfCrop);
}

bool PathSpaceEngine::EvaluateEscapedPath(const Array<PathVertex>& eye,
                                          const Array<PathNode>& eyeNodes, RGB& contribution,
                                          RGB& factor) const {
    const int64_t n = eyeNodes.Size(), m = eye.Size();
    if (!backgroundVisible || n <= m || m < 1) return false;
    const float w = EyePathCrop(eyeNodes, n - 1);
    if (!(w > 0.0f)) return false;
    const PathNode& escaping = eyeNodes[static_cast<uint32_t>(n - 1)];
    const GlobalSettings& settings = SettingsOf();
    factor = RGB(1, 1, 1);
    if (useGlobalMedium) {
        const Ray ray =
            Ray::FromOrigin(eye[static_cast<uint32_t>(m - 1)].hit.Point(), escaping.direction);
        factor = factor * GetBackgroundTransmittance(settings, ray);
    }
    if (plainBackground) {
        for (int64_t k = 2; k < n; ++k) {
            if (eyeNodes[static_cast<uint32_t>(k)].components !=
                ScatteringComponent::kStraightTransmission) {
                return false;
            }
        }
        factor =
            factor * settings.GetBackgroundAtPixel(pixelX, pixelY, cameraWidth, cameraHeight) * w;
    } else {
        const RGB sky = settings.GetSkyPortalFlag() ? RGB(0, 0, 0)
                                                    : settings.GetSkyRadiance(escaping.direction);
        factor = factor * sky * w;
    }
    contribution = escaping.throughput * factor;
    return true;
}

}  // namespace vsdk

// test_face_frames.cpp: the frames FaceFrames gives tree hits against the mesh shape's own.
// Scenes past the placed-face limit keep their faces beside triangle records, else place the
// corners at each hit.
#include "environments/face_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "environment_scenes.h"

namespace vsdk {
namespace {

using environment_scenes::MeshModel;
using triangle_soup::Soup;

bool SameBits(const Transform& a, const Transform& b) {
    return std::memcmp(&a, &b, sizeof(Transform)) == 0;
}

// Frames on a face with −0 corners and on one with an infinite corner, where placing the
// corners under the identity's numbers changes bits (−0 to +0, an infinity to NaN beside
// it), under no placement, a turned one and the identity with its own type word; also
// parameters of the unit square, which weigh the corners otherwise. Past the placed-face
// limit, both with the faces kept and with the frames worked out at the hit.
TEST(FaceFrames, FramesPastThePlacedFacesAreTheShapesOwnBitForBit) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    Soup signedZeros;
    signedZeros.vertices = {{-0.0f, 0, 0}, {-0.0f, 1, 0}, {-1, 0, 0}};
    signedZeros.indices = {0, 1, 2};
    Soup infinite;
    infinite.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, kInfinity}};
    infinite.indices = {0, 1, 2};
    Transform turned = Transform::FromEulerAngles(0.3f, -0.2f, 0.5f);
    turned.translation = {-6, 2, 1};

    struct Case {
        const char* name;
        int32_t model;  // 0: the −0 face, 1: the infinite one
        Transform placement;
        SurfaceParameters parameters;
    };
    const SurfaceParameters onEdge{0.5f, 0.5f, 0, SurfaceParameters::kTriangleFlag};
    const SurfaceParameters inside{0.25f, 0.5f, 0, SurfaceParameters::kTriangleFlag};
    const SurfaceParameters square{0.25f, 0.5f, 0, 0};
    const Case cases[] = {
        {"-0 corners, unplaced, on the edge", 0, Transform(), onEdge},
        {"-0 corners, identity type word", 0, Transform::Identity(Transform::kIdentity), onEdge},
        {"-0 corners, turned", 0, turned, inside},
        {"-0 corners, unit square", 0, Transform(), square},
        {"infinite corner, unplaced", 1, Transform(), inside},
        {"infinite corner, turned", 1, turned, inside},
    };
    // Kept faces are made in chunks on the threads given: the last chunk's faces as well.
    for (const uint32_t threads : {1u, 3u}) {
        for (const bool keepFaces : {true, false}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(threads);
                SCOPED_TRACE(keepFaces ? "faces kept" : "faces worked out at the hit");
                Array<Handle<Model>> models;
                models.Append(MeshModel(signedZeros, c.model == 0 ? c.placement : Transform()));
                models.Append(MeshModel(infinite, c.model == 1 ? c.placement : Transform()));
                // Merged triangle 0 is model 0's face, 1 model 1's; the rest repeat them, to pass
                // the count up to which faces are placed at build time.
                ElementMap elements(FaceFrames::kMostPlacedFaces + 1, SceneElement{0, 0});
                elements[1] = {1, 0};
                FaceFrames frames;
                frames.Build(models, elements, keepFaces, threads);
                const Model& model = *models[static_cast<uint32_t>(c.model)];
                const Transform expected =
                    model.surface->GetShape()->GetTransformedFrameAtParameter(c.parameters,
                                                                              model.frame, nullptr);
                EXPECT_TRUE(
                    SameBits(frames.FrameAt(model, c.model, c.model, c.parameters), expected));
                if (c.model == 0) {
                    const auto last = static_cast<int32_t>(elements.size() - 1);
                    EXPECT_TRUE(SameBits(frames.FrameAt(model, 0, last, c.parameters), expected));
                }
            }
        }
    }
}

}  // namespace
}  // namespace vsdk

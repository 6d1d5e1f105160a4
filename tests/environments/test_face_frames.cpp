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

// Past the placed-face limit only the faces of meshes with flat frames are kept: a mesh with
// shading normals and a shape that is no mesh, merged between and after a flat mesh's
// triangles, still get their shapes' own frames, and the flat mesh's triangles on either
// side of them get theirs from the kept corners.
TEST(FaceFrames, OnlyFlatMeshesKeepFacesBesideOtherModels) {
    Soup soup;
    soup.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 3, 1}, {1, 1, 4}};
    soup.indices = {0, 1, 2, 1, 3, 2};
    Transform turned = Transform::FromEulerAngles(-0.4f, 0.7f, 0.1f);
    turned.translation = {3, -1, 2};
    Array<Handle<Model>> models;
    models.Append(MeshModel(soup, turned));
    models.Append(MeshModel(soup, turned));
    auto* shaded = static_cast<MeshShape*>(models[1]->surface->GetShape());
    const Point3D normals[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0.6f, 0.8f, 0}};
    shaded->SetNormalList(normals, 4);
    models.Append(environment_scenes::SphereModel({1, 1, 1}, 2.0f));
    ASSERT_TRUE(shaded->GetTriangleCount() == 2 && !shaded->HasFlatFrames());

    // Merged triangles: the flat mesh's, then the shaded mesh's, the sphere's and the flat
    // mesh's second triangle again at the end.
    ElementMap elements(FaceFrames::kMostPlacedFaces + 8, SceneElement{0, 0});
    elements[1] = {0, 1};
    elements[2] = {1, 0};
    elements[3] = {1, 1};
    elements[4] = {2, 0};
    elements.back() = {0, 1};
    FaceFrames frames;
    frames.Build(models, elements, true, 2);
    const SurfaceParameters weights[] = {{0.2f, 0.3f, 0, SurfaceParameters::kTriangleFlag},
                                         {0.25f, 0.5f, 0, 0}};
    for (const size_t merged :
         {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, elements.size() - 1}) {
        for (SurfaceParameters parameters : weights) {
            SCOPED_TRACE(merged);
            SCOPED_TRACE(parameters.IsTriangle() ? "triangle parameters" : "unit square");
            const SceneElement& entry = elements[merged];
            const Model& model = *models[static_cast<uint32_t>(entry.model)];
            parameters.element = entry.element;
            const Transform expected = model.surface->GetShape()->GetTransformedFrameAtParameter(
                parameters, model.frame, nullptr);
            EXPECT_TRUE(SameBits(
                frames.FrameAt(model, entry.model, static_cast<int32_t>(merged), parameters),
                expected));
        }
    }
}

}  // namespace
}  // namespace vsdk

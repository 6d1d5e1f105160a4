// test_model_vertex.cpp: the light-point draw's record, whatever the record held before.
#include "scene/model_vertex.h"

#include <gtest/gtest.h>

#include <cstring>

#include "geometry/mesh_shape.h"
#include "sampling/mersenne_twister_generator.h"
#include "scene/model.h"
#include "support/mesh_hits.h"

namespace vsdk {
namespace {

// Every field's bytes equal (padding aside).
void ExpectSameRecord(const HitRecord& a, const HitRecord& b) {
#define VSDK_EXPECT_FIELD(field) \
    EXPECT_EQ(std::memcmp(&a.field, &b.field, sizeof(a.field)), 0) << #field
    VSDK_EXPECT_FIELD(shape);
    VSDK_EXPECT_FIELD(modelFrame);
    VSDK_EXPECT_FIELD(element);
    VSDK_EXPECT_FIELD(geometricFrame);
    VSDK_EXPECT_FIELD(shadingFrame);
    VSDK_EXPECT_FIELD(shadingNormal);
    VSDK_EXPECT_FIELD(localPoint);
    VSDK_EXPECT_FIELD(parameters);
    VSDK_EXPECT_FIELD(textureCoordinates);
    VSDK_EXPECT_FIELD(rayOrigin);
    VSDK_EXPECT_FIELD(differentials);
    VSDK_EXPECT_FIELD(frontOrigin);
    VSDK_EXPECT_FIELD(backOrigin);
    VSDK_EXPECT_FIELD(textureAreaRatio);
    VSDK_EXPECT_FIELD(defaultFootprint);
    VSDK_EXPECT_FIELD(textureOffset);
    VSDK_EXPECT_FIELD(textureScale);
    VSDK_EXPECT_FIELD(textureRotation);
    VSDK_EXPECT_FIELD(textureProjection);
    VSDK_EXPECT_FIELD(localPointValid);
    VSDK_EXPECT_FIELD(parametersValid);
    VSDK_EXPECT_FIELD(textureCoordinatesValid);
    VSDK_EXPECT_FIELD(differentialsValid);
    VSDK_EXPECT_FIELD(normalPerturbed);
    VSDK_EXPECT_FIELD(frontSide);
    VSDK_EXPECT_FIELD(frameSet);
    VSDK_EXPECT_FIELD(textureChannel);
#undef VSDK_EXPECT_FIELD
}

// A record in which every field differs from the default one.
HitRecord UsedRecord() {
    HitRecord hit;
    Transform turned;
    turned.SetColumn(0, {0, 1, 0});
    turned.SetColumn(1, {-1, 0, 0});
    turned.translation = {5, 6, 7};
    turned.type = Transform::kGeneral;
    static const Array<Point2D> channel;
    hit.shape = nullptr;
    hit.modelFrame = hit.geometricFrame = hit.shadingFrame = turned;
    hit.element = 9;
    hit.shadingNormal = hit.localPoint = hit.rayOrigin = {3, 2, 1};
    hit.parameters = {0.5f, 0.25f, 9, 7};
    hit.textureCoordinates = {4, 4};
    hit.differentials[0] = hit.differentials[1] = hit.frontOrigin = hit.backOrigin = {8, 8, 8};
    hit.textureAreaRatio = hit.defaultFootprint = hit.textureRotation = 2.0f;
    hit.textureOffset[0] = hit.textureOffset[1] = hit.textureScale[0] = hit.textureScale[1] = 3;
    hit.textureProjection = 2;
    hit.localPointValid = hit.parametersValid = hit.textureCoordinatesValid = 1;
    hit.differentialsValid = hit.normalPerturbed = hit.frameSet = 1;
    hit.frontSide = 0;
    hit.textureChannel = &channel;
    return hit;
}

// A light sample is drawn into a record the estimator reuses: nothing of its last sample may
// stay in it, with or without the placed face.
TEST(DrawElementPoint, GivesTheDefaultRecordWhateverTheRecordHeld) {
    MeshShape mesh;
    test_support::MakeOpenTriangle(mesh);
    Model model;
    model.frame.translation = {1, 2, 3};
    PlacedFace face;
    mesh.PlaceFace(0, model.frame, face);
    const PlacedFace* const faces[] = {nullptr, &face};
    for (const PlacedFace* given : faces) {
        MersenneTwisterGenerator first;
        MersenneTwisterGenerator second;
        HitRecord fresh = HitRecord::Default();
        HitRecord used = UsedRecord();
        const Transform a = DrawElementPoint(model, mesh, 0, first, fresh, given);
        const Transform b = DrawElementPoint(model, mesh, 0, second, used, given);
        ExpectSameRecord(fresh, used);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
        // Both frames are the drawn one, the shading normal its third axis.
        EXPECT_EQ(std::memcmp(&used.geometricFrame, &b, sizeof(b)), 0);
        EXPECT_EQ(std::memcmp(&used.shadingFrame, &b, sizeof(b)), 0);
        EXPECT_EQ(used.shadingNormal, b.Column(2));
        EXPECT_EQ(used.shape, &mesh);
        EXPECT_EQ(used.element, 0);
        EXPECT_EQ(used.parametersValid, 1);
        EXPECT_EQ(used.textureChannel, nullptr);
    }
}

}  // namespace
}  // namespace vsdk

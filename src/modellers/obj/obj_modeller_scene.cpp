// obj_modeller_scene.cpp: the OBJ modeller's models: face triangles, shared vertices, meshes.
// The work arrays are reused for every model; only their sizes are reset.
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/polygon_triangulator.h"
#include "kernel/kernel.h"
#include "materials/material.h"
#include "modellers/importer_support.h"
#include "modellers/obj/obj_model.h"
#include "modellers/obj/obj_modeller.h"
#include "modifiers/hit_modifier.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

Point3D Position(const OBJVector& v, float scale) {
    return Point3D{static_cast<float>(v.x) * scale, static_cast<float>(v.y) * scale,
                   static_cast<float>(v.z) * scale};
}

Point3D Normal(const OBJVector& v) {
    return Point3D{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

Point2D TextureCoordinate(const OBJVector& v) {
    return Point2D{static_cast<float>(v.x), -static_cast<float>(v.y)};
}

/// The corner numbers of face's triangles, three a triangle, inside its outline.
void FaceTriangles(const OBJFace& face, const std::vector<OBJVector>& vertices,
                   PolygonTriangulator& triangulator, std::vector<PolygonCorner>& positions,
                   std::vector<uint32_t>& triangles) {
    triangles.clear();
    const size_t n = face.vertexIndices.size();
    if (n == 3) {
        triangles.insert(triangles.end(), {0, 1, 2});
        return;
    }
    if (n < 3 || n > UINT32_MAX) return;
    positions.clear();
    for (const int32_t v : face.vertexIndices) {
        const OBJVector& p = vertices[static_cast<size_t>(v)];
        positions.push_back(PolygonCorner{p.x, p.y, p.z});
    }
    triangulator.Triangulate(positions.data(), static_cast<uint32_t>(n), triangles);
}

}  // namespace

bool OBJModeller::BuildScene(const OBJModel& model, int32_t maxVertexIndex) {
    OBJModellerShared& shared = GetOBJModellerShared();
    const size_t m = model.materials.size();
    if (m == 0 || shared.targetScene == nullptr) return true;
    // Where each OBJ vertex went in the current model; only the entries a model set are
    // reset for the next one.
    std::vector<int32_t> vertexMap(static_cast<size_t>(maxVertexIndex) + 1, -1);
    std::vector<int32_t> emitted;
    PolygonTriangulator triangulator;
    std::vector<PolygonCorner> positions;
    std::vector<uint32_t> triangles;
    const auto records = static_cast<float>(m);
    for (size_t i = 0; i < m; ++i) {
        const OBJMaterial& record = model.materials[i];
        m_progress.store(static_cast<float>(i) / records, std::memory_order_relaxed);
        shared.workVertices.SetSize(0);
        shared.workNormals.SetSize(0);
        shared.workIndices.SetSize(0);
        shared.workTextureCoordinates.SetSize(0);
        for (const int32_t v : emitted)
            vertexMap[static_cast<size_t>(v)] = -1;
        emitted.clear();
        bool hasNormals = true;
        bool hasTextureCoordinates = true;
        bool someNormals = false;
        bool someTextureCoordinates = false;
        const std::vector<int32_t>& faces = model.materialFaces[i];
        const auto f = static_cast<float>(faces.size());
        for (size_t j = 0; j < faces.size(); ++j) {
            const OBJFace& face = model.faces[static_cast<size_t>(faces[j])];
            FaceTriangles(face, model.vertices, triangulator, positions, triangles);
            for (size_t k = 0; k + 2 < triangles.size(); k += 3) {
                for (const size_t corner : {triangles[k], triangles[k + 1], triangles[k + 2]}) {
                    int32_t v = 0, t = 0, normal = 0;
                    bool hasTexture = false, hasNormal = false;
                    face.getVertex(corner, v, t, normal, hasTexture, hasNormal);
                    int32_t& mapped = vertexMap[static_cast<size_t>(v)];
                    if (mapped == -1) {
                        mapped = shared.workVertices.Size();
                        shared.workVertices.Append(
                            Position(model.vertices[static_cast<size_t>(v)], shared.sharedScale));
                        emitted.push_back(v);
                    }
                    shared.workIndices.Append(static_cast<uint32_t>(mapped));
                    someNormals = someNormals || hasNormal;
                    someTextureCoordinates = someTextureCoordinates || hasTexture;
                    if (hasNormal) {
                        shared.workNormals.Append(
                            Normal(model.normals[static_cast<size_t>(normal)]));
                    } else {
                        hasNormals = false;
                    }
                    if (hasTexture) {
                        shared.workTextureCoordinates.Append(
                            TextureCoordinate(model.textureCoordinates[static_cast<size_t>(t)]));
                    } else {
                        hasTextureCoordinates = false;
                    }
                }
            }
            m_progress.store((static_cast<float>(j) / f + static_cast<float>(i)) / records,
                             std::memory_order_relaxed);
        }
        // One corner without a normal or coordinate drops them for the whole model.
        if (!hasNormals) shared.workNormals.SetSize(0);
        if (!hasTextureCoordinates) shared.workTextureCoordinates.SetSize(0);
        if (shared.workIndices.IsEmpty() || shared.workVertices.IsEmpty()) continue;
        const bool partialNormals = someNormals && !hasNormals;
        const bool partialCoordinates = someTextureCoordinates && !hasTextureCoordinates;
        if ((partialNormals || partialCoordinates) && ModuleKernel() != nullptr) {
            const char* what = partialNormals && partialCoordinates
                                   ? "normals and texture coordinates"
                               : partialNormals ? "normals"
                                                : "texture coordinates";
            ModuleKernel()->GetLog() << "Warning: Model \"" << record.name.c_str() << "\" has "
                                     << what << " on some corners only; it keeps none of them\n";
        }

        const Handle<Model> built(new Model());
        built->SetLabel(record.name.c_str());
        built->surface =
            CreateMeshSurface(shared.workVertices, shared.workNormals, shared.workIndices);
        built->material = ConvertMaterial(record);
        built->intersectionModifier = MakeBumpModifier(record.bumpMap, record.bumpMultiplier);
        if (record.sourceMaterial != -1) {
            built->material->SetLabel(
                model.materials[static_cast<size_t>(record.sourceMaterial)].name.c_str());
        }
        // The model takes the coordinates' storage; the work array keeps an empty one.
        if (!shared.workTextureCoordinates.IsEmpty()) {
            built->mapChannel = Handle<Array<Point2D>>(new Array<Point2D>());
            std::swap(*built->mapChannel, shared.workTextureCoordinates);
        }
        shared.targetScene->AddModel(built);
    }
    return true;
}

Handle<Surface> OBJModeller::CreateMeshSurface(const Array<Point3D>& vertices,
                                               const Array<Point3D>& normals,
                                               const Array<uint32_t>& indices) {
    OBJModellerShared& shared = GetOBJModellerShared();
    return vsdk::CreateMeshSurface(*ModuleKernel(), shared.meshTemplate, vertices, normals,
                                   indices);
}

}  // namespace vsdk

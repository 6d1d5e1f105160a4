// density_mesh.cpp: building a density mesh, locating small triangles, estimates and bodies.
// After the build everything here only reads, so estimates run on many threads without locks.
#include "irradiance_estimators/density_mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/math_constants.h"
#include "geometry/triangle.h"
#include "interaction/hit_record.h"
#include "materials/bsdf.h"

namespace vsdk {

namespace {

/// The cosine of 30 degrees: faces turning more than this apart get their own vertices.
const float kCreaseCosine = static_cast<float>(std::cos(kPiDouble / 6.0));

struct MeshDetail {
    std::atomic<float> detail{0.5f};
    std::atomic<float> squared{0.25f};
};

MeshDetail& ProcessMeshDetail() {
    static MeshDetail value;
    return value;
}

bool WriteRecords(std::FILE* file, const Array<DensityRecord>& records) {
    const auto count = static_cast<uint32_t>(records.Size());
    if (std::fwrite(&count, sizeof(count), 1, file) != 1) return false;
    return count == 0 || std::fwrite(records.begin(), sizeof(DensityRecord), count, file) == count;
}

void ReadRecords(std::FILE* file, Array<DensityRecord>& records) {
    records.Reallocate(0);
    records.SetSize(0);
    uint32_t count = 0;
    if (std::fread(&count, sizeof(count), 1, file) != 1) return;
    records.Reallocate(count);
    records.SetSize(static_cast<int32_t>(count));
    if (count > 0) std::fread(records.begin(), sizeof(DensityRecord), count, file);
}

Array<RGB> DirectColors(const Array<DensityRecord>& records) {
    Array<RGB> colors;
    colors.Reallocate(static_cast<uint32_t>(records.Size()));
    colors.SetSize(records.Size());
    for (int32_t i = 0; i < records.Size(); ++i)
        colors[static_cast<uint32_t>(i)] = records[static_cast<uint32_t>(i)].direct;
    return colors;
}

}  // namespace

float GetMeshDetail() {
    return ProcessMeshDetail().detail.load(std::memory_order_relaxed);
}
float GetMeshDetailSquared() {
    return ProcessMeshDetail().squared.load(std::memory_order_relaxed);
}
void SetMeshDetail(float detail) {
    ProcessMeshDetail().detail.store(detail, std::memory_order_relaxed);
    ProcessMeshDetail().squared.store(detail * detail, std::memory_order_relaxed);
}

int32_t LocateSubTriangle(const MeshShape& shape, const Array<int32_t>& descriptors,
                          const Array<int32_t>& offsets, const Point3D& point, int32_t parent) {
    if (parent < 0 || parent >= offsets.Size()) return -1;
    const int32_t at = offsets[static_cast<uint32_t>(parent)];
    if (at < 0 || at > descriptors.Size() - 2) return -1;
    const int32_t* d = descriptors.begin() + at;
    if (d[0] == 0) return d[1];
    const int32_t sectors = d[0];
    if (sectors < 0 || sectors > (descriptors.Size() - at - 8) / 3) return -1;
    const Array<Point3D>& vertices = shape.GetVertexList();
    auto position = [&](int32_t v) {
        return v >= 0 && v < vertices.Size() ? vertices[static_cast<uint32_t>(v)]
                                             : Point3D{0, 0, 0};
    };
    const Point3D apex = position(d[1]);
    const Point3D h = point - apex;

    // The sector: where the line from the apex through the point meets the base.
    int32_t m = 0;
    if (sectors != 1) {
        const Point3D s = position(d[2]);
        const Point3D dd = position(d[3]) - s;
        const Point3D w = apex - s;
        const float hh = Dot(h, h), hd = Dot(h, dd);
        float tau = (Dot(dd, w) * hh - Dot(w, h) * hd) / (hh * Dot(dd, dd) - hd * hd);
        if (!(tau >= 0.0f)) tau = 0.0f;
        if (tau > 1.0f) tau = 1.0f;
        m = std::min(static_cast<int32_t>(static_cast<float>(sectors) * tau), sectors - 1);
    }
    const EdgeSpan base{d[4], d[5]};
    const EdgeSpan left{d[sectors + 6 + 2 * m], d[sectors + 7 + 2 * m]};
    const EdgeSpan right{d[sectors + 8 + 2 * m], d[sectors + 9 + 2 * m]};
    const int32_t u = left.Count(), v = right.Count();
    const int32_t endLeft = m == 0 ? d[2] : base.Point(m - 1);
    const int32_t endRight = m + 1 == sectors ? d[3] : base.Point(m);
    const int32_t first = d[6 + m];
    if (u == 0 && v == 0) return first;

    // The reference segment across the strip's last row.
    int32_t rows, longCount = 0;
    Point3D from, to;
    if (u < v) {
        from = position(endLeft), to = position(right.Point(u));
        rows = u + 1, longCount = v + 1;
    } else if (v < u) {
        from = position(left.Point(v)), to = position(endRight);
        rows = v + 1, longCount = u + 1;
    } else {
        from = position(endLeft), to = position(endRight);
        rows = u + 1;
    }
    const Point3D f = to - from, g = from - apex;
    const Point3D n = g - f * (Dot(f, g) / Dot(f, f));
    const float height = Dot(h, n) / Dot(n, n) * static_cast<float>(rows);
    // Beyond the strip every value lands on the fan's last triangle: the cap keeps the
    // conversion defined.
    const float cap = static_cast<float>(rows + longCount);
    int32_t k = !(height > 0.0f) ? 0
                : height >= cap  ? rows + longCount
                                 : static_cast<int32_t>(height);
    if (k >= rows) {
        if (u != v) return first + rows + std::min(k + 1, longCount) - 2;
        k = rows - 1;
    }
    if (k >= 1) {
        const Point3D o = position(k < u ? left.Point(k) : endLeft);
        const Point3D q = position(left.Point(k - 1));
        const Point3D diagonal = position(right.Point(k - 1)) - o;
        const bool across = Dot(Cross(point - o, diagonal), Cross(q - o, diagonal)) < 0.0f;
        k = across ? 2 * k : 2 * k - 1;
    }
    return first + k;
}

DensityMesh::DensityMesh(const Transform& modelFrame, const GeometryPrimitive& shape,
                         float detail) {
    if (shape.GetShapeType() != ShapeType::kMesh) return;
    const auto* source = dynamic_cast<const MeshShape*>(&shape);
    if (source == nullptr) return;
    // Positions and triangles only, in world space.
    m_mesh = new MeshShape(*source);
    m_shape = Handle<GeometryPrimitive>(m_mesh);
    m_mesh->SetNormalList(nullptr, 0);
    m_mesh->SplitCreases(kCreaseCosine);
    m_mesh->ApplyTransform(modelFrame);
    m_mesh->SubdivideForDensity(detail, kMaxEdgePoints, true, &m_descriptors, &m_triangleOffsets);
}

DensityMesh::~DensityMesh() = default;

RGB DensityMesh::Estimate(const BSDF& bsdf, HitRecord& hit, const Transform& frame,
                          const Point3D& toViewer, int32_t element, uint32_t flags,
                          bool withoutDirect) const {
    const Point3D d = frame.InverseTransformVector(toViewer);
    if ((flags & 2) == 0 || m_mesh == nullptr) return RGB();
    const Array<DensityRecord>& records = d.z > 0.0f ? m_front : m_back;
    if (records.IsEmpty()) return RGB();
    const Point3D& point = frame.translation;
    const int32_t sub =
        LocateSubTriangle(*m_mesh, m_descriptors, m_triangleOffsets, point, element);
    if (sub < 0) return RGB();
    int corners[3];
    Point3D p[3];
    if (m_mesh->GetFaceVertexIndices(sub, corners) != 3 || m_mesh->GetFaceVertices(sub, p) != 3)
        return RGB();
    float w[3];
    if (!TriangleBarycentrics(p[0], p[1], p[2], point, w)) return RGB();
    RGB irradiance;
    for (int i = 0; i < 3; ++i) {
        // Records loaded for other geometry may not reach every vertex.
        if (corners[i] < 0 || corners[i] >= records.Size()) return RGB();
        const DensityRecord& r = records[static_cast<uint32_t>(corners[i])];
        irradiance = irradiance + (withoutDirect ? r.indirect : r.direct + r.indirect) * w[i];
    }
    RGB color;
    if (!bsdf.GetComponentColor(d, hit, color, ScatteringComponent::kDiffuse)) return RGB();
    return color * irradiance * kInversePi;
}

uint32_t DensityMesh::GetElementCount() const {
    return m_mesh ? static_cast<uint32_t>(m_mesh->GetElementCount()) : 0;
}

Transform DensityMesh::GetElementFrame(int32_t element) const {
    if (m_mesh == nullptr) return DensityStore::GetElementFrame(element);
    SurfaceParameters parameters;
    parameters.u = 1.0f / 3.0f;
    parameters.v = 1.0f / 3.0f;
    parameters.element = element;
    parameters.flags = SurfaceParameters::kTriangleFlag;
    return m_mesh->GetFrameAtParameter(parameters);
}

Handle<GeometryPrimitive> DensityMesh::GetShape() const {
    return m_shape;
}

Array<RGB> DensityMesh::GetFrontDirect() const {
    return DirectColors(m_front);
}

Array<RGB> DensityMesh::GetBackDirect() const {
    return DirectColors(m_back);
}

bool DensityMesh::TransferVertexValues(const Array<Point2D>& source, Array<Point2D>& out) const {
    const int32_t known = source.Size();
    const int32_t count = m_mesh ? m_mesh->GetVertexCount() : 0;
    if (count == known || known == 0) return false;
    if (out.Capacity() < static_cast<uint32_t>(count)) out.Reallocate(static_cast<uint32_t>(count));
    out.SetSize(count);
    const Array<Point3D>& positions = m_mesh->GetVertexList();
    std::vector<bool> done(static_cast<size_t>(count), false);
    for (int32_t i = 0; i < count; ++i) {
        const bool inside = i < known;
        out[static_cast<uint32_t>(i)] = inside ? source[static_cast<uint32_t>(i)] : Point2D{0, 0};
        done[static_cast<size_t>(i)] = inside;
    }
    auto valid = [&](int32_t v) { return v >= 0 && v < count; };
    auto nearest = [&](int32_t v) {
        int32_t best = 0;
        float bestDistance = std::numeric_limits<float>::infinity();
        for (int32_t i = 0; i < std::min(known, count); ++i) {
            const float distance = LengthSquared(positions[static_cast<uint32_t>(i)] -
                                                 positions[static_cast<uint32_t>(v)]);
            if (distance < bestDistance) bestDistance = distance, best = i;
        }
        return source[static_cast<uint32_t>(best)];
    };
    for (int32_t t = 0; t < m_triangleOffsets.Size(); ++t) {
        const int32_t* d = m_descriptors.begin() + m_triangleOffsets[static_cast<uint32_t>(t)];
        const int32_t sectors = d[0];
        if (sectors == 0) continue;
        const int32_t corners[3] = {d[1], d[2], d[3]};
        for (int32_t c : corners) {
            if (!valid(c) || done[static_cast<size_t>(c)]) continue;
            out[static_cast<uint32_t>(c)] = nearest(c);
            done[static_cast<size_t>(c)] = true;
        }
        auto fill = [&](const EdgeSpan& span) {
            for (int32_t i = 0; i < span.Count(); ++i) {
                const int32_t v = span.Point(i);
                if (!valid(v) || done[static_cast<size_t>(v)]) continue;
                float w[3];
                if (!TriangleBarycentrics(positions[static_cast<uint32_t>(corners[0])],
                                          positions[static_cast<uint32_t>(corners[1])],
                                          positions[static_cast<uint32_t>(corners[2])],
                                          positions[static_cast<uint32_t>(v)], w))
                    continue;
                const Point2D a = out[static_cast<uint32_t>(corners[0])];
                const Point2D b = out[static_cast<uint32_t>(corners[1])];
                const Point2D c = out[static_cast<uint32_t>(corners[2])];
                out[static_cast<uint32_t>(v)] = {w[0] * a.x + w[1] * b.x + w[2] * c.x,
                                                 w[0] * a.y + w[1] * b.y + w[2] * c.y};
                done[static_cast<size_t>(v)] = true;
            }
        };
        fill({d[4], d[5]});
        for (int32_t j = 0; j <= sectors; ++j)
            fill({d[sectors + 6 + 2 * j], d[sectors + 7 + 2 * j]});
    }
    return true;
}

bool DensityMesh::GetInverseFrame(const Transform& in, Transform& out) const {
    out = in.Inverse();
    return true;
}

int32_t DensityMesh::GetKind() const {
    return kKind;
}

bool DensityMesh::Write(std::FILE* file) const {
    WriteRecords(file, m_front);
    WriteRecords(file, m_back);
    return true;
}

bool DensityMesh::Read(std::FILE* file) {
    ReadRecords(file, m_front);
    ReadRecords(file, m_back);
    return true;
}

bool DensityMesh::AcceptsElement(int32_t) const {
    return true;
}

}  // namespace vsdk

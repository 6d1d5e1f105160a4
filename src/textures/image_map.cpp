// image_map.cpp: texture coordinates of hits, and the image evaluator's look-ups and normal.
// Everything computed per hit goes into the caller's HitRecord; the map itself is read-only.
#include "textures/image_map.h"

#include <cmath>
#include <cstdint>

#include "foundation/math_constants.h"
#include "geometry/geometry_primitive.h"
#include "interaction/hit_record.h"
#include "module/bitmap_info_list.h"
#include "textures/weighted_texture.h"

namespace vsdk {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
/// The z of the image normal: the bump modifiers scale x and y against it.
constexpr float kImageNormalZ = 0.25f;
/// The most corners a face may have for the look-up of its channel entries.
constexpr int kMaxFaceCorners = 4;

/// The corners of the unit square, read where a channel has no entry.
constexpr Point2D kDefaultCorners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

/// Channel entry index, or the default corner index mod cornerCount past its end.
Point2D Corner(const Array<Point2D>& channel, int64_t index, int cornerCount) {
    if (index >= 0 && index < channel.Size()) return channel[static_cast<uint32_t>(index)];
    const int64_t wrapped = ((index % cornerCount) + cornerCount) % cornerCount;
    return kDefaultCorners[wrapped];
}

float Cross2D(const Point2D& a, const Point2D& b) {
    return a.x * b.y - a.y * b.x;
}

/// The rectangular (s, t) of the parameters; triangle parameters are folded onto the square.
void SquareParameters(const SurfaceParameters& p, float& s, float& t) {
    if (!p.IsTriangle()) {
        s = p.u;
        t = p.v;
        return;
    }
    const float rest = 1.0f - p.u;
    s = rest * rest;
    // The corner u = 1 has no v: it maps to the square's edge t = 0.
    t = rest != 0.0f ? 1.0f - p.v / rest : 0.0f;
}

/// The channel indices of the element's corners: per vertex, per corner of each element, or
/// the face's vertex indices; 0 … n − 1 for shapes without topology.
void CornerIndices(const GeometryPrimitive& shape, const Array<Point2D>& channel, int element,
                   int count, int64_t* indices) {
    for (int k = 0; k < count; ++k)
        indices[k] = k;
    if (!shape.IsCompound() || !shape.HasTopology()) return;
    const int64_t entries = channel.Size();
    if (entries != shape.GetVertexCount() &&
        entries == static_cast<int64_t>(count) * shape.GetElementCount()) {
        for (int k = 0; k < count; ++k)
            indices[k] = static_cast<int64_t>(count) * element + k;
        return;
    }
    // The face must have the corners asked for, or its vertex list would overrun ours.
    if (shape.GetVerticesPerFace(element) != count) return;
    int vertices[kMaxFaceCorners];
    if (shape.GetFaceVertexIndices(element, vertices) != count) return;
    for (int k = 0; k < count; ++k)
        indices[k] = vertices[k];
}

/// Projection UV: the (u, v) of the element's corners in the channel, and the area ratio.
Point2D SurfaceCoordinates(HitRecord& hit, float& ratio) {
    const GeometryPrimitive& shape =
        hit.shape != nullptr ? *hit.shape : DefaultObject<GeometryPrimitive>();
    const SurfaceParameters p = *hit.GetTextureCoordinates();
    static const Array<Point2D> noChannel;
    const Array<Point2D>& channel = hit.textureChannel ? *hit.textureChannel : noChannel;

    Point2D uv;
    float area;
    if (shape.UsesTriangleParameters() && !shape.IsSingleParametric()) {
        float a, b, c;
        if (p.IsTriangle()) {
            a = p.u;
            b = p.v;
            c = 1.0f - p.u - p.v;
        } else {
            const float root = std::sqrt(p.u);
            a = 1.0f - root;
            b = root * (1.0f - p.v);
            c = root * p.v;
        }
        int64_t indices[3];
        CornerIndices(shape, channel, p.element, 3, indices);
        const Point2D k0 = Corner(channel, indices[0], 3);
        const Point2D k1 = Corner(channel, indices[1], 3);
        const Point2D k2 = Corner(channel, indices[2], 3);
        uv = k0 * a + k1 * b + k2 * c;
        area = 0.5f * std::fabs(Cross2D(k1 - k0, k2 - k0));
    } else {
        float s, t;
        SquareParameters(p, s, t);
        int64_t indices[4];
        if (shape.IsSingleParametric()) {
            for (int k = 0; k < 4; ++k)
                indices[k] = k;
        } else {
            CornerIndices(shape, channel, p.element, 4, indices);
        }
        const Point2D k0 = Corner(channel, indices[0], 4);
        const Point2D k1 = Corner(channel, indices[1], 4);
        const Point2D k2 = Corner(channel, indices[2], 4);
        const Point2D k3 = Corner(channel, indices[3], 4);
        uv = k0 * ((1 - s) * (1 - t)) + k1 * (s * (1 - t)) + k2 * (s * t) + k3 * ((1 - s) * t);
        area = 0.5f * std::fabs(Cross2D(k1 - k3, k2 - k0));
    }
    const float surfaceArea = shape.GetElementTransformedArea(p.element, hit.modelFrame);
    // A degenerate element has no meaningful ratio: no footprint rather than an infinite one.
    ratio = surfaceArea > 0.0f ? area / surfaceArea : 0.0f;
    return uv;
}

/// The angle of the local normal about z, as a fraction of a turn.
float Turn(const Point3D& normal) {
    float phi = std::atan2(normal.y, normal.x);
    if (phi < 0.0f) phi += kTwoPi;
    return phi * kInverseTwoPi;
}

void ComputeTextureCoordinates(HitRecord& hit) {
    TextureMapping mapping;
    mapping.offset[0] = hit.textureOffset[0];
    mapping.offset[1] = hit.textureOffset[1];
    mapping.scale[0] = hit.textureScale[0];
    mapping.scale[1] = hit.textureScale[1];
    mapping.rotation = hit.textureRotation;
    mapping.projection = hit.textureProjection;

    float ratio = 1.0f;
    Point2D uv{0, 0};
    if (mapping.projection == TextureMapping::kUV) {
        uv = SurfaceCoordinates(hit, ratio);
    } else {
        const Point3D n = hit.modelFrame.InverseTransformVector(hit.GeometricNormal());
        switch (mapping.projection) {
            case TextureMapping::kCubic: {
                if (!hit.localPointValid)
                    hit.localPoint = hit.modelFrame.InverseTransformPoint(hit.Point());
                const Point3D& l = hit.localPoint;
                const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
                if (ax > ay) {
                    uv = ax > az ? Point2D{l.y, l.z} : Point2D{l.x, l.y};
                } else {
                    uv = ay > az ? Point2D{l.x, l.z} : Point2D{l.x, l.y};
                }
                break;
            }
            case TextureMapping::kCylindrical:
                uv = {Turn(n), n.z};
                break;
            case TextureMapping::kSpherical:
                uv = {Turn(n), (n.z + 1.0f) * 0.5f};
                break;
            default:
                // A code no projection has: the origin, like an unmapped hit.
                break;
        }
    }
    hit.textureCoordinates = mapping.Apply(uv);
    hit.textureAreaRatio = ratio * std::fabs(mapping.scale[0] * mapping.scale[1]);
    hit.textureCoordinatesValid = 1;
}

template <class T>
uint64_t PixelCount(const Array2D<T>& pixels) {
    return static_cast<uint64_t>(pixels.Rows()) * pixels.Columns();
}

/// Each channel c becomes 1 − c, and 0 from 1 up.
RGB Invert(const RGB& color) {
    RGB out;
    for (int k = 0; k < 3; ++k)
        out[k] = color[k] >= 1.0f ? 0.0f : 1.0f - color[k];
    return out;
}

}  // namespace

bool TextureMapping::Matches(const HitRecord& hit) const {
    return hit.textureOffset[0] == offset[0] && hit.textureOffset[1] == offset[1] &&
           hit.textureScale[0] == scale[0] && hit.textureScale[1] == scale[1] &&
           hit.textureRotation == rotation && hit.textureProjection == projection;
}

void TextureMapping::StoreIn(HitRecord& hit) const {
    hit.textureOffset[0] = offset[0];
    hit.textureOffset[1] = offset[1];
    hit.textureScale[0] = scale[0];
    hit.textureScale[1] = scale[1];
    hit.textureRotation = rotation;
    hit.textureProjection = projection;
}

Point2D TextureMapping::Apply(Point2D uv) const {
    if (rotation != 0.0f) {
        const float theta = rotation * kDegreesToRadians;
        const float c = std::cos(theta), s = std::sin(theta);
        uv = {uv.x * c - uv.y * s, uv.x * s + uv.y * c};
    }
    return {uv.x * scale[0] + offset[0], uv.y * scale[1] + offset[1]};
}

void UpdateTextureCoordinates(HitRecord& hit, const TextureMapping* mapping,
                              const Array<Point2D>* channel) {
    if (channel != nullptr && !channel->IsEmpty() && hit.textureChannel != channel) {
        hit.textureChannel = channel;
        hit.textureCoordinatesValid = 0;
    }
    if (mapping != nullptr && !mapping->Matches(hit)) {
        mapping->StoreIn(hit);
        hit.textureCoordinatesValid = 0;
    }
    if (!hit.textureCoordinatesValid) ComputeTextureCoordinates(hit);
}

float GetFootprintArea(const HitRecord& hit) {
    if (hit.differentialsValid) return Length(Cross(hit.differentials[0], hit.differentials[1]));
    return hit.defaultFootprint;
}

void ImageMap::Evaluate(const Point3D&, HitRecord& hit, RGB& out) const {
    const float footprint = PrepareHit(hit);
    out = Lookup(hit.textureCoordinates, footprint);
}

void ImageMap::EvaluateAt(float x, float y, float, RGB& out) const {
    out = Lookup(m_mapping.Apply({x, y}), 0.0f);
}

void ImageMap::GetAverageColor(RGB& out) const {
    RGB average;
    if (!m_float.IsEmpty()) {
        average = m_float->Average();
    } else if (m_useAlpha) {
        average = m_alpha->Average();
    } else {
        average = m_color->Average();
    }
    out = m_inverted ? Invert(average) : average;
}

Point3D ImageMap::EvaluateNormal(HitRecord& hit) const {
    const float footprint = PrepareHit(hit);
    const float delta = 1.0f / (std::sqrt(static_cast<float>(SourcePixelCount())) + 1.0f);
    float c = 1.0f, s = 0.0f;
    if (m_mapping.rotation != 0.0f) {
        const float theta = m_mapping.rotation * kDegreesToRadians;
        c = std::cos(theta);
        s = std::sin(theta);
    }
    const float signU = m_mapping.scale[0] >= 0.0f ? delta : -delta;
    const float signV = m_mapping.scale[1] >= 0.0f ? delta : -delta;
    const Point2D uv = hit.textureCoordinates;
    const float l0 = Lookup(uv, footprint).Luminance();
    const float l1 = Lookup(uv + Point2D{c, s} * signU, footprint).Luminance();
    const float l2 = Lookup(uv + Point2D{s, -c} * signV, footprint).Luminance();
    return {l0 - l1, l0 - l2, kImageNormalZ};
}

int ImageMap::GetKind() const {
    return EvaluatorKind::kImageMap;
}

bool ImageMap::IsBlack() const {
    return IsUniform() && !m_inverted;
}

bool ImageMap::IsUniform() const {
    const uint64_t inUse =
        m_useAlpha ? PixelCount(m_alpha->Pixels()) : PixelCount(m_color->Pixels());
    return inUse == 0 && PixelCount(m_float->Pixels()) == 0;
}

ImageMap::ImageMap(const BitmapInfo& info, bool smooth, bool inverted) {
    SetImages(info.color, info.alpha, info.image);
    m_useAlpha = info.flags != 0;
    m_smooth = smooth;
    m_inverted = inverted;
}

void ImageMap::SetImages(const Handle<Bitmap<RGB8>>& color,
                         const Handle<Bitmap<unsigned char>>& alpha,
                         const Handle<Bitmap<RGB>>& image) {
    m_color = color;
    m_alpha = alpha;
    m_float = image;
    m_useAlpha = false;
}

RGB ImageMap::Lookup(const Point2D& uv, float footprint) const {
    RGB color;
    if (!m_float.IsEmpty()) {
        color = m_float->Lookup(uv, m_smooth, footprint, true, true);
    } else if (m_useAlpha) {
        color = m_alpha->Lookup(uv, m_smooth, footprint, true, true);
    } else {
        color = m_color->Lookup(uv, m_smooth, footprint, true, true);
    }
    return m_inverted ? Invert(color) : color;
}

uint64_t ImageMap::SourcePixelCount() const {
    if (!m_float.IsEmpty()) return PixelCount(m_float->Pixels());
    return m_useAlpha ? PixelCount(m_alpha->Pixels()) : PixelCount(m_color->Pixels());
}

float ImageMap::PrepareHit(HitRecord& hit) const {
    UpdateTextureCoordinates(hit, &m_mapping, &m_ownCoordinates);
    return GetFootprintArea(hit) * hit.textureAreaRatio;
}

const ImageMap* FindImageMap(const TextureEvaluator* evaluator, float& weight) {
    weight = 0.0f;
    if (evaluator == nullptr) return nullptr;
    const int kind = evaluator->GetKind();
    if (kind == EvaluatorKind::kImageMap) {
        weight = 1.0f;
        return static_cast<const ImageMap*>(evaluator);
    }
    if (kind != EvaluatorKind::kWeighted && kind != EvaluatorKind::kCombined) return nullptr;
    const auto& layered = static_cast<const LayeredEvaluator&>(*evaluator);
    for (uint32_t i = 0; i < layered.GetLayerCount(); ++i) {
        const TextureEvaluator& layer = layered.GetLayer(i);
        if (layer.GetKind() != EvaluatorKind::kImageMap) continue;
        weight = kind == EvaluatorKind::kWeighted
                     ? static_cast<const WeightedEvaluator&>(layered).GetWeight(i)
                     : 1.0f;
        return static_cast<const ImageMap*>(&layer);
    }
    return nullptr;
}

}  // namespace vsdk

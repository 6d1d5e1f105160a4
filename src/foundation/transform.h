// transform.h: the affine frame of models, cameras, lights and surface points.
// The type word picks the cheapest exact inverse: 0 identity, 1 rotation, 2 scaled, 3 general.
#pragma once

#include <cstdint>

#include "foundation/point3d.h"

namespace vsdk {

/// A 3 × 3 linear part stored by columns (m[0..2] is the image of the x axis, m[3..5] of
/// y, m[6..8] of z), a translation and a type word: 0 identity (the operations that test
/// the type then ignore the numbers), 1 orthonormal, 2 orthogonal columns of any lengths,
/// 3 general. A default Transform is the identity with type 1.
struct Transform {
    enum Type : int32_t { kIdentity = 0, kOrthonormal = 1, kOrthogonal = 2, kGeneral = 3 };

    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Point3D translation{0, 0, 0};
    int32_t type = kOrthonormal;

    Transform() = default;

    /// The identity carrying the given type word.
    static Transform Identity(int32_t type);
    /// The exchange form: three rows, each a matrix row followed by a translation
    /// component. Reading it gives type 3.
    static Transform FromRows(const float rows[12]);
    void ToRows(float rows[12]) const;

    Point3D Column(int k) const { return {m[3 * k], m[3 * k + 1], m[3 * k + 2]}; }
    void SetColumn(int k, const Point3D& c) {
        m[3 * k] = c.x;
        m[3 * k + 1] = c.y;
        m[3 * k + 2] = c.z;
    }

    /// M·p + t and M·v, from the stored numbers whatever the type.
    Point3D TransformPoint(const Point3D& p) const { return TransformVector(p) + translation; }
    Point3D TransformVector(const Point3D& v) const {
        return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                m[2] * v.x + m[5] * v.y + m[8] * v.z};
    }

    /// this ∘ other (other applied first); a type-0 operand returns the other unchanged.
    Transform Compose(const Transform& other) const;
    /// The same product without the type-0 shortcuts; the translation is *translation when
    /// given, else M·t_other + t_this; the type is at least 1.
    Transform ComposeWithTranslation(const Transform& other, const Point3D* translation) const;
    /// The inverse. A singular general matrix gives the pure translation by −t, type 1.
    Transform Inverse() const;
    /// Types 0 and 1; type 2 with no column shorter than the smallest normal float (squared);
    /// type 3 with a determinant (in double precision) of at least the smallest normal double.
    bool IsInvertible() const;
    /// The inverse applied to a point or a vector; type 0 and a singular general matrix
    /// return the argument unchanged.
    Point3D InverseTransformPoint(const Point3D& p) const;
    /// Shading code turns every direction into a hit's orthonormal frame, so that case is
    /// answered here, without a call.
    [[gnu::always_inline]] Point3D InverseTransformVector(const Point3D& v) const {
        if (type == kIdentity) return v;
        if (type == kOrthonormal) return {Dot(Column(0), v), Dot(Column(1), v), Dot(Column(2), v)};
        return InverseTransformScaledVector(v);
    }

    /// R = Rz(z)·Ry(y)·Rx(x), angles in radians, type 1.
    static Transform FromEulerAngles(float x, float y, float z);
    Point3D GetEulerAngles() const;
    /// Turns a type-2 or type-3 matrix into a rotation keeping the direction of column
    /// axis; types 0 and 1 are left alone.
    void Orthonormalize(int axis);
    /// A right-handed orthonormal frame at origin whose third axis is direction.
    static Transform FromOriginAndDirection(const Point3D& origin, const Point3D& direction);
    /// The orthonormal frame (type 1) at point whose x axis runs along a and whose y axis is
    /// the part of b perpendicular to a; z = x × y. An axis shorter than the smallest normal
    /// float is kept unscaled, never divided by its length.
    static Transform FromPointAndAxes(const Point3D& point, const Point3D& a, const Point3D& b);
    /// Replaces the box [min, max] by the axis-aligned box of its transformed corners.
    void TransformBox(Point3D& min, Point3D& max) const;

  private:
    /// InverseTransformVector for types 2 and 3.
    Point3D InverseTransformScaledVector(const Point3D& v) const;
};

}  // namespace vsdk

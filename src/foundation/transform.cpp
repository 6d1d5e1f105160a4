// transform.cpp: frame composition, inversion, Euler angles and orthonormalisation.
// The general inverse takes its determinant and reciprocal in double precision.
#include "foundation/transform.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vsdk {

namespace {

// Determinants inside (−kSingular, kSingular) count as singular: the smallest normal double.
constexpr double kSingular = 2.2250738585072014e-308;
// Compared with the cosine of the y angle in GetEulerAngles. The float nearest a quarter turn has
// a cosine of about 4.4e-8, so it falls below this limit.
constexpr double kGimbalLimit = 1e-7;

struct Adjugate {
    float n[9];  // the adjugate, stored by columns like the matrix
    double det;
};

// The cofactors in single precision, the determinant in double.
Adjugate ComputeAdjugate(const float* m) {
    Adjugate a;
    a.n[0] = m[4] * m[8] - m[7] * m[5];
    a.n[1] = m[7] * m[2] - m[1] * m[8];
    a.n[2] = m[1] * m[5] - m[4] * m[2];
    a.n[3] = m[6] * m[5] - m[3] * m[8];
    a.n[4] = m[0] * m[8] - m[6] * m[2];
    a.n[5] = m[3] * m[2] - m[0] * m[5];
    a.n[6] = m[3] * m[7] - m[6] * m[4];
    a.n[7] = m[6] * m[1] - m[0] * m[7];
    a.n[8] = m[0] * m[4] - m[3] * m[1];
    // The matrix's first column times the adjugate's first row (n[0], n[3], n[6]), widened before
    // multiplying so that the products are not rounded to float again.
    a.det = static_cast<double>(m[0]) * a.n[0] + static_cast<double>(m[1]) * a.n[3] +
            static_cast<double>(m[2]) * a.n[6];
    return a;
}

// The bounds themselves count as regular, which matches the DBL_MIN test in IsInvertible.
bool IsSingular(double det) {
    return det > -kSingular && det < kSingular;
}

// Solves matrix * result = d. The caller must have ruled out a singular determinant, since it is
// divided by here. Sums stay in double and are narrowed once, at the end.
Point3D ApplyAdjugate(const Adjugate& a, const Point3D& d) {
    const double inv = 1.0 / a.det;
    auto row = [&](int i) {
        return static_cast<float>((static_cast<double>(a.n[i]) * d.x +
                                   static_cast<double>(a.n[3 + i]) * d.y +
                                   static_cast<double>(a.n[6 + i]) * d.z) *
                                  inv);
    };
    return {row(0), row(1), row(2)};
}

// Inverts the linear part without a determinant, which holds only while the columns are
// perpendicular. Dividing by the squared length removes the scale: column (2, 0, 0) and d = (6, 0,
// 0) give 12 / 4 = 3.
Point3D ColumnProjections(const Transform& t, const Point3D& d) {
    const Point3D c0 = t.Column(0), c1 = t.Column(1), c2 = t.Column(2);
    if (t.type == Transform::kOrthonormal) return {Dot(c0, d), Dot(c1, d), Dot(c2, d)};
    return {Dot(c0, d) / Dot(c0, c0), Dot(c1, d) / Dot(c1, c1), Dot(c2, d) / Dot(c2, c2)};
}

// The result applies b first, then a. Its type is left at the default, so each caller has to set
// it.
Transform Product(const Transform& a, const Transform& b) {
    Transform r;
    for (int k = 0; k < 3; ++k)
        r.SetColumn(k, a.TransformVector(b.Column(k)));
    r.translation = a.TransformPoint(b.translation);
    return r;
}

}  // namespace

Transform Transform::Identity(int32_t type) {
    Transform t;
    t.type = type;
    return t;
}

// Input is row by row with the translation as fourth element, while m is stored by columns:
// rows[1] lands in m[3] and rows[3] in translation[0]. Nothing is known about the values, hence
// the general type.
Transform Transform::FromRows(const float rows[12]) {
    Transform t;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            t.m[3 * c + r] = rows[4 * r + c];
        t.translation[r] = rows[4 * r + 3];
    }
    t.type = kGeneral;
    return t;
}

// The type is not written, so a transform sent through ToRows and FromRows comes back as general.
void Transform::ToRows(float rows[12]) const {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            rows[4 * r + c] = m[3 * c + r];
        rows[4 * r + 3] = translation[r];
    }
}

Transform Transform::Compose(const Transform& other) const {
    // The type alone decides: the matrix and translation of an operand marked as identity are not
    // looked at.
    if (type == kIdentity) return other;
    if (other.type == kIdentity) return *this;
    Transform r = Product(*this, other);
    r.type = std::max(type, other.type);
    return r;
}

Transform Transform::ComposeWithTranslation(const Transform& other,
                                            const Point3D* newTranslation) const {
    Transform r = Product(*this, other);
    if (newTranslation) r.translation = *newTranslation;
    // Never marked as identity, even for two identity operands: the translation may have been
    // replaced, and the identity shortcuts in Compose and InverseTransformPoint would drop it.
    r.type = std::max({int32_t{kOrthonormal}, type, other.type});
    return r;
}

bool Transform::IsInvertible() const {
    switch (type) {
        case kIdentity:
        case kOrthonormal:
            return true;
        case kOrthogonal:
            for (int k = 0; k < 3; ++k) {
                const Point3D c = Column(k);
                // Written as a negated comparison so that a NaN length fails too. A column of
                // length 1e-20 has the square 1e-40, below FLT_MIN (about 1.18e-38), and is
                // refused.
                if (!(Dot(c, c) >= FLT_MIN)) return false;
            }
            return true;
        case kGeneral: {
            const double det = ComputeAdjugate(m).det;
            return det <= -DBL_MIN || det >= DBL_MIN;
        }
        default:
            return false;
    }
}

Transform Transform::Inverse() const {
    Transform r;
    switch (type) {
        case kIdentity:
            return *this;
        case kOrthonormal:
        case kOrthogonal: {
            for (int k = 0; k < 3; ++k) {
                const Point3D c = Column(k);
                // Row k of the inverse is column k over its squared length: (2, 0, 0) is scaled by
                // 0.25 to (0.5, 0, 0). With translation (6, 0, 0) the new one is -12 / 4 = -3,
                // which undoes 2x + 6.
                const float scale = type == kOrthonormal ? 1.0f : 1.0f / Dot(c, c);
                for (int j = 0; j < 3; ++j)
                    r.m[3 * j + k] = c[j] * scale;
                r.translation[k] =
                    type == kOrthonormal ? -Dot(c, translation) : -Dot(c, translation) / Dot(c, c);
            }
            r.type = type;
            return r;
        }
        default: {
            const Adjugate a = ComputeAdjugate(m);
            // No failure is reported for a singular matrix: the result only takes the translation
            // back. A caller that must know asks IsInvertible first.
            if (IsSingular(a.det)) {
                r.translation = -translation;
                r.type = kOrthonormal;
                return r;
            }
            const double inv = 1.0 / a.det;
            for (int i = 0; i < 9; ++i)
                r.m[i] = static_cast<float>(a.n[i] * inv);
            r.translation = -ApplyAdjugate(a, translation);
            r.type = kGeneral;
            return r;
        }
    }
}

Point3D Transform::InverseTransformPoint(const Point3D& p) const {
    if (type == kIdentity) return p;
    if (type == kGeneral) {
        const Adjugate a = ComputeAdjugate(m);
        // With a singular matrix p comes back unchanged, so the translation is not removed either.
        return IsSingular(a.det) ? p : ApplyAdjugate(a, p - translation);
    }
    return ColumnProjections(*this, p - translation);
}

// Undoes the linear part, scale included, and ignores the translation.
Point3D Transform::InverseTransformScaledVector(const Point3D& v) const {
    if (type == kGeneral) {
        const Adjugate a = ComputeAdjugate(m);
        return IsSingular(a.det) ? v : ApplyAdjugate(a, v);
    }
    return ColumnProjections(*this, v);
}

// Angles are in radians, turning about x first, then y, then z. With z a quarter turn and the
// others 0, the x axis goes to (0, 1, 0).
Transform Transform::FromEulerAngles(float x, float y, float z) {
    const float cx = std::cos(x), sx = std::sin(x);
    const float cy = std::cos(y), sy = std::sin(y);
    const float cz = std::cos(z), sz = std::sin(z);
    Transform t;
    t.SetColumn(0, {cy * cz, cy * sz, -sy});
    t.SetColumn(1, {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy});
    t.SetColumn(2, {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy});
    t.type = kOrthonormal;
    return t;
}

// Reads the layout FromEulerAngles writes: m[2] is -sin y, and m[5] and m[8] are sin x and cos x
// times cos y. The matrix must be a pure rotation; the type is not checked. As s is not negative,
// y stays within a quarter turn either way.
Point3D Transform::GetEulerAngles() const {
    const double s = std::sqrt(static_cast<double>(m[5]) * m[5] + static_cast<double>(m[8]) * m[8]);
    const double y = std::atan2(-static_cast<double>(m[2]), s);
    double x = 0.0, z = 0.0;
    if (s >= kGimbalLimit) {
        x = std::atan2(static_cast<double>(m[5]), static_cast<double>(m[8]));
        z = std::atan2(static_cast<double>(m[1]), static_cast<double>(m[0]));
    } else {
        // Here x and z turn about the same line, so x stays 0 and z takes the whole turn. Angles x
        // = 0.3, z = 0.2 with y at minus a quarter turn come back as z = 0.5; at plus a quarter
        // turn z is the difference, -0.1.
        const double sigma = m[2] >= 0.0f ? 1.0 : -1.0;
        z = std::atan2(-m[3] - sigma * m[7], m[4] - sigma * m[6]);
    }
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

void Transform::Orthonormalize(int axis) {
    // The type decides, not the values: after writing columns directly, set another type first or
    // this does nothing.
    if (type == kIdentity || type == kOrthonormal) return;
    const int a = axis, b = (axis + 1) % 3, c = (axis + 2) % 3;
    // Keep column a's direction, make column b orthogonal to it, and complete the
    // right-handed basis: (0, 1, 2), (1, 2, 0) or (2, 0, 1).
    const Point3D ca = Normalize(Column(a));
    Point3D cb = Column(b);
    // A degenerate kept axis has no direction to project out (and would divide by zero).
    const float caSquared = Dot(ca, ca);
    // For ca = (1, 0, 0) and cb = (3, 4, 0) this removes 3 * ca and leaves (0, 4, 0), normalised
    // next to (0, 1, 0).
    if (caSquared >= kMinNormalFloat) cb = cb - ca * (Dot(ca, cb) / caSquared);
    cb = Normalize(cb);
    SetColumn(a, ca);
    SetColumn(b, cb);
    // The old column c is discarded, so a mirrored matrix comes out right-handed.
    SetColumn(c, Cross(ca, cb));
    type = kOrthonormal;
}

// The direction becomes column 2 and needs a non-zero length. Column 0 is the cross product of the
// coordinate axis least aligned with it, which keeps the divisor at about 0.8 or more. Direction
// (0, 0, 5) takes the second branch and gives the axes (1, 0, 0), (0, 1, 0), (0, 0, 1).
Transform Transform::FromOriginAndDirection(const Point3D& origin, const Point3D& direction) {
    Transform t;
    const Point3D z = Normalize(direction);
    const float ax = std::fabs(z.x), ay = std::fabs(z.y), az = std::fabs(z.z);
    Point3D x;
    if (ax < ay && ax < az) {
        x = Point3D{0, -z.z, z.y} / std::sqrt(z.z * z.z + z.y * z.y);
    } else if (ay < az) {
        x = Point3D{z.z, 0, -z.x} / std::sqrt(z.z * z.z + z.x * z.x);
    } else {
        x = Point3D{-z.y, z.x, 0} / std::sqrt(z.y * z.y + z.x * z.x);
    }
    t.SetColumn(0, x);
    t.SetColumn(1, Cross(z, x));
    t.SetColumn(2, z);
    t.translation = origin;
    t.type = kOrthonormal;
    return t;
}

Transform Transform::FromPointAndAxes(const Point3D& point, const Point3D& a, const Point3D& b) {
    Transform t;
    t.SetColumn(0, a);
    t.SetColumn(1, b);
    t.translation = point;
    // Must not be orthonormal yet, or Orthonormalize would return at once. That call also fills
    // column 2, keeps the direction of a and bends b to fit.
    t.type = kGeneral;
    t.Orthonormalize(0);
    return t;
}

void Transform::TransformBox(Point3D& min, Point3D& max) const {
    Point3D lo = TransformPoint(min), hi = lo;
    for (int corner = 1; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of corner pick the maximum in x, y and z: corner 5 is (max.x, min.y,
        // max.z). Corner 0 already seeded lo and hi.
        const Point3D p{(corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y,
                        (corner & 4) ? max.z : min.z};
        const Point3D q = TransformPoint(p);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], q[k]);
            hi[k] = std::max(hi[k], q[k]);
        }
    }
    // Stored only after the loop, because every corner is built from the old min and max. The new
    // box encloses the turned one, so repeated calls can make it grow.
    min = lo;
    max = hi;
}

}  // namespace vsdk

// polygon_triangulator.cpp: Newell normal and plane projection, the convex fan, ear clipping.
// Clipping keeps each corner's ear state and refreshes only the neighbours of a clipped corner.
#include "geometry/polygon_triangulator.h"

#include <algorithm>
#include <cmath>

namespace vsdk {

namespace {

constexpr uint8_t kRemoved = 1;
/// Reflex, or straight: a corner an ear's triangle must not hold.
constexpr uint8_t kBlocker = 2;
constexpr uint8_t kEar = 4;
constexpr uint8_t kStraight = 8;
/// Turns below this share of the squared size of the polygon are straight: the projection
/// into the plane rounds corners that lie in one line off it by far less.
constexpr double kStraightTurn = 1e-12;

void AppendTriangle(std::vector<uint32_t>& triangles, uint32_t a, uint32_t b, uint32_t c) {
    triangles.push_back(a);
    triangles.push_back(b);
    triangles.push_back(c);
}

void AppendFan(std::vector<uint32_t>& triangles, uint32_t count) {
    for (uint32_t k = 1; k + 1 < count; ++k)
        AppendTriangle(triangles, 0, k, k + 1);
}

/// How often the sign of a sequence changes, round the cycle; zeros do not count.
class SignChanges {
  public:
    void Add(double value) {
        const int sign = value > 0 ? 1 : (value < 0 ? -1 : 0);
        if (sign == 0) return;
        if (m_first == 0) m_first = sign;
        if (m_last != 0 && sign != m_last) ++m_changes;
        m_last = sign;
    }
    int Count() const { return m_changes + (m_last != 0 && m_last != m_first ? 1 : 0); }

  private:
    int m_first = 0;
    int m_last = 0;
    int m_changes = 0;
};

/// Whether the quadrilateral turns clearly the same way at every corner, seen along its
/// Newell normal (the cross product of its diagonals): then it is convex and neither
/// triangle of its fan is flat. The test of the general path, without the projection.
bool IsConvexQuad(const PolygonCorner* corners) {
    double d[4][3];
    double size = 0;
    for (int i = 0; i < 4; ++i) {
        d[i][0] = corners[i].x - corners[0].x;
        d[i][1] = corners[i].y - corners[0].y;
        d[i][2] = corners[i].z - corners[0].z;
        size = std::max(size, d[i][0] * d[i][0] + d[i][1] * d[i][1] + d[i][2] * d[i][2]);
    }
    const double a[3] = {d[2][0], d[2][1], d[2][2]};
    const double b[3] = {d[3][0] - d[1][0], d[3][1] - d[1][1], d[3][2] - d[1][2]};
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                         a[0] * b[1] - a[1] * b[0]};
    const double bound = kStraightTurn * size * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 4; ++i) {
        const double* p = d[(i + 3) % 4];
        const double* q = d[i];
        const double* r = d[(i + 1) % 4];
        const double e[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        const double f[3] = {r[0] - q[0], r[1] - q[1], r[2] - q[2]};
        const double turn = (e[1] * f[2] - e[2] * f[1]) * n[0] +
                            (e[2] * f[0] - e[0] * f[2]) * n[1] + (e[0] * f[1] - e[1] * f[0]) * n[2];
        if (!(turn > bound)) return false;
    }
    return true;
}

}  // namespace

void PolygonTriangulator::Triangulate(const PolygonCorner* corners, uint32_t count,
                                      std::vector<uint32_t>& triangles) {
    if (count < 3) return;
    if (count == 3 || (count == 4 && IsConvexQuad(corners)) || !Project(corners, count)) {
        AppendFan(triangles, count);
        return;
    }
    const bool convex = IsConvex(count);
    bool flat = false;
    for (uint32_t k = 1; convex && !flat && k + 1 < count; ++k)
        flat = Turn(0, k, k + 1) <= m_straight;
    if (convex && !flat) {
        AppendFan(triangles, count);
        return;
    }
    if (count <= kMaxClippedCorners) {
        Clip(count, triangles);
        return;
    }
    // Too many corners to clip: the fan, without the triangles over corners in line with
    // corner 0, which enclose nothing.
    for (uint32_t k = 1; k + 1 < count; ++k) {
        if (Turn(0, k, k + 1) > m_straight) AppendTriangle(triangles, 0, k, k + 1);
    }
}

bool PolygonTriangulator::Project(const PolygonCorner* corners, uint32_t count) {
    // Relative to corner 0, so that far-off polygons keep their digits.
    const PolygonCorner& origin = corners[0];
    double n[3] = {0, 0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        const PolygonCorner& p = corners[i];
        const PolygonCorner& q = corners[i + 1 < count ? i + 1 : 0];
        const double a[3] = {p.x - origin.x, p.y - origin.y, p.z - origin.z};
        const double b[3] = {q.x - origin.x, q.y - origin.y, q.z - origin.z};
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0) || !std::isfinite(length)) return false;
    for (double& component : n)
        component /= length;
    // u lies in the plane, across the axis the normal is least along; v = n × u, so that
    // (u, v) turns counter-clockwise seen from the normal's tip.
    int axis = 0;
    for (int k = 1; k < 3; ++k) {
        if (std::fabs(n[k]) < std::fabs(n[axis])) axis = k;
    }
    double u[3] = {0, 0, 0};
    const int k1 = (axis + 1) % 3;
    const int k2 = (axis + 2) % 3;
    u[k1] = -n[k2];
    u[k2] = n[k1];
    const double uLength = std::sqrt(u[k1] * u[k1] + u[k2] * u[k2]);
    for (double& component : u)
        component /= uLength;
    const double v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2],
                         n[0] * u[1] - n[1] * u[0]};
    m_x.resize(count);
    m_y.resize(count);
    double size = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PolygonCorner& p = corners[i];
        const double d[3] = {p.x - origin.x, p.y - origin.y, p.z - origin.z};
        m_x[i] = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
        m_y[i] = d[0] * v[0] + d[1] * v[1] + d[2] * v[2];
        size = std::max(size, m_x[i] * m_x[i] + m_y[i] * m_y[i]);
    }
    m_straight = kStraightTurn * size;
    // The box of a triangle is widened by about the rounding that the straight turn
    // allows for before it rules corners out.
    m_reach = std::sqrt(m_straight);
    return std::isfinite(m_straight);
}

bool PolygonTriangulator::IsConvex(uint32_t count) const {
    // No turn to the right and no turn back; and the edges go round once, which a star
    // whose every turn is to the left does not: its edge directions cross each axis more
    // than twice.
    SignChanges xSigns;
    SignChanges ySigns;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t before = i > 0 ? i - 1 : count - 1;
        const uint32_t after = i + 1 < count ? i + 1 : 0;
        const double ax = m_x[i] - m_x[before];
        const double ay = m_y[i] - m_y[before];
        const double bx = m_x[after] - m_x[i];
        const double by = m_y[after] - m_y[i];
        const double cross = ax * by - ay * bx;
        if (cross < -m_straight) return false;
        if (cross <= m_straight && ax * bx + ay * by < 0) return false;
        xSigns.Add(bx);
        ySigns.Add(by);
    }
    return xSigns.Count() <= 2 && ySigns.Count() <= 2;
}

double PolygonTriangulator::Turn(uint32_t a, uint32_t b, uint32_t c) const {
    return (m_x[b] - m_x[a]) * (m_y[c] - m_y[a]) - (m_y[b] - m_y[a]) * (m_x[c] - m_x[a]);
}

bool PolygonTriangulator::IsEar(uint32_t v) const {
    const uint32_t a = m_previous[v];
    const uint32_t c = m_next[v];
    const auto samePlace = [this](uint32_t p, uint32_t q) {
        return m_x[p] == m_x[q] && m_y[p] == m_y[q];
    };
    // In a simple polygon, a corner inside the triangle means a reflex one inside it; a
    // straight corner on the triangle's edge would be a corner no triangle of that side has.
    const double left = std::min({m_x[a], m_x[v], m_x[c]}) - m_reach;
    const double right = std::max({m_x[a], m_x[v], m_x[c]}) + m_reach;
    const double bottom = std::min({m_y[a], m_y[v], m_y[c]}) - m_reach;
    const double top = std::max({m_y[a], m_y[v], m_y[c]}) + m_reach;
    for (const uint32_t r : m_blockers) {
        if ((m_state[r] & (kRemoved | kBlocker)) != kBlocker) continue;
        if (m_x[r] < left || m_x[r] > right || m_y[r] < bottom || m_y[r] > top) continue;
        if (r == a || r == v || r == c) continue;
        // A corner where the outline touches itself is no obstacle at that point.
        if (samePlace(r, a) || samePlace(r, v) || samePlace(r, c)) continue;
        if (Turn(a, v, r) >= -m_straight && Turn(v, c, r) >= -m_straight &&
            Turn(c, a, r) >= -m_straight)
            return false;
    }
    return true;
}

void PolygonTriangulator::Remove(uint32_t v) {
    const uint32_t before = m_previous[v];
    const uint32_t after = m_next[v];
    m_next[before] = after;
    m_previous[after] = before;
    m_state[v] |= kRemoved;
    --m_remaining;
    m_pending.push_back(before);
    m_pending.push_back(after);
}

bool PolygonTriangulator::Classify(uint32_t v) {
    const uint32_t a = m_previous[v];
    const uint32_t c = m_next[v];
    const double turn = Turn(a, v, c);
    uint8_t kind = 0;
    if (std::fabs(turn) <= m_straight) {
        // A repeated corner or the tip of a spike encloses nothing; a corner on the way
        // straight on stays a corner of the triangles on that side.
        const double onward =
            (m_x[v] - m_x[a]) * (m_x[c] - m_x[v]) + (m_y[v] - m_y[a]) * (m_y[c] - m_y[v]);
        if (!(onward > 0)) {
            Remove(v);
            return false;
        }
        kind = kBlocker | kStraight;
    } else if (turn < 0) {
        kind = kBlocker;
    }
    if (kind != 0 && (m_state[v] & kBlocker) == 0) m_blockers.push_back(v);
    m_state[v] = static_cast<uint8_t>((m_state[v] & ~(kBlocker | kStraight | kEar)) | kind);
    return true;
}

void PolygonTriangulator::Settle() {
    // Every blocker mark is up to date before any ear is looked for.
    while (!m_pending.empty()) {
        const uint32_t v = m_pending.back();
        m_pending.pop_back();
        if ((m_state[v] & kRemoved) != 0 || m_remaining < 3) continue;
        if (Classify(v)) m_settled.push_back(v);
    }
    for (const uint32_t v : m_settled) {
        if ((m_state[v] & (kRemoved | kBlocker)) != 0) continue;
        m_state[v] = static_cast<uint8_t>(IsEar(v) ? (m_state[v] | kEar) : (m_state[v] & ~kEar));
    }
    m_settled.clear();
}

void PolygonTriangulator::Clip(uint32_t count, std::vector<uint32_t>& triangles) {
    m_previous.resize(count);
    m_next.resize(count);
    m_state.assign(count, 0);
    m_blockers.clear();
    m_pending.clear();
    m_settled.clear();
    for (uint32_t i = 0; i < count; ++i) {
        m_previous[i] = i > 0 ? i - 1 : count - 1;
        m_next[i] = i + 1 < count ? i + 1 : 0;
        m_pending.push_back(count - 1 - i);
    }
    m_remaining = count;
    Settle();
    uint32_t cursor = 0;
    while (cursor < count && (m_state[cursor] & kRemoved) != 0)
        ++cursor;
    // Whether the ear marks were all worked out since the last clip.
    bool fresh = true;
    while (m_remaining >= 3) {
        uint32_t ear = count;
        uint32_t v = cursor;
        for (uint32_t step = 0; step < m_remaining; ++step, v = m_next[v]) {
            if ((m_state[v] & kEar) == 0) continue;
            if (IsEar(v)) {
                ear = v;
                break;
            }
            m_state[v] = static_cast<uint8_t>(m_state[v] & ~kEar);
        }
        if (ear == count && fresh) {
            // Every ear would hold a straight corner: the first one after the cursor goes.
            v = cursor;
            for (uint32_t step = 0; step < m_remaining && (m_state[v] & kStraight) == 0; ++step)
                v = m_next[v];
            if ((m_state[v] & kStraight) == 0) break;
            cursor = m_next[v];
            Remove(v);
        } else if (ear == count) {
            // A mark may be stale after a clip far away: look at every corner once more.
            uint32_t kept = 0;
            for (const uint32_t r : m_blockers) {
                if ((m_state[r] & (kRemoved | kBlocker)) == kBlocker) m_blockers[kept++] = r;
            }
            m_blockers.resize(kept);
            v = cursor;
            for (uint32_t step = 0; step < m_remaining; ++step, v = m_next[v]) {
                if ((m_state[v] & kBlocker) == 0 && IsEar(v))
                    m_state[v] = static_cast<uint8_t>(m_state[v] | kEar);
            }
            fresh = true;
            continue;
        } else {
            AppendTriangle(triangles, m_previous[ear], ear, m_next[ear]);
            cursor = m_next[ear];
            Remove(ear);
        }
        Settle();
        // A removed corner's successor link leads on to a corner still in the ring.
        while ((m_state[cursor] & kRemoved) != 0)
            cursor = m_next[cursor];
        fresh = false;
    }
    if (m_remaining < 3) return;
    // No ear: the outline crosses itself. What is left becomes a fan.
    const uint32_t first = cursor;
    for (uint32_t b = m_next[first]; m_next[b] != first; b = m_next[b])
        AppendTriangle(triangles, first, b, m_next[b]);
}

}  // namespace vsdk

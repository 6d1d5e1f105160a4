// mesh_shape_density.cpp: the mesh operations of density meshes: edge splits, sector
// subdivision with its descriptor stream, and crease splitting. Skipped triangles stay out.
#include <algorithm>
#include <vector>

#include "geometry/mesh_shape.h"

namespace vsdk {

namespace {

/// One use of an edge in its lower end's bucket: the higher end (−1 while free) and the
/// points made on it, running from the lower end to the higher one.
struct EdgeSlot {
    int32_t other = -1;
    EdgeSpan span;
};

/// The descriptor of a triangle kept whole has two ints; a subdivided one 3R + 8.
constexpr int32_t kWholeDescriptorSize = 2;
constexpr int32_t DescriptorSize(int32_t sectors) {
    return 3 * sectors + 8;
}

/// The number of points an edge of length L gets: L / maxEdge rounded half up, less one,
/// at most maxPoints. The ratio is limited before the conversion: a tiny maxEdge or a NaN
/// would otherwise make it undefined.
uint32_t EdgePointCount(float length, float maxEdge, unsigned maxPoints) {
    const double rounded = static_cast<double>(length) / maxEdge + 0.5;
    if (!(rounded > 0.0)) return 0;
    const auto segments =
        static_cast<uint32_t>(std::min(rounded, static_cast<double>(maxPoints) + 1.0));
    return segments == 0 ? 0 : std::min<uint32_t>(maxPoints, segments - 1);
}

}  // namespace

int MeshShape::SplitEdge(Point3D start, const Point3D& end, unsigned count) {
    if (count == 0) return -1;
    const int first = m_vertices.Size();
    const float steps = static_cast<float>(count + 1);
    const Point3D step{(end.x - start.x) / steps, (end.y - start.y) / steps,
                       (end.z - start.z) / steps};
    for (unsigned i = 1; i <= count; ++i)
        m_vertices.Append(step * static_cast<float>(i) + start);
    return first;
}

bool MeshShape::SubdivideForDensity(float maxEdge, unsigned maxPoints, bool replace,
                                    Array<int32_t>* descriptors, Array<int32_t>* offsets) {
    const int32_t parents = GetTriangleCount();
    const int32_t vertexCount = m_vertices.Size();
    const bool hadEdges = EdgesBuilt();
    Array<int32_t> ownDescriptors;
    Array<int32_t>& stream = descriptors ? *descriptors : ownDescriptors;
    stream.SetSize(0);

    // Buckets: one slot per use of an edge at its lower end.
    std::vector<int32_t> starts(static_cast<size_t>(vertexCount) + 1, 0);
    for (int32_t t = 0; t < parents; ++t) {
        if (!NamesVertices(t)) continue;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t s = m_indices[3 * t + k], e = m_indices[3 * t + (k + 1) % 3];
            ++starts[std::min(s, e) + 1];
        }
    }
    for (size_t v = 1; v < starts.size(); ++v)
        starts[v] += starts[v - 1];
    std::vector<EdgeSlot> slots(static_cast<size_t>(starts.back()));

    // Edge pass: every edge's points, made once, read in each triangle's own direction.
    std::vector<EdgeSpan> corners(3 * static_cast<size_t>(parents));
    for (int32_t t = 0; t < parents; ++t) {
        if (!NamesVertices(t)) continue;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t s = m_indices[3 * t + k], e = m_indices[3 * t + (k + 1) % 3];
            const uint32_t lo = std::min(s, e), hi = std::max(s, e);
            const bool backwards = s > e;
            for (int32_t i = starts[lo]; i < starts[lo + 1]; ++i) {
                EdgeSlot& slot = slots[static_cast<size_t>(i)];
                if (slot.other == -1) {
                    const Point3D a = m_vertices[lo], b = m_vertices[hi];
                    const uint32_t count = EdgePointCount(Length(b - a), maxEdge, maxPoints);
                    slot.other = static_cast<int32_t>(hi);
                    slot.span = {SplitEdge(a, b, count), static_cast<int32_t>(count * 2)};
                } else if (slot.other != static_cast<int32_t>(hi)) {
                    continue;
                }
                corners[3 * t + k] = backwards ? slot.span.Reversed() : slot.span;
                break;
            }
        }
    }

    // Triangle pass: sectors from the apex, numbered as they are appended.
    const uint32_t removed = replace ? static_cast<uint32_t>(3 * parents) : 0;
    auto nextNumber = [&] { return static_cast<int32_t>((m_indices.Size() - removed) / 3); };
    auto appendTriangle = [&](int32_t a, int32_t b, int32_t c) {
        m_indices.Append(static_cast<uint32_t>(a));
        m_indices.Append(static_cast<uint32_t>(b));
        m_indices.Append(static_cast<uint32_t>(c));
    };
    for (int32_t t = 0; t < parents; ++t) {
        if (!NamesVertices(t)) {
            stream.Append(0);
            stream.Append(-1);
            continue;
        }
        const int32_t c[3] = {static_cast<int32_t>(m_indices[3 * t]),
                              static_cast<int32_t>(m_indices[3 * t + 1]),
                              static_cast<int32_t>(m_indices[3 * t + 2])};
        const EdgeSpan* span = &corners[3 * static_cast<size_t>(t)];
        const int32_t m0 = span[0].Count(), m1 = span[1].Count(), m2 = span[2].Count();
        if (m0 == 0 && m1 == 0 && m2 == 0) {
            stream.Append(0);
            stream.Append(nextNumber());
            appendTriangle(c[0], c[1], c[2]);
            continue;
        }
        // The apex is the corner whose two edges carry the most similar point counts.
        const int32_t d01 = std::abs(m1 - m0), d12 = std::abs(m2 - m1), d02 = std::abs(m2 - m0);
        int32_t apex, end0, endR;
        EdgeSpan spoke0, spokeR, base;
        if (d01 < d12 && d01 < d02) {
            apex = c[1], end0 = c[2], endR = c[0];
            spoke0 = span[1], spokeR = span[0].Reversed(), base = span[2];
        } else if (d12 < d02) {
            apex = c[2], end0 = c[0], endR = c[1];
            spoke0 = span[2], spokeR = span[1].Reversed(), base = span[0];
        } else {
            apex = c[0], end0 = c[1], endR = c[2];
            spoke0 = span[0], spokeR = span[2].Reversed(), base = span[1];
        }
        const int32_t sectors = base.Count() + 1;
        const int32_t at = stream.Size();
        stream.InsertRange(static_cast<uint32_t>(at),
                           static_cast<uint32_t>(DescriptorSize(sectors)), nullptr);
        int32_t* d = stream.begin() + at;
        std::fill(d, d + DescriptorSize(sectors), 0);
        d[0] = sectors, d[1] = apex, d[2] = end0, d[3] = endR;
        d[4] = base.first, d[5] = base.word;
        d[sectors + 6 + 2 * sectors] = spokeR.first;
        d[sectors + 7 + 2 * sectors] = spokeR.word;

        const int32_t g0 = spoke0.Count(), gR = spokeR.Count();
        auto farEnd = [&](int32_t k) {
            return k == 0 ? end0 : k == sectors ? endR : base.Point(k - 1);
        };
        EdgeSpan left = spoke0;
        for (int32_t k = 1; k <= sectors; ++k) {
            EdgeSpan right = spokeR;
            if (k < sectors) {
                const auto uk = static_cast<uint32_t>(k), ur = static_cast<uint32_t>(sectors);
                const auto u0 = static_cast<uint32_t>(g0), uR = static_cast<uint32_t>(gR);
                const uint32_t g = g0 < gR   ? u0 + (uR - u0) * uk / ur
                                   : g0 > gR ? u0 - (u0 - uR) * uk / ur
                                             : u0;
                const Point3D far = m_vertices[static_cast<uint32_t>(farEnd(k))];
                right = {SplitEdge(m_vertices[static_cast<uint32_t>(apex)], far, g),
                         static_cast<int32_t>(g * 2)};
            }
            // The descriptor may have moved while points were appended: it is re-read.
            d = stream.begin() + at;
            const int32_t j = k - 1;
            d[5 + k] = nextNumber();
            d[sectors + 6 + 2 * j] = left.first;
            d[sectors + 7 + 2 * j] = left.word;
            const int32_t gj = left.Count(), gk = right.Count();
            const int32_t endJ = farEnd(j), endK = farEnd(k);
            auto qj = [&](int32_t i) { return i < gj ? left.Point(i) : endJ; };
            auto qk = [&](int32_t i) { return i < gk ? right.Point(i) : endK; };
            appendTriangle(apex, qj(0), qk(0));
            const int32_t m = std::min(gj, gk);
            for (int32_t l = 1; l <= m; ++l) {
                appendTriangle(qj(l - 1), qj(l), qk(l - 1));
                appendTriangle(qk(l - 1), qj(l), qk(l));
            }
            for (int32_t i = 1; i <= gj - gk; ++i)
                appendTriangle(qj(m + i - 1), qj(m + i), qk(gk));
            for (int32_t i = 1; i <= gk - gj; ++i)
                appendTriangle(qk(m + i - 1), qj(gj), qk(m + i));
            left = right;
        }
    }

    if (offsets) {
        offsets->Reallocate(static_cast<uint32_t>(parents));
        offsets->SetSize(parents);
        int32_t position = 0;
        for (int32_t t = 0; t < parents; ++t) {
            (*offsets)[static_cast<uint32_t>(t)] = position;
            const int32_t head = stream[static_cast<uint32_t>(position)];
            position += head == 0 ? kWholeDescriptorSize : DescriptorSize(head);
        }
    }
    if (replace) m_indices.Remove(0, removed);
    ListsChanged();
    return hadEdges ? BuildEdges() : true;
}

void MeshShape::SplitCreases(float cosThreshold) {
    const int32_t triangles = GetTriangleCount();
    std::vector<int32_t> link(static_cast<size_t>(m_vertices.Size()), -1);
    std::vector<Point3D> normal(link.size(), Point3D{0, 0, 0});
    for (int32_t t = 0; t < triangles; ++t) {
        Point3D p[3];
        if (!GetCorners(t, p)) continue;
        const Point3D n = Normalize(Cross(p[1] - p[0], p[2] - p[0]));
        for (uint32_t k = 0; k < 3; ++k) {
            const auto c = static_cast<int32_t>(m_indices[3 * t + k]);
            if (link[static_cast<size_t>(c)] == -1) {
                link[static_cast<size_t>(c)] = c;
                normal[static_cast<size_t>(c)] = n;
                continue;
            }
            for (int32_t copy = c;;) {
                // A NaN comparison counts as agreeing.
                if (!(Dot(n, normal[static_cast<size_t>(copy)]) < cosThreshold)) {
                    m_indices[3 * t + k] = static_cast<uint32_t>(copy);
                    break;
                }
                if (link[static_cast<size_t>(copy)] == copy) {
                    const int32_t added = m_vertices.Size();
                    m_vertices.Append(m_vertices[static_cast<uint32_t>(copy)]);
                    link[static_cast<size_t>(copy)] = added;
                    link.push_back(added);
                    normal.push_back(n);
                    m_indices[3 * t + k] = static_cast<uint32_t>(added);
                    break;
                }
                copy = link[static_cast<size_t>(copy)];
            }
        }
    }
    ListsChanged();
}

}  // namespace vsdk

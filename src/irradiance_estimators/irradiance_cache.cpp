// irradiance_cache.cpp: cache nodes and the ".cch" file of tree shapes.
// A file is checked whole before any cache is built, so a bad one changes nothing.
#include "irradiance_estimators/irradiance_cache.h"

#include <cstring>
#include <unordered_map>

#include "foundation/log_stream.h"
#include "irradiance_estimators/cache_file.h"

namespace vsdk {

namespace {

constexpr char kMagic[4] = {'V', 'C', '0', '1'};
constexpr size_t kWordBytes = WordReader::kWordBytes;

void PutWord(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

/// Checks one tree-shape block: N ≥ 1 within the bytes left, child counts 0 or 8, every
/// position 1 … N − 1 used once and above its parent's, no node deeper than the limit.
/// On success the reader stands after the block and parents holds each node's parent.
bool CheckShape(WordReader& reader, std::vector<uint32_t>& parents) {
    uint32_t count = 0;
    if (!reader.Read(count) || count == 0) return false;
    if (static_cast<uint64_t>(count) * kWordBytes > reader.Left()) return false;
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    parents.assign(count, kNone);
    std::vector<uint32_t> depth(count, 0);
    for (uint32_t node = 0; node < count; ++node) {
        // Every node but the root was placed by an earlier entry.
        if (node > 0 && parents[node] == kNone) return false;
        uint32_t children = 0;
        if (!reader.Read(children)) return false;
        if (children != 0 && children != IrradianceCacheNode::kChildCount) return false;
        for (uint32_t i = 0; i < children; ++i) {
            uint32_t position = 0;
            if (!reader.Read(position)) return false;
            if (position <= node || position >= count || parents[position] != kNone) return false;
            parents[position] = node;
            depth[position] = depth[node] + 1;
            if (depth[position] > kMaxCacheDepth) return false;
        }
    }
    return true;
}

}  // namespace

template <class Record>
void CacheNode<Record>::Subdivide() {
    const Point3D mid = (boxMin + boxMax) * 0.5f;
    for (uint32_t i = 0; i < kChildCount; ++i) {
        auto child = std::make_unique<CacheNode>();
        for (int k = 0; k < 3; ++k) {
            const bool upper = (i >> k) & 1u;
            child->boxMin[k] = upper ? mid[k] : boxMin[k];
            child->boxMax[k] = upper ? boxMax[k] : mid[k];
        }
        AppendChild(std::move(child));
    }
}

template <class Record>
void CacheNode<Record>::DestroyChildren() {
    for (uint32_t i = 0; i < m_childCount; ++i)
        m_children[i].reset();
    m_childCount = 0;
}

template <class Record>
void CacheNode<Record>::AppendChild(std::unique_ptr<CacheNode> child) {
    child->m_parent = this;
    m_children[m_childCount++] = std::move(child);
}

template <class Record>
uint32_t CacheNode<Record>::CountNodes() const {
    uint32_t count = 1;
    for (uint32_t i = 0; i < m_childCount; ++i)
        count += m_children[i]->CountNodes();
    return count;
}

template <class Record>
void CacheNode<Record>::Flatten(std::vector<const CacheNode*>& list) const {
    list.push_back(this);
    for (uint32_t i = 0; i < m_childCount; ++i)
        m_children[i]->Flatten(list);
}

template <class Record>
void CacheNode<Record>::AssignOctantBoxes() {
    if (m_childCount != kChildCount) return;
    const Point3D mid = (boxMin + boxMax) * 0.5f;
    for (uint32_t i = 0; i < kChildCount; ++i) {
        CacheNode& child = *m_children[i];
        for (int k = 0; k < 3; ++k) {
            const bool upper = (i >> k) & 1u;
            child.boxMin[k] = upper ? mid[k] : boxMin[k];
            child.boxMax[k] = upper ? boxMax[k] : mid[k];
        }
        child.AssignOctantBoxes();
    }
}

#define VSDK_CACHE_NODE_STORE(Record)                                               \
    template void CacheNode<Record>::Subdivide();                                   \
    template void CacheNode<Record>::DestroyChildren();                             \
    template void CacheNode<Record>::AppendChild(std::unique_ptr<CacheNode>);       \
    template uint32_t CacheNode<Record>::CountNodes() const;                        \
    template void CacheNode<Record>::Flatten(std::vector<const CacheNode*>&) const; \
    template void CacheNode<Record>::AssignOctantBoxes();
VSDK_CACHE_NODE_STORE(IrradianceRecord)
VSDK_CACHE_NODE_STORE(IrradianceGradientRecord)
#undef VSDK_CACHE_NODE_STORE

std::string WriteCacheShapes(const CacheList& caches) {
    std::string out(kMagic, sizeof(kMagic));
    PutWord(out, static_cast<uint32_t>(caches.size()));
    std::vector<const IrradianceCacheNode*> list;
    std::unordered_map<const IrradianceCacheNode*, uint32_t> positions;
    for (const Handle<IrradianceCache>& cache : caches) {
        list.clear();
        positions.clear();
        cache->plainRoot.Flatten(list);
        for (uint32_t i = 0; i < list.size(); ++i)
            positions[list[i]] = i;
        PutWord(out, static_cast<uint32_t>(list.size()));
        for (const IrradianceCacheNode* node : list) {
            PutWord(out, node->ChildCount());
            for (uint32_t i = 0; i < node->ChildCount(); ++i)
                PutWord(out, positions[node->Child(i)]);
        }
    }
    return out;
}

bool ReadCacheShapes(const std::string& bytes, const char* name, CacheList& caches,
                     LogStream& log) {
    if (bytes.size() < sizeof(kMagic) || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) {
        log << "Error: " << name << " is not an irradiance cache file; caches unchanged.\n";
        return false;
    }
    WordReader reader(bytes);
    reader.Seek(sizeof(kMagic));
    uint32_t cacheCount = 0;
    std::vector<uint32_t> parents;
    // Each block takes at least eight bytes (its count and the root's entry).
    bool good = reader.Read(cacheCount) &&
                static_cast<uint64_t>(cacheCount) * 2 * kWordBytes <= reader.Left();
    const size_t blocks = reader.Position();
    for (uint32_t c = 0; good && c < cacheCount; ++c)
        good = CheckShape(reader, parents);
    if (!good || reader.Left() != 0) {
        log << "Error: Irradiance cache file " << name
            << " is truncated or malformed; caches unchanged.\n";
        return false;
    }

    CacheList loaded;
    loaded.reserve(cacheCount);
    reader.Seek(blocks);
    std::vector<IrradianceCacheNode*> nodes;
    std::vector<std::unique_ptr<IrradianceCacheNode>> pending;
    for (uint32_t c = 0; c < cacheCount; ++c) {
        Handle<IrradianceCache> cache(new IrradianceCache());
        cache->needsBoxes = true;
        uint32_t count = 0;
        reader.Read(count);
        nodes.assign(count, nullptr);
        pending.clear();
        pending.resize(count);
        nodes[0] = &cache->plainRoot;
        for (uint32_t i = 1; i < count; ++i) {
            pending[i] = std::make_unique<IrradianceCacheNode>();
            nodes[i] = pending[i].get();
        }
        for (uint32_t node = 0; node < count; ++node) {
            uint32_t children = 0;
            reader.Read(children);
            for (uint32_t i = 0; i < children; ++i) {
                uint32_t position = 0;
                reader.Read(position);
                nodes[node]->AppendChild(std::move(pending[position]));
            }
        }
        loaded.push_back(cache);
    }
    caches = std::move(loaded);
    return true;
}

}  // namespace vsdk

// obj_model.h: the parsed form of one Wavefront OBJ file and its MTL materials.
// Plain records in standard containers; the readers fill them, the OBJ modeller reads them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vsdk {

/// A failed precondition of the parsed model: writes "file:line: failed assertion `!"text"'"
/// to standard error and aborts. No file content reaches these checks: the readers only add
/// records that satisfy them.
[[noreturn]] void OBJCheckFailed(const char* file, unsigned line, const char* check);
#define OBJ_CHECK(condition, message) \
    ((condition) ? void(0) : ::vsdk::OBJCheckFailed(__FILE__, __LINE__, "!\"" message "\""))

/// One "v", "vn" or "vt" line; components the line does not give are 0 (w too).
struct OBJVector {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 0.0;

    /// Component index: 0 x, 1 y, 2 z, 3 w.
    double& coordinate(int index);
};

/// One kind of index of a face's corners, in corner order. The three of a triangle are held
/// in place, so that a file of a million triangles makes no allocation per face; a longer
/// polygon's go to the heap.
class CornerIndexList {
  public:
    CornerIndexList() = default;
    CornerIndexList(const CornerIndexList& other);
    CornerIndexList(CornerIndexList&& other) noexcept;
    CornerIndexList& operator=(const CornerIndexList& other);
    CornerIndexList& operator=(CornerIndexList&& other) noexcept;
    ~CornerIndexList() { Release(); }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const int32_t* begin() const { return Data(); }
    const int32_t* end() const { return Data() + m_size; }
    int32_t operator[](size_t index) const { return Data()[index]; }
    void push_back(int32_t index) {
        if (m_size < kInPlace) {
            m_local[m_size++] = index;
        } else if (IsFull()) {
            GrowAndAppend(index);
        } else {
            Heap()[m_size++] = index;
        }
    }
    /// Empties the list and lets its heap storage go.
    void clear();

    friend bool operator==(const CornerIndexList& list, const std::vector<int32_t>& indices) {
        return list.m_size == indices.size() &&
               std::equal(list.begin(), list.end(), indices.begin());
    }

  private:
    static constexpr uint32_t kInPlace = 3;
    /// The room is the three in place, then doubled each time it fills: it follows from the
    /// size, so that a list keeps no count of it.
    bool OnHeap() const { return m_size > kInPlace; }
    /// Whether a list of kInPlace indices or more fills its room, 3 × 2^k.
    bool IsFull() const { return m_size % kInPlace == 0 && std::has_single_bit(m_size / kInPlace); }
    /// A longer polygon's storage, whose address is kept in the room of the three in place:
    /// the list then needs no pointer alignment, and the three lists of a face take 48 bytes
    /// rather than 72.
    int32_t* Heap() const {
        int32_t* heap;
        std::memcpy(&heap, m_local, sizeof heap);
        return heap;
    }
    void SetHeap(int32_t* heap) { std::memcpy(m_local, &heap, sizeof heap); }
    const int32_t* Data() const { return OnHeap() ? Heap() : m_local; }
    void Release();
    /// Moves the indices of a full list to a heap block of twice the room and appends index.
    void GrowAndAppend(int32_t index);

    uint32_t m_size = 0;
    int32_t m_local[kInPlace] = {0, 0, 0};
    static_assert(sizeof(int32_t*) <= sizeof(int32_t[kInPlace]), "the address fits in place");
};

/// One polygon of any number of corners; every corner carries the same kinds of index.
struct OBJFace {
    CornerIndexList vertexIndices;
    CornerIndexList textureIndices;
    CornerIndexList normalIndices;
    bool kindsFixed = false;
    bool hasTextureIndices = false;
    bool hasNormalIndices = false;
    uint32_t smoothingGroup = 0;
    int32_t material = -1;

    /// Appends a corner; the first corner fixes which kinds of index the face carries.
    void addVertex(int32_t vertexIndex, int32_t textureIndex, int32_t normalIndex, bool hasTexture,
                   bool hasNormal);
    /// Corner cornerIndex (in range); texture and normal are written only when the face has
    /// that kind.
    void getVertex(size_t cornerIndex, int32_t& vertex, int32_t& texture, int32_t& normal,
                   bool& hasTexture, bool& hasNormal) const;
};

/// Where a map statement's "-s" and "-o" options place its image: texture coordinates (u, v)
/// as the file gives them become (u·scale + offset, v·scale + offset), axis by axis. The
/// third components are read with the others and have no use on a surface.
struct OBJMapPlacement {
    double scale[3] = {1.0, 1.0, 1.0};
    double offset[3] = {0.0, 0.0, 0.0};
};

/// One material: a library's "newmtl" block, a group material or a default material.
struct OBJMaterial {
    std::string name;
    double diffuse[3] = {0.0, 0.0, 0.0};
    double ambient[3] = {0.0, 0.0, 0.0};
    double specular[3] = {0.0, 0.0, 0.0};
    double shininess = 0.0;
    double dissolve = 1.0;
    double refractionIndex = 1.0;
    double illumination = 0.0;
    std::string diffuseMap;
    std::string specularMap;
    std::string ambientMap;
    std::string bumpMap;
    double bumpMultiplier = 1.0;
    std::string reflectionMap;
    std::string dissolveMap;
    /// The placements of the maps above, in the same order.
    OBJMapPlacement diffusePlacement;
    OBJMapPlacement specularPlacement;
    OBJMapPlacement ambientPlacement;
    OBJMapPlacement bumpPlacement;
    OBJMapPlacement reflectionPlacement;
    OBJMapPlacement dissolvePlacement;
    /// The entry stands for an "o" or "g" group.
    bool groupMaterial = false;
    /// The material whose properties a group material copied, or −1.
    int32_t sourceMaterial = -1;
};

/// Appends to an index list, growing it to 2 × capacity + 1 when it is full.
void appendIndex(std::vector<int32_t>& list, int32_t value);

/// The whole file. materialFaces has one entry per material listing, in order, the faces on
/// that material; groups map a name (groupNames in order of first use) to its faces.
struct OBJModel {
    std::vector<OBJVector> vertices;
    std::vector<OBJVector> normals;
    std::vector<OBJVector> textureCoordinates;
    std::vector<OBJMaterial> materials;
    std::vector<OBJFace> faces;
    std::vector<std::vector<int32_t>> materialFaces;
    std::vector<std::string> groupNames;
    std::map<std::string, std::vector<int32_t>> groups;

    void addPosition(const OBJVector& vector);
    /// Normals and texture coordinates are numbered by their own lines over the whole file.
    void addNormal(const OBJVector& vector);
    void addTextureCoordinate(const OBJVector& vector);
    /// Returns the new material's index.
    int32_t addMaterial(const OBJMaterial& material);
    /// The first material named exactly name, or −1.
    int32_t findMaterial(const std::string& name) const;
    void addFace(const OBJFace& face);
    /// As addFace, taking the face's lists over.
    void addFace(OBJFace&& face);
    /// Appends an empty face for the reader to fill in place, so that a big file's faces are
    /// not each made and moved; finishFace then enters it as addFace would.
    OBJFace& startFace();
    void finishFace();
    /// Creates the group on first use (no duplicate check on the face).
    void addFaceToGroup(const std::string& name, int32_t faceIndex);
};

}  // namespace vsdk

// obj_model.cpp: the append operations that keep the parsed model's lists in step.
// Lists grow to 2 × capacity + 1 when full, as the readers' appends expect.
#include "modellers/obj/obj_model.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vsdk {

namespace {

// Appends to the parsed model while keeping its parallel lists matched: a face's index lists
// corner by corner, and materialFaces entry by entry with materials. A face is either handed over
// finished through addFace, or filled in place between startFace and finishFace, which checks its
// material and files the face's index under it. CornerIndexList holds up to three indices in the
// object and a longer list in a heap block whose address overwrites those three, so m_size alone
// tells which form is current. A broken precondition ends the process through OBJCheckFailed.
template <class T, class... Values>
T& AppendGrowing(std::vector<T>& list, Values&&... values) {
    // From an empty list the requests are 1, 3, 7, 15; the + 1 is there because doubling 0 gives
    // 0. The values must not refer into list, since reserve can move its elements before they are
    // read.
    if (list.size() == list.capacity()) list.reserve(2 * list.capacity() + 1);
    return list.emplace_back(std::forward<Values>(values)...);
}

}  // namespace

CornerIndexList::CornerIndexList(const CornerIndexList& other) {
    // Copying through push_back keeps the room at 3, 6, 12 and so on, as IsFull derives it from
    // the size; a block cut to the exact size would be overrun by a later append.
    for (const int32_t index : other)
        push_back(index);
}

CornerIndexList::CornerIndexList(CornerIndexList&& other) noexcept {
    *this = std::move(other);
}

CornerIndexList& CornerIndexList::operator=(const CornerIndexList& other) {
    // Without this test, clear would empty the source before it is copied.
    if (this == &other) return *this;
    clear();
    for (const int32_t index : other)
        push_back(index);
    return *this;
}

CornerIndexList& CornerIndexList::operator=(CornerIndexList&& other) noexcept {
    if (this == &other) return *this;
    Release();
    // Size and m_local must travel together, because the size decides whether m_local holds
    // indices or an address.
    m_size = other.m_size;
    // The heap address, when there is one, moves with the room it is kept in.
    std::copy(other.m_local, other.m_local + kInPlace, m_local);
    // With size 0 the source no longer counts as on the heap, so its destructor leaves the block
    // to this list.
    other.m_size = 0;
    return *this;
}

void CornerIndexList::GrowAndAppend(int32_t index) {
    // A face line is at most kMaxLineLength characters, so the count stays far below the
    // 32-bit range.
    const uint32_t size = m_size;
    // Reached at sizes 3, 6, 12 and so on: a fourth index gets a block of 6, a seventh one of 12.
    // If new throws, the list is still unchanged.
    auto* grown = new int32_t[2 * size];
    std::copy(begin(), end(), grown);
    grown[size] = index;
    // The copy has to be done by now: Release frees the old block and SetHeap overwrites the three
    // in place. Release also zeroes m_size, hence the saved size.
    Release();
    SetHeap(grown);
    m_size = size + 1;
}

void CornerIndexList::clear() {
    Release();
}

void CornerIndexList::Release() {
    if (OnHeap()) delete[] Heap();
    m_size = 0;
}

void OBJCheckFailed(const char* file, unsigned line, const char* check) {
    std::fprintf(stderr, "%s:%u: failed assertion `%s'\n", file, line, check);
    std::fflush(stderr);
    std::abort();
}

double& OBJVector::coordinate(int index) {
    OBJ_CHECK(index >= 0 && index <= 3, "Acceso a coordenada de vector incorrecta");
    switch (index) {
        case 0:
            return x;
        case 1:
            return y;
        case 2:
            return z;
        default:
            return w;
    }
}

void OBJFace::addVertex(int32_t vertexIndex, int32_t textureIndex, int32_t normalIndex,
                        bool hasTexture, bool hasNormal) {
    // The first corner fixes the kinds; a later one that differs aborts, because skipping an index
    // would put the lists out of step with vertexIndices.
    if (!kindsFixed) {
        hasTextureIndices = hasTexture;
        hasNormalIndices = hasNormal;
        kindsFixed = true;
    } else {
        OBJ_CHECK(hasTexture == hasTextureIndices && hasNormal == hasNormalIndices,
                  "Llamada a addVertex gen\xe9rico despu\xe9s de llamar "
                  "a otra funci\xf3n addVertex* diferente e incompatible.");
    }
    vertexIndices.push_back(vertexIndex);
    if (hasTextureIndices) textureIndices.push_back(textureIndex);
    if (hasNormalIndices) normalIndices.push_back(normalIndex);
}

void OBJFace::getVertex(size_t cornerIndex, int32_t& vertex, int32_t& texture, int32_t& normal,
                        bool& hasTexture, bool& hasNormal) const {
    vertex = vertexIndices[cornerIndex];
    hasTexture = hasTextureIndices;
    hasNormal = hasNormalIndices;
    // The list of a kind the face lacks is empty, so it must not be indexed.
    if (hasTextureIndices) texture = textureIndices[cornerIndex];
    if (hasNormalIndices) normal = normalIndices[cornerIndex];
}

void appendIndex(std::vector<int32_t>& list, int32_t value) {
    AppendGrowing(list, value);
}

void OBJModel::addPosition(const OBJVector& vector) {
    AppendGrowing(vertices, vector);
}

void OBJModel::addNormal(const OBJVector& vector) {
    AppendGrowing(normals, vector);
}

void OBJModel::addTextureCoordinate(const OBJVector& vector) {
    AppendGrowing(textureCoordinates, vector);
}

int32_t OBJModel::addMaterial(const OBJMaterial& material) {
    materials.push_back(material);
    // Entered together with the material, so that finishFace can index materialFaces by material
    // number.
    materialFaces.emplace_back();
    return static_cast<int32_t>(materials.size()) - 1;
}

int32_t OBJModel::findMaterial(const std::string& name) const {
    for (size_t i = 0; i < materials.size(); ++i) {
        if (materials[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
}

void OBJModel::addFace(const OBJFace& face) {
    addFace(OBJFace(face));
}

void OBJModel::addFace(OBJFace&& face) {
    startFace() = std::move(face);
    finishFace();
}

OBJFace& OBJModel::startFace() {
    // The reference holds until faces next grows, and finishFace works on the last face, so finish
    // one face before starting another.
    return AppendGrowing(faces);
}

void OBJModel::finishFace() {
    const int32_t material = faces.back().material;
    OBJ_CHECK(
        material >= -1 && (material == -1 || static_cast<size_t>(material) < materials.size()),
        "\xcdndice de material en una cara inv\xe1lido dentro de OBJModel::addFace");
    // A face without a material is kept in faces but listed in no materialFaces entry.
    if (material == -1) return;
    appendIndex(materialFaces[static_cast<size_t>(material)],
                static_cast<int32_t>(faces.size()) - 1);
}

void OBJModel::addFaceToGroup(const std::string& name, int32_t faceIndex) {
    auto found = groups.find(name);
    if (found == groups.end()) {
        // The map iterates in name order, so the order of first use is recorded here, once per
        // name.
        groupNames.push_back(name);
        found = groups.emplace(name, std::vector<int32_t>()).first;
    }
    OBJ_CHECK(faceIndex >= 0 && static_cast<size_t>(faceIndex) < faces.size(),
              "Se intent\xf3 a\xf1"
              "adir una cara inexistente a un grupo");
    appendIndex(found->second, faceIndex);
}

}  // namespace vsdk

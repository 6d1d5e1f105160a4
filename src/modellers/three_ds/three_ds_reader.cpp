// three_ds_reader.cpp: a bounds-checked 3DS chunk reader filling lib3ds records.
// Values follow lib3ds 1.3's reading of the same chunks, so imports match what it would give.
#include "modellers/three_ds/three_ds_reader.h"

#include <lib3ds/camera.h>
#include <lib3ds/chunk.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/vector.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/platform.h"

namespace vsdk {

namespace {

constexpr uint32_t kHeader = 6;
/// lib3ds reads names into 64 bytes, the end included.
constexpr uint32_t kNameRoom = 64;
constexpr size_t kReadBlock = 65536;

struct RecordFree {
    void operator()(Lib3dsMaterial* m) const { lib3ds_material_free(m); }
    void operator()(Lib3dsMesh* m) const { lib3ds_mesh_free(m); }
    void operator()(Lib3dsCamera* c) const { lib3ds_camera_free(c); }
    void operator()(Lib3dsLight* l) const { lib3ds_light_free(l); }
};
template <class Record>
using Owned = std::unique_ptr<Record, RecordFree>;

/// A chunk: its id and its data, [begin, end) of the file.
struct Chunk {
    uint16_t id;
    uint32_t begin;
    uint32_t end;
};

/// Little-endian values of [at, end); a read past end fails the cursor and gives 0.
class Cursor {
  public:
    Cursor(const std::vector<unsigned char>& bytes, uint32_t at, uint32_t end)
        : m_bytes(bytes), m_at(at), m_end(end) {}
    explicit Cursor(const std::vector<unsigned char>& bytes, const Chunk& chunk)
        : Cursor(bytes, chunk.begin, chunk.end) {}

    bool Ok() const { return m_ok; }
    uint32_t At() const { return m_at; }

    uint8_t Byte() { return static_cast<uint8_t>(Take(1)); }
    uint16_t Word() { return static_cast<uint16_t>(Take(2)); }
    int16_t Short() { return static_cast<int16_t>(Take(2)); }
    uint32_t Dword() { return static_cast<uint32_t>(Take(4)); }
    float Float() {
        const uint32_t bits = Dword();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    void Floats(float* out, int count) {
        for (int i = 0; i < count; ++i)
            out[i] = Float();
    }
    /// A name and its end; fails when the end is not among the first kNameRoom bytes.
    void Name(char* out) {
        for (uint32_t k = 0; k < kNameRoom && m_ok; ++k) {
            out[k] = static_cast<char>(Byte());
            if (out[k] == 0) return;
        }
        m_ok = false;
    }

  private:
    uint32_t Take(uint32_t count) {
        if (!m_ok || m_end - m_at < count) {
            m_ok = false;
            return 0;
        }
        uint32_t value = 0;
        for (uint32_t i = 0; i < count; ++i)
            value |= static_cast<uint32_t>(m_bytes[m_at + i]) << (8 * i);
        m_at += count;
        return value;
    }

    const std::vector<unsigned char>& m_bytes;
    uint32_t m_at;
    uint32_t m_end;
    bool m_ok = true;
};

/// Orders records by name as lib3ds's sorted insertion does (a name after its equals) and
/// hands them to the list head.
template <class Record>
void Link(std::vector<Owned<Record>>& records, Record*& head) {
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return std::strcmp(a->name, b->name) < 0;
    });
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        (*it)->next = head;
        head = it->release();
    }
}

bool AllFinite(const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

std::string Hex(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(id));
    return text;
}

/// The normal of the triangle in double precision, where the float one leaves the range.
void WideNormal(Lib3dsVector normal, const Lib3dsVector a, const Lib3dsVector b,
                const Lib3dsVector c) {
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; ++i)
        normal[i] =
            length > 0.0 && std::isfinite(length) ? static_cast<float>(n[i] / length) : 0.0f;
}

class Reader {
  public:
    Reader(const std::vector<unsigned char>& bytes, ThreeDSReadNotes& notes)
        : m_bytes(bytes), m_notes(notes) {}

    bool Read(Lib3dsFile& file) {
        if (m_bytes.size() < kHeader || m_bytes.size() > UINT32_MAX) return false;
        Cursor header(m_bytes, 0, kHeader);
        const uint16_t id = header.Word();
        const uint32_t size = header.Dword();
        if (size < kHeader || size > m_bytes.size()) return false;
        const Chunk top{id, kHeader, size};
        bool read = false;
        if (id == LIB3DS_MDATA) {
            read = Editor(file, top);
        } else if (id == LIB3DS_M3DMAGIC || id == LIB3DS_MLIBMAGIC || id == LIB3DS_CMAGIC) {
            read = Each(top.begin, top.end,
                        [&](const Chunk& c) { return c.id != LIB3DS_MDATA || Editor(file, c); });
        }
        if (!read) return false;
        Link(m_materials, file.materials);
        Link(m_meshes, file.meshes);
        Link(m_cameras, file.cameras);
        Link(m_lights, file.lights);
        return true;
    }

  private:
    /// Calls visit(chunk) for each chunk of the list [begin, end); false when a chunk is
    /// shorter than its header or reaches past the list, or visit fails.
    template <class Visit>
    bool Each(uint32_t begin, uint32_t end, Visit&& visit) {
        for (uint32_t at = begin; at < end;) {
            Cursor header(m_bytes, at, end);
            const uint16_t id = header.Word();
            const uint32_t size = header.Dword();
            if (!header.Ok() || size < kHeader || size > end - at) return false;
            if (!visit(Chunk{id, at + kHeader, at + size})) return false;
            at += size;
        }
        return true;
    }
    Cursor Data(const Chunk& chunk) const { return Cursor(m_bytes, chunk); }

    bool Editor(Lib3dsFile& file, const Chunk& editor) {
        return Each(editor.begin, editor.end, [&](const Chunk& c) {
            switch (c.id) {
                case LIB3DS_MASTER_SCALE: {
                    Cursor data = Data(c);
                    file.master_scale = data.Float();
                    return data.Ok() && Finite(&file.master_scale, 1, c);
                }
                case LIB3DS_MAT_ENTRY:
                    return Material(c);
                case LIB3DS_NAMED_OBJECT:
                    return Object(c);
                default:
                    return true;
            }
        });
    }

    bool Material(const Chunk& entry) {
        Owned<Lib3dsMaterial> m(lib3ds_material_new());
        if (!m) return false;
        const bool read = Each(entry.begin, entry.end, [&](const Chunk& c) {
            switch (c.id) {
                case LIB3DS_MAT_NAME: {
                    Cursor data = Data(c);
                    data.Name(m->name);
                    return data.Ok();
                }
                case LIB3DS_MAT_AMBIENT:
                    return Color(c, m->ambient, "Material", m->name);
                case LIB3DS_MAT_DIFFUSE:
                    return Color(c, m->diffuse, "Material", m->name);
                case LIB3DS_MAT_SPECULAR:
                    return Color(c, m->specular, "Material", m->name);
                case LIB3DS_MAT_SHININESS:
                    return Percentage(c, m->shininess);
                case LIB3DS_MAT_SHIN2PCT:
                    return Percentage(c, m->shin_strength);
                case LIB3DS_MAT_TRANSPARENCY:
                    return Percentage(c, m->transparency);
                case LIB3DS_MAT_TEXMAP:
                    return Map(c, m->texture1_map);
                case LIB3DS_MAT_TEX2MAP:
                    return Map(c, m->texture2_map);
                case LIB3DS_MAT_SPECMAP:
                    return Map(c, m->specular_map);
                case LIB3DS_MAT_REFLMAP:
                    return Map(c, m->reflection_map);
                case LIB3DS_MAT_BUMPMAP:
                    return Map(c, m->bump_map);
                default:
                    return true;
            }
        });
        if (read) m_materials.push_back(std::move(m));
        return read;
    }

    // A linear colour wins over a gamma-corrected one wherever it stands. A colour whose
    // channels are not finite is left as it was.
    bool Color(const Chunk& color, Lib3dsRgba rgb, const char* kind, const char* name) {
        bool linear = false;
        return Each(color.begin, color.end, [&](const Chunk& c) {
            const bool isLinear = c.id == LIB3DS_LIN_COLOR_24 || c.id == LIB3DS_LIN_COLOR_F;
            const bool isBytes = c.id == LIB3DS_LIN_COLOR_24 || c.id == LIB3DS_COLOR_24;
            const bool isFloats = c.id == LIB3DS_LIN_COLOR_F || c.id == LIB3DS_COLOR_F;
            if (!(isBytes || isFloats) || (linear && !isLinear)) return true;
            Cursor data = Data(c);
            float read[3];
            for (float& channel : read)
                channel = isBytes ? 1.0f * data.Byte() / 255.0f : data.Float();
            if (!data.Ok()) return false;
            if (!AllFinite(read, 3)) {
                LeftAsItWas(kind, name, "a colour");
                return true;
            }
            for (int i = 0; i < 3; ++i)
                rgb[i] = read[i];
            rgb[3] = 1.0f;
            linear = linear || isLinear;
            return true;
        });
    }

    /// Refuses the file when a value of chunk c is not finite.
    bool Finite(const float* values, int count, const Chunk& c) {
        if (AllFinite(values, count)) return true;
        m_notes.error = "a number that is not finite in chunk " + Hex(c.id) + " at byte " +
                        std::to_string(c.begin - kHeader);
        return false;
    }

    void LeftAsItWas(const char* kind, const char* name, const char* what) {
        m_notes.warnings.push_back(std::string("Error: ") + kind + " \"" + name + "\" has " + what +
                                   " that is not finite; it is left as it was.\n");
    }

    bool Percentage(const Chunk& percentage, float& value) {
        return Each(percentage.begin, percentage.end, [&](const Chunk& c) {
            if (c.id != LIB3DS_INT_PERCENTAGE) return true;
            Cursor data = Data(c);
            value = static_cast<float>(1.0 * data.Short() / 100.0);
            return data.Ok();
        });
    }

    bool Map(const Chunk& map, Lib3dsTextureMap& out) {
        return Each(map.begin, map.end, [&](const Chunk& c) {
            Cursor data = Data(c);
            if (c.id == LIB3DS_INT_PERCENTAGE) {
                out.percent = 1.0f * data.Short() / 100.0f;
            } else if (c.id == LIB3DS_MAT_MAPNAME) {
                data.Name(out.name);
            }
            return data.Ok();
        });
    }

    bool Object(const Chunk& object) {
        Cursor data = Data(object);
        char name[kNameRoom];
        data.Name(name);
        if (!data.Ok()) return false;
        return Each(data.At(), object.end, [&](const Chunk& c) {
            switch (c.id) {
                case LIB3DS_N_TRI_OBJECT:
                    return Mesh(c, name);
                case LIB3DS_N_CAMERA:
                    return Camera(c, name);
                case LIB3DS_N_DIRECT_LIGHT:
                    return Light(c, name);
                default:
                    return true;
            }
        });
    }

    bool Mesh(const Chunk& triangles, const char* name) {
        Owned<Lib3dsMesh> mesh(lib3ds_mesh_new(name));
        if (!mesh) return false;
        Lib3dsMesh& m = *mesh;
        const bool read = Each(triangles.begin, triangles.end, [&](const Chunk& c) {
            Cursor data = Data(c);
            switch (c.id) {
                case LIB3DS_MESH_MATRIX:
                    lib3ds_matrix_identity(m.matrix);
                    for (int i = 0; i < 4; ++i)
                        data.Floats(m.matrix[i], 3);
                    return data.Ok() && Finite(&m.matrix[0][0], 16, c);
                case LIB3DS_POINT_ARRAY: {
                    lib3ds_mesh_free_point_list(&m);
                    const uint16_t points = data.Word();
                    if (points == 0) return data.Ok();
                    if (!lib3ds_mesh_new_point_list(&m, points)) return false;
                    for (uint32_t i = 0; i < points; ++i)
                        data.Floats(m.pointL[i].pos, 3);
                    if (!data.Ok()) return false;
                    for (uint32_t i = 0; i < points; ++i) {
                        if (!Finite(m.pointL[i].pos, 3, c)) return false;
                    }
                    return true;
                }
                case LIB3DS_TEX_VERTS: {
                    lib3ds_mesh_free_texel_list(&m);
                    const uint16_t texels = data.Word();
                    if (texels == 0) return data.Ok();
                    if (!lib3ds_mesh_new_texel_list(&m, texels)) return false;
                    for (uint32_t i = 0; i < texels; ++i)
                        data.Floats(m.texelL[i], 2);
                    if (!data.Ok()) return false;
                    for (uint32_t i = 0; i < texels; ++i) {
                        if (!Finite(m.texelL[i], 2, c)) return false;
                    }
                    return true;
                }
                case LIB3DS_FACE_ARRAY:
                    return Faces(c, m);
                default:
                    return true;
            }
        });
        if (!read) return false;
        for (Lib3dsDword f = 0; f < m.faces; ++f) {
            Lib3dsFace& face = m.faceL[f];
            if (face.points[0] >= m.points || face.points[1] >= m.points ||
                face.points[2] >= m.points) {
                continue;
            }
            lib3ds_vector_normal(face.normal, m.pointL[face.points[0]].pos,
                                 m.pointL[face.points[1]].pos, m.pointL[face.points[2]].pos);
            if (!AllFinite(face.normal, 3)) {
                WideNormal(face.normal, m.pointL[face.points[0]].pos, m.pointL[face.points[1]].pos,
                           m.pointL[face.points[2]].pos);
            }
        }
        // A mirroring matrix: the points are flipped in x about the object's frame.
        if (lib3ds_matrix_det(m.matrix) < 0.0) {
            Lib3dsMatrix inverse, flip;
            lib3ds_matrix_copy(inverse, m.matrix);
            lib3ds_matrix_inv(inverse);
            lib3ds_matrix_copy(flip, m.matrix);
            lib3ds_matrix_scale_xyz(flip, -1.0f, 1.0f, 1.0f);
            lib3ds_matrix_mult(flip, inverse);
            for (Lib3dsDword i = 0; i < m.points; ++i) {
                Lib3dsVector moved;
                lib3ds_vector_transform(moved, flip, m.pointL[i].pos);
                lib3ds_vector_copy(m.pointL[i].pos, moved);
            }
        }
        m_meshes.push_back(std::move(mesh));
        return true;
    }

    bool Faces(const Chunk& list, Lib3dsMesh& m) {
        lib3ds_mesh_free_face_list(&m);
        Cursor data = Data(list);
        const uint16_t faces = data.Word();
        if (faces == 0) return data.Ok();
        if (!lib3ds_mesh_new_face_list(&m, faces)) return false;
        for (uint32_t f = 0; f < faces; ++f) {
            for (Lib3dsWord& point : m.faceL[f].points)
                point = data.Word();
            m.faceL[f].flags = data.Word();
        }
        if (!data.Ok()) return false;
        return Each(data.At(), list.end, [&](const Chunk& c) {
            Cursor group = Data(c);
            if (c.id == LIB3DS_SMOOTH_GROUP) {
                for (uint32_t f = 0; f < faces; ++f)
                    m.faceL[f].smoothing = group.Dword();
                return group.Ok();
            }
            if (c.id != LIB3DS_MSH_MAT_GROUP) return true;
            char name[kNameRoom];
            group.Name(name);
            const uint16_t count = group.Word();
            std::vector<uint16_t> members(count);
            for (uint16_t& face : members)
                face = group.Word();
            if (!group.Ok()) return false;
            const auto outside = std::find_if(members.begin(), members.end(),
                                              [faces](uint16_t face) { return face >= faces; });
            if (outside != members.end()) {
                m_notes.warnings.push_back("Warning: Mesh \"" + std::string(m.name) +
                                           "\" has a group of material \"" + name +
                                           "\" naming face " + std::to_string(*outside) + " of " +
                                           std::to_string(faces) + "; the group is left out.\n");
                return true;
            }
            for (const uint16_t face : members)
                std::strcpy(m.faceL[face].material, name);
            return true;
        });
    }

    bool Camera(const Chunk& c, const char* name) {
        Owned<Lib3dsCamera> camera(lib3ds_camera_new(name));
        if (!camera) return false;
        Cursor data = Data(c);
        data.Floats(camera->position, 3);
        data.Floats(camera->target, 3);
        camera->roll = data.Float();
        // The file holds a lens of 2400 / fov millimetres.
        const float lens = data.Float();
        camera->fov = std::fabs(lens) < LIB3DS_EPSILON ? 45.0f : 2400.0f / lens;
        if (!data.Ok()) return false;
        const float values[8] = {camera->position[0], camera->position[1], camera->position[2],
                                 camera->target[0],   camera->target[1],   camera->target[2],
                                 camera->roll,        camera->fov};
        if (!Finite(values, 8, c)) return false;
        m_cameras.push_back(std::move(camera));
        return true;
    }

    bool Light(const Chunk& light, const char* name) {
        Owned<Lib3dsLight> l(lib3ds_light_new(name));
        if (!l) return false;
        Cursor data = Data(light);
        data.Floats(l->position, 3);
        if (!data.Ok() || !Finite(l->position, 3, light)) return false;
        const bool read = Each(data.At(), light.end, [&](const Chunk& c) {
            Cursor value = Data(c);
            switch (c.id) {
                case LIB3DS_COLOR_F: {
                    float color[3];
                    value.Floats(color, 3);
                    if (!value.Ok()) return false;
                    if (!AllFinite(color, 3)) {
                        LeftAsItWas("Light", name, "a colour");
                    } else {
                        std::copy(color, color + 3, l->color);
                    }
                    return true;
                }
                case LIB3DS_DL_OFF:
                    l->off = LIB3DS_TRUE;
                    return true;
                case LIB3DS_DL_MULTIPLIER: {
                    const float multiplier = value.Float();
                    if (!value.Ok()) return false;
                    if (!std::isfinite(multiplier)) {
                        LeftAsItWas("Light", name, "a multiplier");
                    } else {
                        l->multiplier = multiplier;
                    }
                    return true;
                }
                case LIB3DS_DL_SPOTLIGHT: {
                    l->spot_light = LIB3DS_TRUE;
                    value.Floats(l->spot, 3);
                    const float hotSpot = value.Float();
                    const float fallOff = value.Float();
                    if (!value.Ok() || !Finite(l->spot, 3, c)) return false;
                    if (!std::isfinite(hotSpot) || !std::isfinite(fallOff)) {
                        LeftAsItWas("Light", name, "a spot angle");
                    } else {
                        l->hot_spot = hotSpot;
                        l->fall_off = fallOff;
                    }
                    return Each(value.At(), c.end, [&](const Chunk& s) {
                        if (s.id == LIB3DS_DL_SHADOWED) l->shadowed = LIB3DS_TRUE;
                        return true;
                    });
                }
                default:
                    return true;
            }
        });
        if (read) m_lights.push_back(std::move(l));
        return read;
    }

    const std::vector<unsigned char>& m_bytes;
    ThreeDSReadNotes& m_notes;
    std::vector<Owned<Lib3dsMaterial>> m_materials;
    std::vector<Owned<Lib3dsMesh>> m_meshes;
    std::vector<Owned<Lib3dsCamera>> m_cameras;
    std::vector<Owned<Lib3dsLight>> m_lights;
};

bool ReadBytes(const char* name, std::vector<unsigned char>& bytes) {
    std::FILE* stream = OpenRegularFile(name, "rb");
    if (stream == nullptr) return false;
    std::vector<unsigned char> block(kReadBlock);
    size_t count = 0;
    while ((count = std::fread(block.data(), 1, block.size(), stream)) > 0)
        bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<long>(count));
    const bool read = std::ferror(stream) == 0;
    std::fclose(stream);
    return read;
}

}  // namespace

ThreeDSFile ReadThreeDSFile(const char* name, ThreeDSReadNotes* notes) {
    ThreeDSReadNotes ownNotes;
    ThreeDSReadNotes& found = notes ? *notes : ownNotes;
    std::vector<unsigned char> bytes;
    if (!ReadBytes(name, bytes)) return ThreeDSFile();
    ThreeDSFile file(lib3ds_file_new());
    if (!file || !Reader(bytes, found).Read(*file)) return ThreeDSFile();
    return file;
}

}  // namespace vsdk

// silo_reader.h: reads a Silo scene file (".sia") into material and shape records.
// The format's fixed keywords are skipped by length; only section and line words are compared.
#pragma once

#include <cstdint>
#include <istream>

#include "foundation/array.h"
#include "foundation/point3d.h"
#include "foundation/string.h"
#include "foundation/transform.h"

namespace vsdk {

/// One material section; the fourth colour component is read and kept, nothing uses it.
struct SiloMaterial {
    String name;
    float diffuse[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float shininess = 0.0f;
};

/// One shape section: the triangles of the face lines, grouped by material.
struct SiloShape {
    /// The material index of a group opened by a face before any "setmat" line.
    static constexpr int32_t kNoMaterial = -1;

    Array<Point3D> vertices;
    /// Never filled by the reader; passed on to the mesh when not empty.
    Array<Point3D> normals;
    /// Vertex index pairs of the "edge" lines.
    Array<int32_t> edges;
    int32_t shad = 0;
    int32_t shadw = 0;
    /// One material index per group, parallel to groupTriangles.
    Array<int32_t> groupMaterials;
    /// Per group, three vertex indices per triangle; indices are not checked here.
    Array<Array<int32_t>> groupTriangles;
    Transform frame = Transform::Identity(Transform::kOrthonormal);
};

/// Why a read of a Silo file answered false.
enum class SiloReadFailure : uint8_t {
    kNone,
    kCannotOpen,
    /// Nothing but blanks.
    kEmpty,
    /// No number where the version keyword's number belongs.
    kNoVersion,
    /// An unknown section word, kept in the notes' word.
    kUnknownSection,
    /// The file ends inside the section named by the notes' word ("Mat" or "Shape").
    kCutShort,
    /// A value of the section named by the notes' word can not be read.
    kInvalidValue,
    /// An instance line of SiloReader::kInstanceLineRoom characters or more.
    kLongLine,
};

struct SiloReadNotes {
    SiloReadFailure failure = SiloReadFailure::kNone;
    String word;
};

class SiloReader {
  public:
    /// istream::getline's buffer: an instance line this long or longer fails the read.
    static constexpr std::streamsize kInstanceLineRoom = 1000;

    /// Empties both lists and reads fileName into them. False when the file cannot be opened,
    /// is empty, lacks its version number, holds an unknown section word, ends inside a
    /// material or shape section or holds a value there that can not be read; notes, when
    /// given, then tell which. What was read before a failure stays. An instance section
    /// without its end line takes the rest of the file.
    static bool ReadFile(const char* fileName, Array<SiloMaterial>& materials,
                         Array<SiloShape>& shapes, SiloReadNotes* notes = nullptr);
    /// Skips blanks, then ignores as many characters as keyword has (none for null).
    static std::istream& Skip(std::istream& stream, const char* keyword);
    /// Reads lines until one equals line exactly, or the stream ends or fails.
    static void SkipLinesUntil(std::istream& stream, const String& line);
    /// Both false when the stream fails or ends before the section's end keyword is whole.
    static bool ReadMaterial(std::istream& stream, SiloMaterial& material);
    /// Faces are split into triangles inside their outline; a face naming a vertex the shape
    /// does not have is fanned around its first corner.
    static bool ReadShape(std::istream& stream, SiloShape& shape);
};

}  // namespace vsdk

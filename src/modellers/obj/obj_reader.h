// obj_reader.h: reads one Wavefront OBJ file, with its material libraries, into an OBJModel.
// One pass; groups and "usemtl" meet as the OBJ modeller's "Group by Material" decides.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "modellers/obj/mtl_reader.h"
#include "modellers/obj/obj_model.h"

namespace vsdk {

/// Reads one corner: the vertex number, then, as asked, a separator character and the
/// texture number, and a second separator and the normal number. False when the vertex
/// number or any later extraction fails.
bool readCornerIndices(LineStream& lineStream, bool readTexture, bool readNormal, int32_t& vertex,
                       int32_t& texture, int32_t& normal);

/// What a read met beyond its result, for the modeller's log lines. Lines count from 1.
struct OBJReadNotes {
    /// Faces of three corners or more.
    uint32_t faces = 0;
    /// Faces of fewer corners (no triangle), and the line of the first.
    uint32_t shortFaces = 0;
    uint32_t firstShortFace = 0;
    /// Faces that end at a corner which cannot be read (a word, a kind of index the face's
    /// first corner does not have), and the line of the first.
    uint32_t cutFaces = 0;
    uint32_t firstCutFace = 0;
    /// Faces that name texture coordinates or normals which no line of the file defines, and
    /// so go without that kind, and the line of the first.
    uint32_t lostCoordinates = 0;
    uint32_t firstLostCoordinates = 0;
    /// "p" and "l" statements, which are not imported.
    uint32_t pointsAndLines = 0;
    /// The read failed at failedLine on a number that is not finite in single precision,
    /// rather than on an index.
    bool notFinite = false;
    /// The file holds bytes that no text holds (NUL and other control bytes).
    bool binary = false;
    /// The read failed at failedLine on a line longer than kMaxLineLength.
    bool longLine = false;
    /// Libraries that could not be opened, as their paths were tried.
    std::vector<std::string> missingLibraries;
    /// Log lines of the library reads.
    std::vector<std::string> libraryWarnings;
};

/// Reads path into model (not cleared first). groupByMaterial: "usemtl" always selects a
/// material by name; addToGroups: every face also joins the group "default"; strict: an
/// unknown keyword fails. A line ending in a backslash goes on on the next; "mtllib" reads
/// every library it names. Corners may name lines further on in the file; numbers counted back
/// (negative) count from the lines before the face. maxVertexIndex receives the largest vertex
/// index a corner used, progress the fraction of the file read (another thread may poll it),
/// and failedLine (1-based) the line that failed. False when the file cannot be opened, a face
/// names a vertex no line defines, a corner number is beyond 32 bits, a "v", "vn" or "vt"
/// number is not finite in single precision, or (strict) a keyword is unknown; the model keeps
/// the faces before the failing one. A texture coordinate or normal that no line defines
/// leaves its face without that kind (see OBJReadNotes). notes, when given, receives what the
/// read met.
bool readOBJFile(const std::string& path, OBJModel& model, bool groupByMaterial, bool addToGroups,
                 bool strict, int32_t* maxVertexIndex, std::atomic<float>* progress,
                 uint32_t* failedLine = nullptr, OBJReadNotes* notes = nullptr);

}  // namespace vsdk

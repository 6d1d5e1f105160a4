// obj_reader.cpp: the OBJ statements, face corners, groups and material selection.
// Progress counts the bytes read: a position query per line would cost more than the parse.
#include "modellers/obj/obj_reader.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <string_view>
#include <utility>

#include "foundation/input_file.h"
#include "foundation/platform.h"

namespace vsdk {

namespace {

constexpr size_t kLineRoom = 500;
constexpr size_t kNameRoom = 100;
constexpr size_t kKeywordRoom = 10;
constexpr const char* kDefaultGroup = "default";
constexpr double kDefaultGrey = 0.5;

/// The corner pattern of an "f" line, decided once from its raw text.
struct CornerPattern {
    bool texture = false;
    bool normal = false;
};

CornerPattern FindCornerPattern(std::string_view line) {
    CornerPattern pattern;
    const size_t first = line.find('/');
    if (first == std::string_view::npos) return pattern;
    const size_t next = line.find_first_of("/ \t", first + 1);
    if (next == std::string_view::npos || line[next] != '/') {
        pattern.texture = true;
    } else if (next == first + 1) {
        pattern.normal = true;
    } else {
        pattern.texture = pattern.normal = true;
    }
    return pattern;
}

/// A file number n turned into a 0-based index into a list of count entries: 1 … count or
/// −count … −1; false for 0 and for numbers beyond the list.
bool ToIndex(int32_t number, size_t count, int32_t& index) {
    const int64_t n = number;
    const auto size = static_cast<int64_t>(count);
    if (n > 0 && n <= size) {
        index = static_cast<int32_t>(n - 1);
        return true;
    }
    if (n < 0 && -n <= size) {
        index = static_cast<int32_t>(size + n);
        return true;
    }
    return false;
}

/// The index a number that ToIndex refused stands for once the whole file is read: a positive
/// number names a line further on; 0 and a negative one, counted back from the lines read,
/// name none (kNoIndex).
constexpr int32_t kNoIndex = -1;
int32_t ForwardIndex(int32_t number) {
    return number > 0 ? number - 1 : kNoIndex;
}

/// Whether every index of the list names one of count entries.
bool AllWithin(const CornerIndexList& indices, size_t count) {
    for (const int32_t index : indices) {
        if (index < 0 || static_cast<size_t>(index) >= count) return false;
    }
    return true;
}

/// Removes the face numbers from first on of a list in ascending order.
void DropFrom(std::vector<int32_t>& faces, int32_t first) {
    while (!faces.empty() && faces.back() >= first)
        faces.pop_back();
}

/// Up to four numbers; those the line does not give are 0. False when one is not finite in
/// single precision. The reads are inlined whole (flatten), as in Face: a call per number
/// costs a good part of reading it.
[[gnu::flatten]] bool ReadVector(LineStream& in, OBJVector& vector) {
    double values[4] = {0.0, 0.0, 0.0, 0.0};
    for (double& value : values) {
        in >> value;
        if (in.fail()) {
            if (in.outOfRange()) return false;
            value = 0.0;
        } else if (!fitsFloat(value)) {
            return false;
        }
    }
    vector.x = values[0];
    vector.y = values[1];
    vector.z = values[2];
    vector.w = values[3];
    return true;
}

/// Whether the rest of the line holds nothing to read: blanks, a comment or the NUL end.
bool AtLineEnd(const LineStream& in) {
    const std::string_view text = in.line();
    for (size_t i = in.position(); i < text.size(); ++i) {
        const char c = text[i];
        if (c == '#' || c == '\0') return true;
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
    }
    return true;
}

/// How much of a file that built nothing is looked at for bytes that no text holds.
constexpr size_t kBinaryProbe = 65536;

/// Whether the start of the file holds a NUL or a control byte other than the blanks, line
/// ends and the old end-of-file mark.
bool HoldsBinary(std::istream& file) {
    file.clear();
    file.seekg(0, std::ios::beg);
    std::string probe(kBinaryProbe, '\0');
    file.read(probe.data(), static_cast<std::streamsize>(probe.size()));
    probe.resize(static_cast<size_t>(file.gcount()));
    for (const char c : probe) {
        const auto byte = static_cast<unsigned char>(c);
        const bool blank = c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if ((byte < 0x20 && !blank && byte != 0x1a) || byte == 0x7f) return true;
    }
    return false;
}

OBJMaterial GreyMaterial(const std::string& name, bool group) {
    OBJMaterial material;
    material.diffuse[0] = material.diffuse[1] = material.diffuse[2] = kDefaultGrey;
    material.name = name;
    material.groupMaterial = group;
    return material;
}

/// The value of a decimal prefix of text, 0 when there is none.
uint32_t ReadUnsigned(const char* begin, const char* end) {
    uint32_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    return stop == begin || error != std::errc() ? 0 : value;
}

/// The bytes a "v" or an "f" line is counted at for room reserved from the file's size: the
/// shortest take 8, the usual ones 16 and more.
constexpr std::streamoff kBytesPerListedLine = 16;
/// The most entries reserved for a list from the file's size: beyond it the lists grow as
/// they are read.
constexpr size_t kMostReservedEntries = size_t(1) << 22;

/// Reserves room in the model's position and face lists for a file of length bytes, so that
/// a big file's lists are not copied as they grow. Room that is never written costs address
/// space only; a reservation the system refuses is skipped.
void ReserveFromFileSize(OBJModel& model, std::streamoff length) {
    if (length <= 0) return;
    const auto entries =
        std::min(static_cast<size_t>(length / kBytesPerListedLine), kMostReservedEntries);
    try {
        if (model.vertices.capacity() < entries) {
            model.vertices.reserve(entries);
            AdviseLargePages(model.vertices.data(), entries * sizeof(OBJVector));
        }
        if (model.faces.capacity() < entries) {
            model.faces.reserve(entries);
            AdviseLargePages(model.faces.data(), entries * sizeof(OBJFace));
        }
    } catch (const std::bad_alloc&) {
        // The lists grow as they are read.
    }
}

/// The bytes read between two progress reports: a division a line costs more than it tells.
constexpr size_t kProgressStep = 4096;

/// The reader's state for one file.
class OBJFileReader {
  public:
    OBJFileReader(OBJModel& model, const std::string& path, bool groupByMaterial, bool addToGroups,
                  bool strict, int32_t* maxVertexIndex, OBJReadNotes& notes)
        : m_model(model),
          m_notes(notes),
          m_directory(directoryOf(path)),
          m_groupByMaterial(groupByMaterial),
          m_addToGroups(addToGroups),
          m_strict(strict),
          m_maxVertexIndex(maxVertexIndex) {
        m_name.reserve(kNameRoom);
    }

    /// Line number lineNumber; false when the read fails there.
    bool Statement(std::string_view line, uint32_t lineNumber);
    /// Resolves the corners that named lines further on, now that the whole file is read. A
    /// texture coordinate or normal that no line defines leaves its face without that kind; a
    /// vertex that no line defines fails the read at the first face naming one (returned in
    /// failedLine), which is dropped with every face after it.
    bool ResolveForwardReferences(uint32_t& failedLine);

  private:
    /// A face with a corner that named a line further on, and the line of the face.
    struct ForwardFace {
        int32_t face;
        uint32_t line;
    };

    void DropFacesFrom(int32_t first);
    bool Face(std::string_view line);
    void MaterialLibrary();
    void ReadLibrary(const std::string& path);
    void UseMaterial();
    void Group();
    void Smoothing();

    OBJModel& m_model;
    OBJReadNotes& m_notes;
    LineStream m_in;
    std::string m_name;
    const std::string m_directory;
    const bool m_groupByMaterial;
    const bool m_addToGroups;
    const bool m_strict;
    int32_t* const m_maxVertexIndex;
    int32_t m_material = -1;
    uint32_t m_smoothingGroup = 0;
    uint32_t m_lineNumber = 0;
    std::vector<ForwardFace> m_forwardFaces;
};

bool OBJFileReader::Statement(std::string_view line, uint32_t lineNumber) {
    m_lineNumber = lineNumber;
    m_in.reset(line);
    std::string_view word;
    m_in >> word;
    if (word.empty() || word[0] == '#') return true;
    // The keyword in lower case; every keyword of the format fits the room, a longer word is
    // none of them.
    char lower[kKeywordRoom];
    const size_t length = word.size() < kKeywordRoom ? word.size() : 0;
    for (size_t i = 0; i < length; ++i)
        lower[i] = toLowerASCII(word[i]);
    const std::string_view keyword(lower, length);
    const char first = length > 0 ? keyword[0] : '\0';
    if (length == 1 && first == 'f') return Face(line);
    const bool vector =
        first == 'v' && (length == 1 || (length == 2 && (keyword[1] == 'n' || keyword[1] == 't')));
    if (vector) {
        OBJVector read;
        if (!ReadVector(m_in, read)) {
            m_notes.notFinite = true;
            return false;
        }
        if (length == 1) {
            m_model.addPosition(read);
        } else if (keyword[1] == 'n') {
            m_model.addNormal(read);
        } else {
            m_model.addTextureCoordinate(read);
        }
    } else if (keyword == "mtllib") {
        MaterialLibrary();
    } else if (keyword == "usemtl") {
        UseMaterial();
    } else if (keyword == "s") {
        Smoothing();
    } else if (keyword == "o" || keyword == "g") {
        Group();
    } else if (keyword == "l") {
        // Lines are not imported.
        ++m_notes.pointsAndLines;
    } else if (m_strict) {
        return false;
    } else if (keyword == "p") {
        ++m_notes.pointsAndLines;
    }
    return true;
}

[[gnu::flatten]] bool OBJFileReader::Face(std::string_view line) {
    const CornerPattern pattern = FindCornerPattern(line);
    // The face is read in place; one that fails is taken off again.
    OBJFace& face = m_model.startFace();
    bool cut = false;
    bool forward = false;
    for (;;) {
        int32_t vertexNumber = 0;
        int32_t textureNumber = 0;
        int32_t normalNumber = 0;
        if (!readCornerIndices(m_in, pattern.texture, pattern.normal, vertexNumber, textureNumber,
                               normalNumber)) {
            // A number beyond 32 bits names nothing the file can hold.
            if (m_in.outOfRange()) {
                m_model.faces.pop_back();
                return false;
            }
            cut = !AtLineEnd(m_in);
            break;
        }
        int32_t vertex = 0;
        int32_t texture = 0;
        int32_t normal = 0;
        // Numbers the lines read so far do not hold are resolved once the file is read.
        if (!ToIndex(vertexNumber, m_model.vertices.size(), vertex)) {
            // 0 and a number counted back past the first line name no vertex of any file.
            if (vertexNumber <= 0) {
                m_model.faces.pop_back();
                return false;
            }
            vertex = ForwardIndex(vertexNumber);
            forward = true;
        }
        if (pattern.texture &&
            !ToIndex(textureNumber, m_model.textureCoordinates.size(), texture)) {
            texture = ForwardIndex(textureNumber);
            forward = true;
        }
        if (pattern.normal && !ToIndex(normalNumber, m_model.normals.size(), normal)) {
            normal = ForwardIndex(normalNumber);
            forward = true;
        }
        face.addVertex(vertex, texture, normal, pattern.texture, pattern.normal);
        if (m_maxVertexIndex && vertex > *m_maxVertexIndex) *m_maxVertexIndex = vertex;
        if (m_in.eof()) break;
    }
    if (face.vertexIndices.size() >= 3) {
        ++m_notes.faces;
    } else if (m_notes.shortFaces++ == 0) {
        m_notes.firstShortFace = m_lineNumber;
    }
    if (cut && m_notes.cutFaces++ == 0) m_notes.firstCutFace = m_lineNumber;
    face.smoothingGroup = m_smoothingGroup;
    if (m_material == -1) m_material = m_model.addMaterial(GreyMaterial(m_name, false));
    face.material = m_material;
    m_model.finishFace();
    if (forward) {
        m_forwardFaces.push_back({static_cast<int32_t>(m_model.faces.size()) - 1, m_lineNumber});
    }
    if (m_addToGroups) {
        m_model.addFaceToGroup(kDefaultGroup, static_cast<int32_t>(m_model.faces.size()) - 1);
    }
    return true;
}

bool OBJFileReader::ResolveForwardReferences(uint32_t& failedLine) {
    const size_t vertices = m_model.vertices.size();
    const size_t textureCoordinates = m_model.textureCoordinates.size();
    const size_t normals = m_model.normals.size();
    for (const ForwardFace& forward : m_forwardFaces) {
        OBJFace& face = m_model.faces[static_cast<size_t>(forward.face)];
        if (!AllWithin(face.vertexIndices, vertices)) {
            DropFacesFrom(forward.face);
            failedLine = forward.line;
            return false;
        }
        bool lost = false;
        if (face.hasTextureIndices && !AllWithin(face.textureIndices, textureCoordinates)) {
            face.hasTextureIndices = false;
            face.textureIndices.clear();
            lost = true;
        }
        if (face.hasNormalIndices && !AllWithin(face.normalIndices, normals)) {
            face.hasNormalIndices = false;
            face.normalIndices.clear();
            lost = true;
        }
        if (lost && m_notes.lostCoordinates++ == 0) m_notes.firstLostCoordinates = forward.line;
    }
    m_forwardFaces.clear();
    return true;
}

void OBJFileReader::DropFacesFrom(int32_t first) {
    m_model.faces.resize(static_cast<size_t>(first));
    for (std::vector<int32_t>& faces : m_model.materialFaces)
        DropFrom(faces, first);
    for (auto& [name, faces] : m_model.groups)
        DropFrom(faces, first);
}

void OBJFileReader::MaterialLibrary() {
    // Libraries lie beside the OBJ file. The rest of the line names one when a file has that
    // whole name (names may hold blanks), else several separated by blanks.
    const std::string names = restOfLine(m_in);
    m_name = m_directory + names;
    if (names.find_first_of(" \t") == std::string::npos || InputFile(m_name.c_str()).IsOpen()) {
        ReadLibrary(m_name);
        return;
    }
    size_t begin = 0;
    while (begin < names.size()) {
        const size_t end = std::min(names.find_first_of(" \t", begin), names.size());
        std::string name = names.substr(begin, end - begin);
        begin = end + 1;
        // A name may stand in double quotes of its own.
        while (!name.empty() && name.back() == '"')
            name.pop_back();
        const size_t first = name.find_first_not_of('"');
        if (first != std::string::npos) ReadLibrary(m_directory + name.substr(first));
    }
}

void OBJFileReader::ReadLibrary(const std::string& path) {
    std::vector<std::unique_ptr<OBJMaterial>> library;
    if (!readMTLFile(path, library, m_strict, &m_notes.libraryWarnings)) {
        if (!m_strict) m_notes.missingLibraries.push_back(path);
        return;
    }
    for (const auto& material : library)
        m_model.addMaterial(*material);
}

void OBJFileReader::UseMaterial() {
    m_name = restOfLine(m_in);
    const bool forGroup = !m_groupByMaterial && m_material != -1 &&
                          m_model.materials[static_cast<size_t>(m_material)].groupMaterial;
    const int32_t found = m_model.findMaterial(m_name);
    if (!forGroup) {
        m_material = found != -1 ? found : m_model.addMaterial(GreyMaterial(m_name, false));
        return;
    }
    // The group entry takes the library material's properties under its own name; a group
    // that changes material after some faces splits into numbered parts.
    OBJMaterial contents;
    if (found != -1) {
        contents = m_model.materials[static_cast<size_t>(found)];
        contents.sourceMaterial = found;
    } else {
        contents = GreyMaterial(std::string(), true);
    }
    OBJMaterial& current = m_model.materials[static_cast<size_t>(m_material)];
    contents.name = current.name;
    contents.groupMaterial = true;
    if (!m_model.materialFaces[static_cast<size_t>(m_material)].empty() &&
        found != current.sourceMaterial) {
        const size_t hash = current.name.rfind('#');
        if (hash == std::string::npos) {
            contents.name = current.name + "#2";
            current.name += "#1";
        } else {
            const char* digits = current.name.c_str() + hash + 1;
            const uint32_t part = ReadUnsigned(digits, current.name.c_str() + current.name.size());
            contents.name = current.name.substr(0, hash) + "#" + std::to_string(part + 1u);
        }
        m_material = m_model.addMaterial(OBJMaterial());
    }
    m_model.materials[static_cast<size_t>(m_material)] = contents;
}

void OBJFileReader::Group() {
    m_name = restOfLine(m_in);
    OBJMaterial material = m_material != -1 ? m_model.materials[static_cast<size_t>(m_material)]
                                            : GreyMaterial(std::string(), true);
    material.name = m_name;
    material.groupMaterial = true;
    m_material = m_model.addMaterial(material);
}

void OBJFileReader::Smoothing() {
    m_name.clear();
    m_in >> m_name;
    for (char& c : m_name)
        c = toLowerASCII(c);
    m_smoothingGroup =
        m_name == "off" ? 0 : ReadUnsigned(m_name.c_str(), m_name.c_str() + m_name.size());
}

}  // namespace

bool readCornerIndices(LineStream& lineStream, bool readTexture, bool readNormal, int32_t& vertex,
                       int32_t& texture, int32_t& normal) {
    lineStream >> vertex;
    if (lineStream.fail()) return false;
    char separator = 0;
    if (readTexture || readNormal) lineStream >> separator;
    if (readTexture) lineStream >> texture;
    if (readNormal) {
        lineStream >> separator;
        lineStream >> normal;
    }
    return !lineStream.fail();
}

bool readOBJFile(const std::string& path, OBJModel& model, bool groupByMaterial, bool addToGroups,
                 bool strict, int32_t* maxVertexIndex, std::atomic<float>* progress,
                 uint32_t* failedLine, OBJReadNotes* notes) {
    OBJReadNotes ownNotes;
    OBJReadNotes& found = notes ? *notes : ownNotes;
    if (maxVertexIndex) *maxVertexIndex = 0;
    // Only a regular file: a FIFO would block the import and a folder holds no lines.
    InputFile file(path.c_str());
    if (!file) {
        if (progress) progress->store(0.0f, std::memory_order_relaxed);
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    file.seekg(0, std::ios::beg);
    const double size = length > 0 ? static_cast<double>(length) : 0.0;
    ReserveFromFileSize(model, length);
    OBJFileReader reader(model, path, groupByMaterial, addToGroups, strict, maxVertexIndex, found);
    std::string storage;
    storage.reserve(kLineRoom);
    std::string_view line;
    size_t consumed = 0;
    size_t total = 0;
    size_t reported = 0;
    uint32_t lineNumber = 1;
    uint32_t lineEnds = 0;
    // The line that failed; lines count from 1.
    uint32_t failed = 0;
    while (readStatementInPlace(file, storage, line, &consumed, &lineEnds)) {
        total += consumed;
        // A statement continued over several lines is known by its first.
        const uint32_t current = lineNumber;
        lineNumber += lineEnds;
        if (progress && size > 0.0 && total - reported >= kProgressStep) {
            reported = total;
            progress->store(static_cast<float>(static_cast<double>(total) / size),
                            std::memory_order_relaxed);
        }
        if (!reader.Statement(line, current)) {
            failed = current;
            break;
        }
    }
    // The last statement read is reported too.
    if (progress && size > 0.0 && total != reported) {
        progress->store(static_cast<float>(static_cast<double>(total) / size),
                        std::memory_order_relaxed);
    }
    if (failed == 0 && stoppedAtLongLine(file)) {
        found.longLine = true;
        failed = lineNumber;
    }
    // Also after a failure, so that the faces kept name only lines that were read.
    uint32_t unresolved = 0;
    if (!reader.ResolveForwardReferences(unresolved) && failed == 0) failed = unresolved;
    if (failed != 0) {
        if (failedLine) *failedLine = failed;
        return false;
    }
    if (notes && found.faces == 0) found.binary = HoldsBinary(file);
    return true;
}

}  // namespace vsdk

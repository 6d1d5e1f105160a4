// silo_reader.cpp: the Silo file's top level, material, shape and instance sections.
// A number that fails leaves the stream failed: later reads yield nothing and the read ends.
#include "modellers/silo/silo_reader.h"

#include <cstring>
#include <locale>
#include <string>
#include <vector>

#include "foundation/input_file.h"
#include "foundation/token_reader.h"
#include "geometry/polygon_triangulator.h"

namespace vsdk {

namespace {

constexpr int kAxisNumbers = 12;

bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/// Skips blanks and the "-" before a section or line word, then reads the word.
String NextWord(std::istream& stream) {
    SiloReader::Skip(stream, "-");
    String word;
    ReadToken(stream, word, kTokenWordOrQuoted);
    return word;
}

void ReadColor(std::istream& stream, const char* keyword, float (&color)[4]) {
    SiloReader::Skip(stream, keyword);
    for (float& channel : color)
        stream >> channel;
}

/// A "setmat" line: a new group unless the last one is still empty, which takes m instead.
void ApplyGroupRule(SiloShape& shape, int32_t material) {
    const int32_t count = shape.groupMaterials.Size();
    if (count > 0 && shape.groupTriangles[static_cast<uint32_t>(count - 1)].Size() == 0) {
        shape.groupMaterials[static_cast<uint32_t>(count - 1)] = material;
        return;
    }
    shape.groupMaterials.Append(material);
    shape.groupTriangles.Append(Array<int32_t>());
}

String ReadSetMaterialLines(std::istream& stream, SiloShape& shape, String word) {
    while (word.Equals("setmat")) {
        uint32_t material = 0;
        stream >> material;
        word = NextWord(stream);
        ApplyGroupRule(shape, static_cast<int32_t>(material));
    }
    return word;
}

/// The working lists of a shape's face lines.
struct FaceLists {
    Array<int32_t> corners;
    std::vector<PolygonCorner> positions;
    std::vector<uint32_t> triangles;
    PolygonTriangulator triangulator;
};

/// The corner numbers of the triangles of the face in lists.corners.
void TriangulateFace(const SiloShape& shape, FaceLists& lists) {
    const auto count = static_cast<uint32_t>(lists.corners.Size());
    lists.triangles.clear();
    lists.positions.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t vertex = lists.corners[i];
        if (vertex < 0 || vertex >= shape.vertices.Size()) break;
        const Point3D& p = shape.vertices[static_cast<uint32_t>(vertex)];
        lists.positions.push_back(PolygonCorner{p.x, p.y, p.z});
    }
    if (lists.positions.size() == count) {
        lists.triangulator.Triangulate(lists.positions.data(), count, lists.triangles);
        return;
    }
    // Without every position there is no outline: the mesh skips what names no vertex.
    for (uint32_t i = 2; i < count; ++i)
        lists.triangles.insert(lists.triangles.end(), {0, i - 1, i});
}

/// One "face" or "hole" line after its word; a face's triangles go to the last group.
void ReadPolygon(std::istream& stream, SiloShape& shape, bool isFace, FaceLists& lists) {
    Array<int32_t>& corners = lists.corners;
    uint32_t count = 0;
    stream >> count;
    corners.SetSize(0);
    // A damaged count would run on over a failed stream: the corners stop at the first
    // one that cannot be read.
    for (uint32_t i = 0; i < count && stream; ++i) {
        uint32_t vertex = 0;
        uint32_t unused = 0;
        float u = 0.0f;
        float v = 0.0f;
        stream >> vertex >> unused >> u >> v;
        if (!stream) break;
        corners.Append(static_cast<int32_t>(vertex));
    }
    if (!isFace || corners.Size() < 3) return;
    // A face before any "setmat" line opens a group without material.
    if (shape.groupTriangles.Size() == 0) {
        shape.groupMaterials.Append(SiloShape::kNoMaterial);
        shape.groupTriangles.Append(Array<int32_t>());
    }
    Array<int32_t>& triangles =
        shape.groupTriangles[static_cast<uint32_t>(shape.groupTriangles.Size() - 1)];
    TriangulateFace(shape, lists);
    for (const uint32_t corner : lists.triangles)
        triangles.Append(corners[corner]);
}

/// Whether the keyword Skip passed over last was whole and the stream is still good.
bool SkippedWhole(const std::istream& stream, const char* keyword) {
    return !stream.fail() && stream.gcount() == static_cast<std::streamsize>(std::strlen(keyword));
}

}  // namespace

std::istream& SiloReader::Skip(std::istream& stream, const char* keyword) {
    int c = 0;
    do {
        c = stream.get();
    } while (stream && IsBlank(c));
    if (stream) stream.unget();
    if (keyword) stream.ignore(static_cast<std::streamsize>(std::strlen(keyword)));
    return stream;
}

void SiloReader::SkipLinesUntil(std::istream& stream, const String& line) {
    char buffer[kInstanceLineRoom];
    while (stream.getline(buffer, kInstanceLineRoom)) {
        if (line.Equals(buffer)) return;
    }
}

bool SiloReader::ReadMaterial(std::istream& stream, SiloMaterial& material) {
    ReadColor(stream, "-dif", material.diffuse);
    ReadColor(stream, "-amb", material.ambient);
    ReadColor(stream, "-spec", material.specular);
    ReadColor(stream, "-emis", material.emission);
    Skip(stream, "-shin");
    stream >> material.shininess;
    Skip(stream, "-name");
    ReadToken(stream, material.name, kTokenWordOrQuoted);
    Skip(stream, "-endMat");
    return SkippedWhole(stream, "-endMat");
}

bool SiloReader::ReadShape(std::istream& stream, SiloShape& shape) {
    Skip(stream, "-shad");
    stream >> shape.shad;
    Skip(stream, "-shadw");
    stream >> shape.shadw;
    String word = NextWord(stream);
    while (word.Equals("vert")) {
        Point3D point;
        stream >> point.x >> point.y >> point.z;
        shape.vertices.Append(point);
        word = NextWord(stream);
    }
    while (word.Equals("edge")) {
        uint32_t from = 0;
        uint32_t to = 0;
        stream >> from >> to;
        shape.edges.Append(static_cast<int32_t>(from));
        shape.edges.Append(static_cast<int32_t>(to));
        word = NextWord(stream);
    }
    word = ReadSetMaterialLines(stream, shape, word);
    FaceLists lists;
    while (word.Equals("face") || word.Equals("hole")) {
        ReadPolygon(stream, shape, word.Equals("face"), lists);
        word = ReadSetMaterialLines(stream, shape, NextWord(stream));
    }
    if (word.Equals("axis")) {
        // The frame stays the identity: the axis is read in its layout and dropped.
        for (int i = 0; i < kAxisNumbers; ++i) {
            float unused = 0.0f;
            stream >> unused;
        }
    }
    // Without an "axis" line the end line has been read as the word already: skipping it
    // by length again would start the next section in the wrong place. That word may
    // close the file, which leaves the stream at its end.
    if (word.Equals("endShape")) return true;
    Skip(stream, "-endShape");
    return SkippedWhole(stream, "-endShape");
}

bool SiloReader::ReadFile(const char* fileName, Array<SiloMaterial>& materials,
                          Array<SiloShape>& shapes, SiloReadNotes* notes) {
    SiloReadNotes unused;
    SiloReadNotes& told = notes != nullptr ? *notes : unused;
    told = SiloReadNotes();
    const auto fail = [&told](SiloReadFailure failure, const String& word) {
        told.failure = failure;
        told.word = word;
        return false;
    };
    materials.SetSize(0);
    shapes.SetSize(0);
    if (fileName == nullptr) return fail(SiloReadFailure::kCannotOpen, String());
    InputFile stream(fileName);
    if (!stream) return fail(SiloReadFailure::kCannotOpen, String());
    stream.imbue(std::locale::classic());
    Skip(stream, nullptr);
    if (stream.peek() == std::char_traits<char>::eof())
        return fail(SiloReadFailure::kEmpty, String());
    Skip(stream, "-version");
    float version = 0.0f;
    stream >> version;
    if (stream.fail()) return fail(SiloReadFailure::kNoVersion, String());
    for (;;) {
        Skip(stream, "-");
        if (stream.eof()) return true;
        String word;
        ReadToken(stream, word, kTokenWordOrQuoted);
        bool whole = true;
        if (word.Equals("Mat")) {
            materials.Append(SiloMaterial());
            whole = ReadMaterial(stream, materials[static_cast<uint32_t>(materials.Size() - 1)]);
        } else if (word.Equals("Shape")) {
            shapes.Append(SiloShape());
            whole = ReadShape(stream, shapes[static_cast<uint32_t>(shapes.Size() - 1)]);
        } else if (word.Equals("Inst")) {
            SkipLinesUntil(stream, "-endInst");
            if (stream.eof()) return true;
            if (stream.fail()) return fail(SiloReadFailure::kLongLine, word);
        } else {
            return fail(SiloReadFailure::kUnknownSection, word);
        }
        if (!whole) {
            return fail(stream.eof() ? SiloReadFailure::kCutShort : SiloReadFailure::kInvalidValue,
                        word);
        }
    }
}

}  // namespace vsdk

// three_ds_reader.h: reads the chunks of a 3DS file that the importer uses into lib3ds records.
// lib3ds's own reader is not used: its failure paths leak and raise a process-wide chunk depth.
#pragma once

#include <lib3ds/file.h>

#include <memory>
#include <string>
#include <vector>

namespace vsdk {

struct ThreeDSFileDeleter {
    void operator()(Lib3dsFile* file) const { lib3ds_file_free(file); }
};
using ThreeDSFile = std::unique_ptr<Lib3dsFile, ThreeDSFileDeleter>;

/// What a read met beyond its result, for the modeller's log.
struct ThreeDSReadNotes {
    /// Log lines of what was left as it was or left out.
    std::vector<std::string> warnings;
    /// Why the file was refused, when it was for a number that is not finite.
    std::string error;
};

/// The file's master scale, materials (name, colours, shininess, transparency and the colour,
/// specular, reflection and bump maps' names and percents), meshes, cameras and lights as
/// lib3ds 1.3 reads them, each list ordered by name as lib3ds inserts it. None when the file
/// cannot be read, its top chunk is not a 3DS one or does not fit the file, or a chunk whose
/// contents the import uses is broken: a chunk shorter than its header or reaching past its
/// parent, a value past its chunk's end, a name of 64 characters or more, a position, texture
/// coordinate, matrix, camera value, light position or master scale that is not finite (notes'
/// error tells which). Other chunks are skipped by their lengths. Faces keep the point indices
/// written, also those past the mesh's points (their normals stay zero); a material group
/// naming a face the mesh lacks is left out, and a colour, multiplier or spot angle that is not
/// finite left as it was, each with a line in notes' warnings.
ThreeDSFile ReadThreeDSFile(const char* name, ThreeDSReadNotes* notes = nullptr);

}  // namespace vsdk

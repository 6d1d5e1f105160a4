// obj_reader.h: reads one Wavefront OBJ file, with its material libraries, into an OBJModel.
// One pass; groups and "usemtl" meet as the OBJ modeller's "Group by Material" decides.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "modellers/obj/mtl_reader.h"
#include "modellers/obj/obj_model.h"

namespace vsdk {

/// Reads one corner: the vertex number, then, as asked, a separator character and the
/// texture number, and a second separator and the normal number. False when the vertex
/// number or any later extraction fails.
bool readCornerIndices(LineStream& lineStream, bool readTexture, bool readNormal, int32_t& vertex,
                       int32_t& texture, int32_t& normal);

/// Reads path into model (not cleared first). groupByMaterial: "usemtl" always selects a
/// material by name; addToGroups: every face also joins the group "default"; strict: an
/// unknown keyword fails. maxVertexIndex receives the largest vertex index a corner used,
/// progress the fraction of the file read (another thread may poll it), and failedLine (1-based)
/// the line that failed. False when the file cannot be opened, a face names a missing vertex,
/// texture coordinate or normal, or (strict) a keyword is unknown; the model keeps what came
/// before.
bool readOBJFile(const std::string& path, OBJModel& model, bool groupByMaterial, bool addToGroups,
                 bool strict, int32_t* maxVertexIndex, std::atomic<float>* progress,
                 uint32_t* failedLine = nullptr);

}  // namespace vsdk

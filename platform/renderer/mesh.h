#pragma once
// Triangle meshes read from Wavefront OBJ files.
#include "platform/renderer/vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zosl::render {

using ZephraUtils::Vector;

struct MeshData {
    std::vector<Vector> positions;      // one per corner-unique vertex
    std::vector<Vector> normals;        // per vertex, or empty (flat shading)
    std::vector<float> uvs;             // two per vertex, or empty
    std::vector<uint32_t> indices;      // three per triangle
};

// Reads an OBJ file (polygons are triangulated); on failure returns null and sets `error`.
std::shared_ptr<MeshData> loadObjMesh(const std::string& path, std::string& error);

} // namespace zosl::render

/*
 * Loads an OBJ file with tinyobjloader into one indexed triangle mesh. The loader triangulates
 * polygons, and each distinct combination of position, normal and UV indices becomes one output
 * vertex, with every corner adding one index. Normals and UVs are kept only when every corner of
 * every shape has them, so those arrays stay parallel to positions. The mesh is rejected when a
 * face index is out of range, when there are no faces, or when a position is not finite.
 */
#include "platform/renderer/mesh.h"

#include <tiny_obj_loader.h>

#include <cmath>
#include <map>
#include <tuple>

namespace zosl::render {

std::shared_ptr<MeshData> loadObjMesh(const std::string& path, std::string& error) {
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(path, config)) {
        error = reader.Error().empty() ? "cannot read mesh" : reader.Error();
        // Loader messages end in line breaks, and trimming them lets the text sit on one line of a
        // report.
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r'))
            error.pop_back();
        return nullptr;
    }
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    auto mesh = std::make_shared<MeshData>();
    // A first pass decides for the whole mesh whether normals and UVs exist, since a mix would
    // leave some vertices without them and break the one-entry-per-vertex layout.
    bool allNormals = true, allUVs = true;
    for (const auto& shape : reader.GetShapes())
        for (const auto& idx : shape.mesh.indices) {
            allNormals = allNormals && idx.normal_index >= 0;
            allUVs = allUVs && idx.texcoord_index >= 0;
        }

    // OBJ indexes positions, normals and UVs separately; the renderer wants one
    // index per corner, so each distinct triple becomes one vertex.
    std::map<std::tuple<int, int, int>, uint32_t> vertexOf;
    const size_t nPos = attrib.vertices.size() / 3, nNrm = attrib.normals.size() / 3,
                 nUV = attrib.texcoords.size() / 2;
    for (const auto& shape : reader.GetShapes()) {
        for (const auto& idx : shape.mesh.indices) {
            // A dropped attribute gets index -1, so corners that differ only in that attribute
            // share one vertex.
            int vn = allNormals ? idx.normal_index : -1;
            int vt = allUVs ? idx.texcoord_index : -1;
            if (idx.vertex_index < 0 || size_t(idx.vertex_index) >= nPos || (vn >= 0 && size_t(vn) >= nNrm) ||
                (vt >= 0 && size_t(vt) >= nUV)) {
                error = "face refers to a vertex that does not exist";
                return nullptr;
            }
            auto key = std::make_tuple(idx.vertex_index, vn, vt);
            // A new key gets the next vertex number, which is the current count of positions,
            // while an existing key reuses its number. For example, two triangles sharing an edge
            // with equal normals and UVs reuse those two vertices.
            auto [it, inserted] = vertexOf.try_emplace(key, uint32_t(mesh->positions.size()));
            if (inserted) {
                const float* p = &attrib.vertices[3 * size_t(idx.vertex_index)];
                mesh->positions.push_back({p[0], p[1], p[2]});
                if (vn >= 0) {
                    const float* n = &attrib.normals[3 * size_t(vn)];
                    mesh->normals.push_back(ZephraUtils::normalize(Vector{n[0], n[1], n[2]}));
                }
                if (vt >= 0) {
                    mesh->uvs.push_back(attrib.texcoords[2 * size_t(vt)]);
                    mesh->uvs.push_back(attrib.texcoords[2 * size_t(vt) + 1]);
                }
            }
            mesh->indices.push_back(it->second);
        }
    }
    if (mesh->indices.empty()) {
        error = "mesh has no faces";
        return nullptr;
    }
    // Runs after indexing, so only positions that some face uses are tested.
    for (const Vector& p : mesh->positions)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            error = "mesh has a vertex that is not a finite number";
            return nullptr;
        }
    return mesh;
}

} // namespace zosl::render

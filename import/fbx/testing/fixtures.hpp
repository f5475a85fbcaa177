// Test support: small FBX files in the text encoding, written the way exporters lay them out.
#pragma once

#include <string>
#include <string_view>

namespace tesmo::test {

// A whole file: a comment line, the header extension with the version, then "Objects" and
// "Connections" holding the given lines.
std::string fbx_ascii_file(std::string_view objects, std::string_view connections, int version = 7400);

// A model record with the given "P" property lines.
std::string fbx_model(long long id, std::string_view name, std::string_view properties = "");

// A cube of eight control points and six quads with per-corner normals (ByPolygonVertex),
// texture coordinates through an index list, and a ByPolygon material layer over two materials;
// model 2000 "Cube" holds geometry 1000 and materials 3000 and 3001.
std::string fbx_cube_file();

// A quad of four control points in one polygon, skinned by two clusters and deformed by one
// blend-shape channel: model 10 "Quad" with geometry 20, skin 30, clusters 31 (bone model 11
// "BoneA") and 32 (bone 12 "BoneB"), blend shape 40, channel 41 "Smile", shape geometry 42.
std::string fbx_skinned_quad_file();

// A model 1 "Mover" with translation and rotation curve nodes (100 T, 101 R) and curves 200 to
// 203; curve 201 has no keys.
std::string fbx_animated_file();

// Lights, a material with textures linked in a chain, and a video with embedded content.
std::string fbx_lights_and_textures_file();

}  // namespace tesmo::test

// Test support: every component of an FBX scene as text, so the scenes read from the two
// encodings of one fixture can be compared whole.
#pragma once

#include <string>

#include "resource/fbx/scene/scene.hpp"

namespace tesmo::test {

// One line per component, in pool order, with every field; handles as pool indices.
std::string describe_fbx_scene(const FbxScene& scene);

}  // namespace tesmo::test

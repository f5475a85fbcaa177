// Forward declarations of the material module's public types, for headers that only name them.
// MaterialProperty and MaterialResourceBinding are variant aliases and MaterialResource is a
// resource handle: naming those needs material/material_data.hpp.
#pragma once

namespace tesmo {

struct Material;
struct MaterialColor;
struct MaterialTextureBinding;
struct MaterialPropertyGroup;
struct MaterialBindingError;
struct MaterialError;
class MaterialLoader;
struct Shader;
struct ShaderError;
class ShaderLoader;

}  // namespace tesmo

// The material module. Public: the shader-definition records, their text form (reader and
// writer), the renderer-filled groups and the shader resource with its loader
// (material/shader/), and shader_meta.hpp (the shader's description, for the modules that
// generate reflection from it); the material, its file loader, and material_meta.hpp (the
// material types' descriptions) and fwd.hpp. Everything else is private.
#pragma once

#include "material/material_data.hpp"
#include "material/material_loader.hpp"
#include "material/shader/definition.hpp"
#include "material/shader/reader.hpp"
#include "material/shader/renderer_groups.hpp"
#include "material/shader/shader.hpp"
#include "material/shader/writer.hpp"

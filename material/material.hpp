// The material module. Public: the shader-definition records, their text form (reader and
// writer) and the renderer-filled groups (material/shader/). Everything else is private.
#pragma once

#include "material/shader/definition.hpp"
#include "material/shader/reader.hpp"
#include "material/shader/renderer_groups.hpp"
#include "material/shader/writer.hpp"

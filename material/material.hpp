// The material module. Public: the shader-definition records and their text form
// (material/shader/). Everything else in the folder is private to it.
#pragma once

#include "material/shader/definition.hpp"
#include "material/shader/writer.hpp"

// The graphics module's public API: the API-independent server interface, its GPU objects and
// the value types they take. The OpenGL back end (graphics/gl/) is private apart from
// graphics/gl/gl.hpp, which creates the server; graphics/fake/ records GL calls for tests.
#pragma once

#include "graphics/error.hpp"
#include "graphics/frame_buffer.hpp"
#include "graphics/geometry_buffer.hpp"
#include "graphics/gpu_buffer.hpp"
#include "graphics/gpu_program.hpp"
#include "graphics/gpu_query.hpp"
#include "graphics/gpu_texture.hpp"
#include "graphics/pipeline_state.hpp"
#include "graphics/server.hpp"
#include "graphics/types.hpp"

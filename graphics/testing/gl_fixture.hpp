// A real OpenGL server on a hidden window, for the GL tests of the graphics module and of the
// modules above it. Needs no X server: the gl label's environment picks SDL's offscreen driver
// on EGL surfaceless (Mesa llvmpipe).
#pragma once

#include <gtest/gtest.h>

#include "graphics/gl/gl.hpp"
#include "graphics/gl/server.hpp"

namespace tesmo::gl {

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  GlGraphicsServer& server() { return static_cast<GlGraphicsServer&>(*server_); }
  const GlFunctions& gl() { return server().gl(); }
  // Drains GL's error queue; 0 when nothing went wrong since the last call.
  GLenum gl_error();

  static constexpr int WIDTH = 32;
  static constexpr int HEIGHT = 16;
  GlWindow window_;
  SharedGraphicsServer server_;
};

}  // namespace tesmo::gl

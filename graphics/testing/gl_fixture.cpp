/*
 * Gives each test its own window and server, and reads GL's error queue through that server.
 */
#include "graphics/testing/gl_fixture.hpp"

namespace tesmo::gl {

void GlTest::SetUp() {
  GlServerOptions options;
  options.vsync = false;
  options.window = {"gl test", WIDTH, HEIGHT, false, true};
  options.named_objects = true;
  auto created = create_gl_graphics_server(std::move(options));
  // A failure returns from SetUp here, leaving both members unset.
  ASSERT_TRUE(created.is_ok()) << created.error().message();
  window_ = std::move(created.value().window);
  server_ = std::move(created.value().server);
}

void GlTest::TearDown() {
  // The fixture's server reference goes while its window still exists.
  server_.reset();
  window_.reset();
}

GLenum GlTest::gl_error() {
  GLenum first = GL_NO_ERROR;
  for (GLenum e = gl().glGetError(); e != GL_NO_ERROR; e = gl().glGetError())
    if (first == GL_NO_ERROR) first = e;
  return first;
}

}  // namespace tesmo::gl

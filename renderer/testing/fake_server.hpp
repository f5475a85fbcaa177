// The renderer's tests over the recording OpenGL fake: a real OpenGL server on FakeGl, a resource
// manager for the caches' lookups, the log captured, and small resources made in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "graphics/fake/fake_gl.hpp"
#include "graphics/server.hpp"
#include "material/shader/shader.hpp"
#include "resource/manager.hpp"
#include "resource/testing/fakes.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo::test {

class FakeServerTest : public ::testing::Test {
 protected:
  FakeServerTest();
  ~FakeServerTest() override;

  GraphicsServer& server() { return *server_; }
  // Calls recorded since the last clear that start with `prefix`.
  std::size_t calls(std::string_view prefix) const { return fake.count(prefix); }
  // Recorded calls that contain `text` anywhere.
  std::size_t calls_containing(std::string_view text) const;

  FakeGl fake;
  SharedGraphicsServer server_;
  ResourceManager manager;
  LogCapture log;  // from after the server's own start-up lines
};

// A loaded rectangle texture of RGBA8 texels, all of one value.
TextureResource rgba_texture(std::uint32_t width, std::uint32_t height, std::uint8_t value = 255);

// A loaded shader resource from a definition text; fails the test when the text does not parse.
ShaderResource shader_from_text(std::string_view text);

// A definition text with one pass per name, each with the given resources (the text of the
// resources list's entries) and trivial sources that use nothing.
std::string definition_text(std::string_view name, std::vector<std::string_view> passes,
                            std::string_view resources = "");

}  // namespace tesmo::test

/*
 * Sets up a graphics server on the recording fake and builds small textures, shaders and
 * definition texts in memory, so that tests can count the OpenGL calls the renderer makes.
 */
#include "renderer/testing/fake_server.hpp"

#include <fmt/format.h>

#include "core/task/task_pool.hpp"

namespace tesmo::test {

// server_ is made from fake, so fake has to be declared before it in the class.
FakeServerTest::FakeServerTest()
    : server_(fake.make_server(true)),
      manager(std::make_shared<MemoryIo>(), std::make_shared<TaskPool>(1)) {
  // Drops the calls made while the server started, so a test's counts begin at zero.
  fake.clear_calls();
}

FakeServerTest::~FakeServerTest() = default;

std::size_t FakeServerTest::calls_containing(std::string_view text) const {
  std::size_t n = 0;
  // Adds 1 for a call that contains the text, however often it occurs in it.
  for (const std::string& call : fake.calls()) n += call.find(text) != std::string::npos;
  return n;
}

TextureResource rgba_texture(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  // Width is widened first, so the product is not computed in 32 bits; 2 x 3 texels take 24 bytes.
  std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4, value);
  return *texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Rectangle{width, height},
                                       TexturePixelKind::RGBA8, std::move(bytes), ResourceKind::Embedded);
}

ShaderResource shader_from_text(std::string_view text) {
  auto shader = Shader::from_string(text);
  EXPECT_TRUE(shader.is_ok()) << (shader.is_ok() ? "" : shader.error().text());
  // EXPECT_TRUE records a failure but does not leave the function, so the error case must return
  // before value() is reached.
  if (shader.is_err()) return ShaderResource();
  return ShaderResource(UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::Embedded,
                                                std::make_unique<Shader>(std::move(shader).value())));
}

std::string definition_text(std::string_view name, std::vector<std::string_view> passes,
                            std::string_view resources) {
  std::string out = fmt::format("(name: \"{}\", passes: [", name);
  // Doubled braces are fmt's escape for a single one. Names are inserted unescaped, so they must
  // not contain quotes.
  for (std::string_view pass : passes)
    out += fmt::format(
        "(name: \"{}\", vertex_shader: \"void main() {{ gl_Position = vec4(0.0); }}\", "
        "fragment_shader: \"out vec4 c; void main() {{ c = vec4(1.0); }}\"),",
        pass);
  out += fmt::format("], resources: [{}])", resources);
  return out;
}

}  // namespace tesmo::test

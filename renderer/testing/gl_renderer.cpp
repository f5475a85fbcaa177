/*
 * Creates the renderer's GPU resources around each test on a real OpenGL server and counts the
 * samples a draw lets through.
 */
#include "renderer/testing/gl_renderer.hpp"

#include "core/task/task_pool.hpp"
#include "graphics/server.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo::test {

RendererGlTest::RendererGlTest() : manager(std::make_shared<MemoryIo>(), std::make_shared<TaskPool>(1)) {}

RendererGlTest::~RendererGlTest() = default;

void RendererGlTest::SetUp() {
  // The base goes first because server_ is used right after it.
  GlTest::SetUp();
  auto created = RendererResources::create(*server_);
  // A failed assertion leaves SetUp at once, so memory and buffers stay empty; TearDown can still
  // reset them.
  ASSERT_TRUE(created.is_ok()) << created.error().message();
  resources.emplace(std::move(created).value());
  memory.emplace(server_->capabilities());
  buffers.emplace(server_);
}

// Assigning empty caches releases their contents here rather than in the destructor, which runs
// after the base has been torn down.
void RendererGlTest::TearDown() {
  textures = TextureCache();
  geometry = GeometryCache();
  shaders = ShaderCache();
  buffers.reset();
  memory.reset();
  resources.reset();
  GlTest::TearDown();
}

std::uint32_t RendererGlTest::samples_passed(FunctionRef<void()> draw) {
  auto query = server_->create_query().value();
  query->begin(QueryKind::SamplesPassed);
  draw();
  query->end();
  server_->finish();
  std::optional<QueryResult> result;
  // The tries are bounded, so a result that never arrives fails the test instead of hanging it.
  for (int i = 0; i < 1000 && !result; ++i) result = query->try_get_result();
  EXPECT_TRUE(result.has_value());
  return result ? result->samples : 0;
}

}  // namespace tesmo::test

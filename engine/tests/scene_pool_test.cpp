// The scene pool and the sound engine: what a scene's sound nodes play is what the engine mixes,
// from the scene's arrival in the pool until its removal.
#include "engine/scene_pool.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "scene/sound/sound.hpp"
#include "sound/buffer.hpp"
#include "sound/data_source.hpp"

namespace tesmo {
namespace {

SoundBufferResource constant(float value) {
  auto buffer = SoundBuffer::new_generic(SoundDataSource::raw(44100, 1, std::vector<float>(44100, value)));
  return SoundBufferResource(UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::Embedded,
                                                     std::make_unique<SoundBuffer>(std::move(buffer).value())));
}

float mixed_left(const SoundEngine& engine) {
  std::vector<StereoFrame> block(MIXING_BLOCK_FRAMES);
  engine.state()->render(block);
  return block[0].left;
}

TEST(ScenePool, TheEngineMixesTheScenesOwnSoundContextWhileTheSceneIsInThePool) {
  SoundEngine engine;
  ScenePool pool(engine);
  Scene scene;
  SoundBuilder(BaseBuilder())
      .with_buffer(constant(0.25f))
      .with_status(SoundStatus::Playing)
      .with_spatial_blend(0.0f)
      .build(scene.graph);
  scene.graph.update(Vector2(1.0f), 0.0f, GraphUpdateOptions{});  // the node makes its source
  const Handle<Scene> handle = pool.add(std::move(scene));

  ASSERT_EQ(engine.state()->contexts.size(), 1u);
  EXPECT_TRUE(engine.state()->contexts[0].same_state(pool[handle].graph.sound_context().native()));
  EXPECT_TRUE(pool.sound_context(handle)->same_state(pool[handle].graph.sound_context().native()));
  EXPECT_GT(mixed_left(engine), 0.0f);

  pool.remove(handle);
  EXPECT_EQ(engine.state()->contexts.size(), 0u);
  EXPECT_EQ(mixed_left(engine), 0.0f);
}

}  // namespace
}  // namespace tesmo

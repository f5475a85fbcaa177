/*
 * Writes frames of the running game to numbered PPM files on a schedule kept in game-clock
 * seconds. take_due_shot asks shot_due first, which advances the schedule, and only then looks up
 * the frame and passes it to save_shot. A due shot that finds no graphics context or no scene data
 * is therefore passed over, not retried. The file number advances separately in save_shot, so
 * shots passed over leave no gap in the numbering.
 */
#include "game/game/shots.hpp"

#include <fmt/format.h>

#include "game/game/plugin.hpp"
#include "engine/graphics_context.hpp"
#include "graphics/gpu_texture.hpp"
#include "core/log.hpp"
#include "core/save_file.hpp"

namespace ravonta::game {

std::vector<uint8_t> ppm_bytes(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  const std::string header = fmt::format("P6\n{} {}\n255\n", width, height);
  std::vector<uint8_t> out(header.begin(), header.end());
  const size_t pixels = static_cast<size_t>(width) * height;
  // With too few bytes for the size the result is the header alone; surplus bytes are ignored.
  if (rgba.size() < pixels * 4) return out;
  out.reserve(out.size() + pixels * 3);
  // Testing before the decrement lets an unsigned y run from height - 1 down to 0 and end there; a
  // height of 0 writes no row.
  for (uint32_t y = height; y-- > 0;) {
    const uint8_t* row = rgba.data() + static_cast<size_t>(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) out.insert(out.end(), row + x * 4, row + x * 4 + 3);
  }
  return out;
}

std::string shot_file_name(const std::string& path, uint32_t number) { return fmt::format("{}_{:03}.ppm", path, number); }

float shot_period_of(const std::optional<std::string>& value) {
  if (!value) return 3.0f;
  return duration_setting("RAVONTA_SHOT_EVERY", *value).value_or(3.0f);
}

bool shot_due(Game& game, float clock, const EnvLookup& env) {
  // The outer optional records whether the variable has been looked up, the inner one whether it
  // was set, so an unset RAVONTA_SHOT is asked for only once.
  if (!game.shot_path) game.shot_path = env("RAVONTA_SHOT");
  if (!*game.shot_path) return false;
  // A period of 0 counts as not read, so it is read again at every call.
  if (game.shot_period == 0.0f) {
    game.shot_period = shot_period_of(env("RAVONTA_SHOT_EVERY"));
    game.next_shot = game.shot_period;
  }
  // With a period of 3 the first shot falls at clock 3. If the clock jumps to 10, three successive
  // calls take the shots for 3, 6 and 9.
  if (game.next_shot > clock) return false;
  game.next_shot += game.shot_period;
  return true;
}

void save_shot(Game& game, tesmo::GpuTexture& frame) {
  if (!game.shot_path || !*game.shot_path) return;
  const tesmo::GpuTextureKind kind = frame.kind();
  if (kind.type != tesmo::GpuTextureKind::Type::Rectangle) return;
  auto pixels = frame.read_pixels();
  if (pixels.is_err()) return;
  const uint64_t area = kind.width * kind.height;
  // The divisor 1 keeps a frame of zero area from dividing by zero.
  const uint64_t per_pixel = pixels.value().size() / (area == 0 ? 1 : area);
  if (per_pixel != 4) {
    tesmo::Log::warn(fmt::format("RAVONTA_SHOT: unexpected {} bytes per pixel", per_pixel));
    return;
  }
  const std::vector<uint8_t> bytes =
      ppm_bytes(static_cast<uint32_t>(kind.width), static_cast<uint32_t>(kind.height), pixels.value());
  const std::string file = shot_file_name(**game.shot_path, game.shot_count);
  // Counted before the write, so a failed save uses up its number as well.
  game.shot_count += 1;
  if (auto saved = tesmo::save_file(file, bytes); saved.is_ok())
    tesmo::Log::info("RAVONTA_SHOT " + file);
  else
    tesmo::Log::err(fmt::format("RAVONTA_SHOT {}: {}", file, saved.error()));
}

void take_due_shot(Game& game, tesmo::PluginContext& context) {
  if (!game.state || !shot_due(game, game.state->clock)) return;
  tesmo::InitializedGraphicsContext* graphics = context.graphics_context.initialized();
  if (!graphics) return;
  const tesmo::SceneRenderData* data = graphics->renderer->scene_render_data(game.state->scene);
  if (!data) return;
  save_shot(game, *data->scene_data.ldr_frame_texture());
}

}  // namespace ravonta::game

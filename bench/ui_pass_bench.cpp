// The interface pass over a text-heavy screen: 200 texts with shadows (as the game's status
// lines), 1920 x 1080. First the pass's own CPU step, the widget blocks of every command written
// into uniform memory; then the whole pass on llvmpipe (upload, blocks, draws, and the GPU's
// work, waited for), for the share a frame spends drawing its interface.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "graphics/frame_buffer.hpp"
#include "graphics/gl/gl.hpp"
#include "graphics/server.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/cache/uniform_block.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/ui_frame.hpp"
#include "renderer/ui_renderer.hpp"
#include "resource/manager.hpp"
#include "resource/io.hpp"
#include "core/task/task_pool.hpp"
#include "ui/text_widget.hpp"
#include "ui/user_interface.hpp"

using namespace tesmo;

namespace {

constexpr float W = 1920.0f, H = 1080.0f;

// Builds 200 texts in four columns by fifty rows: text 199 goes to x = 3 * 480 = 1440 and y = 49 *
// 21 = 1029, so the last row still starts inside the 1080 high screen. The 470 width leaves a gap
// of 10 between columns.
struct Screen {
  ui::UserInterface ui{Vector2(W, H)};
  Screen() {
    for (int i = 0; i < 200; ++i)
      ui::TextBuilder(ui::WidgetBuilder()
                          .with_desired_position({float(i % 4) * 480.0f, float(i / 4) * 21.0f})
                          .with_width(470.0f)
                          .with_foreground(ui::Brush(Color(255, 240, 120, 255))))
          .with_text(std::to_string(i) + ".4 MPH   " + std::to_string(i * 7) + " m")
          .with_font_size(18.0f)
          .with_shadow(true)
          .with_shadow_offset({2.0f, 2.0f})
          .build(ui);
    // One update has to run before the drawing context is read. Neither benchmark updates again,
    // so both time the drawing of a fixed set of commands, without layout.
    ui.update(ui.screen_size(), 0.0f);
  }
};

// Needs no graphics server: the limits the allocator works to are filled in by hand, so only the
// writing and placing of blocks is timed.
void BM_UiPassWidgetBlocks200Texts(benchmark::State& state) {
  Screen screen;
  ServerCapabilities capabilities;
  capabilities.max_uniform_block_size = 65536;
  capabilities.uniform_buffer_offset_alignment = 256;
  UniformMemoryAllocator memory(capabilities);
  const Matrix4 projection = ui_projection(W, H);
  const auto& commands = screen.ui.drawing_context().command_buffer();
  for (auto _ : state) {
    // Without this the blocks of every iteration would pile up on those of the one before.
    memory.clear();
    for (const ui::Command& command : commands) {
      UniformStagingBlock<2048> block;
      write_widget_block(block, command, projection, W, H);
      benchmark::DoNotOptimize(memory.allocate(block));
    }
  }
  state.counters["commands"] = double(commands.size());
}
BENCHMARK(BM_UiPassWidgetBlocks200Texts)->Unit(benchmark::kMicrosecond);

void BM_UiPass200TextsLlvmpipe(benchmark::State& state) {
  // The last argument 0 keeps a value already in the environment, so a caller can pick another
  // driver. These have to be set before the server is created, as the libraries read them while
  // starting up.
  setenv("EGL_PLATFORM", "surfaceless", 0);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  GlServerOptions options;
  // With vsync on, waiting for the display could end up in the measured time.
  options.vsync = false;
  options.window = {"ui pass bench", 64, 64, false, true};
  auto created = create_gl_graphics_server(std::move(options));
  if (created.is_err()) {
    state.SkipWithError(created.error().message().c_str());
    return;
  }
  GlWindowAndServer window_and_server = std::move(created).value();
  SharedGraphicsServer server = window_and_server.server;
  {
    // The inner block ends the life of everything built on the server before the server's handles
    // are released below. On the early return the reverse order of destruction gives the same
    // result.
    Screen screen;
    auto resources = RendererResources::create(*server);
    auto ui_renderer = UiRenderer::create(*server);
    if (resources.is_err() || ui_renderer.is_err()) {
      state.SkipWithError("the renderer's resources could not be made");
      return;
    }
    UniformMemoryAllocator memory(server->capabilities());
    UniformBufferCache buffers(server);
    TextureCache textures;
    ShaderCache shaders;
    ResourceManager manager(std::make_shared<FsResourceIo>(), std::make_shared<TaskPool>(1));
    UiFrameBuffers frames;
    RenderPassStatistics statistics;
    // The target has the full 1920 x 1080 size, 8,294,400 zero bytes in RGBA8, though the window
    // is only 64 x 64.
    const TextureResource target = *texture_resource::from_bytes(
        Uuid::new_v4(), TextureKind::Rectangle{uint32_t(W), uint32_t(H)}, TexturePixelKind::RGBA8,
        std::vector<uint8_t>(size_t(W) * size_t(H) * 4), ResourceKind::Embedded);
    auto backbuffer = server->back_buffer();
    const UiFrameContext context{*server, *backbuffer, 64, 64, resources.value(), textures, buffers, shaders, memory,
                                 ui_renderer.value()};
    for (auto _ : state) {
      memory.clear();
      buffers.reset_for_frame();
      // Zeroed for each frame, so the counters reported after the loop describe the last frame and
      // not a sum over all iterations.
      statistics = {};
      auto done = frames.render_ui(context, {screen.ui, manager, target, Color(0, 0, 0, 255)}, statistics);
      if (done.is_err()) {
        state.SkipWithError(done.error().message().c_str());
        // SkipWithError only marks the run as failed; the loop has to be left by hand.
        break;
      }
      // Waits until the submitted work is done; otherwise the time would cover little more than
      // handing over the commands.
      server->finish();
    }
    state.counters["draw_calls"] = double(statistics.draw_calls);
    state.counters["triangles"] = double(statistics.triangles_rendered);
  }
  // Both this handle and the one in window_and_server have to go for the server to be released
  // here.
  server.reset();
  window_and_server.server.reset();
}
BENCHMARK(BM_UiPass200TextsLlvmpipe)->Unit(benchmark::kMicrosecond);

}  // namespace

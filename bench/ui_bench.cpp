// One interface step of a text-heavy screen: 200 text widgets whose texts change every frame
// (as the game's status line does), then update (messages, layout, drawing output). Also the
// steady case where nothing changes, and a cold font height that rasterises its glyphs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/builtin_fonts.hpp"
#include "ui/text_widget.hpp"
#include "ui/user_interface.hpp"

using namespace tesmo;
using namespace tesmo::ui;

namespace {

struct Screen {
  UserInterface ui{Vector2(1920.0f, 1080.0f)};
  std::vector<WidgetHandle> texts;
  Screen() {
    for (int i = 0; i < 200; ++i)
      texts.push_back(TextBuilder(WidgetBuilder()
                                      .with_desired_position({float(i % 4) * 480.0f, float(i / 4) * 21.0f})
                                      .with_width(470.0f)
                                      .with_foreground(Brush(Color(255, 240, 120, 255))))
                          .with_text("0.0 MPH   0 m")
                          .with_font_size(18.0f)
                          .with_horizontal_text_alignment(i % 2 ? HorizontalAlignment::Right : HorizontalAlignment::Left)
                          .with_shadow(true)
                          .with_shadow_offset({2.0f, 2.0f})
                          .build(ui));
    ui.update(ui.screen_size(), 0.0f);
  }
};

void BM_UiUpdate200ChangingTexts(benchmark::State& state) {
  Screen screen;
  int frame = 0;
  size_t vertices = 0;
  for (auto _ : state) {
    ++frame;
    for (size_t i = 0; i < screen.texts.size(); ++i)
      screen.ui.send_message(UiMessage::to_widget(
          screen.texts[i], text_message::Text{std::to_string((frame + int(i)) % 997) + ".4 MPH   " +
                                              std::to_string(frame * 7 + int(i)) + " m  ·  SCORE"}));
    screen.ui.update(screen.ui.screen_size(), 1.0f / 60.0f);
    vertices = screen.ui.drawing_context().vertex_buffer().size();
    benchmark::DoNotOptimize(vertices);
  }
  state.counters["vertices"] = double(vertices);
  state.counters["commands"] = double(screen.ui.drawing_context().command_buffer().size());
}
BENCHMARK(BM_UiUpdate200ChangingTexts)->Unit(benchmark::kMicrosecond);

void BM_UiUpdate200SteadyTexts(benchmark::State& state) {
  Screen screen;
  for (auto _ : state) {
    for (WidgetHandle h : screen.texts)
      screen.ui.send_message(UiMessage::to_widget(h, text_message::Text{"0.0 MPH   0 m"}));  // unchanged
    screen.ui.update(screen.ui.screen_size(), 1.0f / 60.0f);
  }
}
BENCHMARK(BM_UiUpdate200SteadyTexts)->Unit(benchmark::kMicrosecond);

void BM_FontColdHeight(benchmark::State& state) {
  float height = 10.0f;
  Font font = *FontResource(default_font_built_in().resource).data_ref();
  const std::u32string glyphs = U"0123456789 .:MPHSCOREBESTmslice·";
  for (auto _ : state) {
    height += 0.25f;
    for (char32_t c : glyphs) benchmark::DoNotOptimize(font.glyph(c, height));
  }
}
// Each iteration adds an atlas page of a megabyte: a fixed count keeps the run small.
BENCHMARK(BM_FontColdHeight)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

// What a start through run.sh gives RAVONTA_FX: "low" with a line that says so on a software
// rasteriser when the player set nothing; nothing on a GPU, and nothing whatever the renderer
// when the player set a value, an empty one too.
#include <gtest/gtest.h>

#include "game/game/start_effects.hpp"

namespace ravonta::game {
namespace {

TEST(StartEffects, ASoftwareRasteriserStartsLowUnlessThePlayerSetTheEffects) {
  struct Renderer {
    const char* text;
    bool software;
  };
  const Renderer renderers[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"", false},  // no context could be made
  };
  const std::optional<std::string> settings[] = {std::nullopt, "low", "on", "", "LOW"};
  for (const Renderer& renderer : renderers)
    for (const std::optional<std::string>& fx : settings) {
      SCOPED_TRACE(std::string(renderer.text) + ", RAVONTA_FX " + (fx ? "\"" + *fx + "\"" : "unset"));
      EXPECT_EQ(is_software_rasteriser(renderer.text), renderer.software);
      const StartEffects chosen = start_effects(fx, renderer.text);
      if (renderer.software && !fx) {
        EXPECT_EQ(chosen.fx, std::optional<std::string>("low"));
        EXPECT_EQ(chosen.notice, std::string("RAVONTA: the OpenGL renderer is ") + renderer.text +
                                     ", which draws in software: the ride starts with RAVONTA_FX=low; for every "
                                     "effect, RAVONTA_FX=on ./run.sh");
      } else {
        EXPECT_EQ(chosen.fx, std::nullopt);
        EXPECT_EQ(chosen.notice, "");
      }
    }
}

}  // namespace
}  // namespace ravonta::game

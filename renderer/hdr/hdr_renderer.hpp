// The HDR chain of one observer: the frame's luminance on a 64 x 64 target, its average (six
// down-sampling passes, or a histogram of the read-back values), the bloom, the eye adaptation
// and the tone map into the first LDR temporary frame buffer, with exposure, colour grading and
// the game's fisheye barrel. One per render data, made at its frame size.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "graphics/types.hpp"
#include "renderer/bloom/bloom_blur.hpp"
#include "renderer/statistics.hpp"
#include "scene/camera.hpp"

namespace tesmo {

class ResourceManager;
class TextureCache;
class UniformBufferCache;
struct QualitySettings;
struct RendererResources;

struct LumBuffer {
  std::shared_ptr<GpuFrameBuffer> framebuffer;  // colour 0: "LuminanceTexture", R32F
  std::size_t size = 0;
  const std::shared_ptr<GpuTexture>& texture() const;
};

Result<std::shared_ptr<GpuFrameBuffer>, FrameworkError> create_luminance_frame_buffer(GraphicsServer& server, std::size_t size);
Result<LumBuffer, FrameworkError> create_luminance_texture(GraphicsServer& server, std::size_t size);

struct AdaptationChain {
  LumBuffer lum_buffer_a, lum_buffer_b;
  bool swap = false;  // false: the next result goes into a
};
Result<AdaptationChain, FrameworkError> create_adaptation_textures(GraphicsServer& server);

struct HdrRenderContext {
  IRect viewport;
  GraphicsServer& server;
  std::shared_ptr<GpuTexture> hdr_scene_frame;
  GpuFrameBuffer& ldr_dest_framebuf;
  const std::optional<ColorGradingLut>& color_grading_lut;
  bool color_grading_enabled = false;
  Exposure exposure;
  float adaptation_speed = 0.0f;
  const QualitySettings& quality_settings;
  TextureCache& texture_cache;
  const ResourceManager& resource_manager;
  UniformBufferCache& uniform_buffer_cache;
  const RendererResources& renderer_resources;
  // False for render data that no frame ever exposes automatically (a reflection probe's, whose
  // faces are exposed by hand): with a manual exposure nothing then reads the measured and
  // adapted luminance, in this frame or a later one, and neither the measure nor the adaptation
  // is drawn. A camera's exposure may turn automatic, and its adaptation goes on under a manual
  // one.
  bool adaptation_read_later = true;
};

// Whether the tone map is drawn in two, without bloom reads where they can only read zeros: with
// bloom, a viewport of the bloom's size, a barrel the reach's bounds hold for, and a stencil.
bool splits_tone_map_by_bloom(bool use_bloom, IRect viewport, std::size_t bloom_width, std::size_t bloom_height,
                              float barrel, const GpuFrameBuffer& target);

class HdrRenderer {
 public:
  static Result<HdrRenderer, FrameworkError> create(GraphicsServer& server, std::size_t width, std::size_t height);

  // A zero-sized viewport or frame draws nothing (logged once): it has no full-screen matrix.
  Result<RenderPassStatistics, FrameworkError> render(const HdrRenderContext& context);

  const LumBuffer& frame_luminance() const { return frame_luminance_; }
  const std::array<LumBuffer, 6>& downscale_chain() const { return downscale_chain_; }
  const AdaptationChain& adaptation_chain() const { return adaptation_chain_; }
  const BloomBlur& bloom() const { return bloom_; }
  const std::shared_ptr<GpuTexture>& stub_lut() const { return stub_lut_; }

 private:
  HdrRenderer() = default;
  // The tone map into the LDR target, with `bloom_image` added: in two where
  // splits_tone_map_by_bloom holds.
  Result<void, FrameworkError> tone_map(const HdrRenderContext& context, const LumBuffer& written,
                                        const std::shared_ptr<GpuTexture>& bloom_image,
                                        RenderPassStatistics& statistics);

  LumBuffer frame_luminance_;
  std::array<LumBuffer, 6> downscale_chain_;  // 32, 16, 8, 4, 2, 1
  AdaptationChain adaptation_chain_;
  std::shared_ptr<GpuTexture> stub_lut_;  // "StubHdrLut"
  BloomBlur bloom_;
};

// The barrel strength of the tone map from RAVONTA_FISHEYE, read on the first call and kept for
// the process: unset or unparsable text gives 0.
float fisheye_strength_from_env();
// The parse alone: the decimal float grammar with nothing around it, else 0.
float parse_fisheye_strength(const char* text);

}  // namespace tesmo

#include "renderer/frame_renderer.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/fatal.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "graphics/log.hpp"
#include "material/shader/shader.hpp"
#include "renderer/bundle/bundle_drawing.hpp"
#include "renderer/frame_matrix.hpp"
#include "renderer/fxaa.hpp"
#include "scene/scene_record.hpp"
#include "texture/texture_data.hpp"

namespace tesmo {

namespace {

std::string handle_text(std::uint32_t index, std::uint32_t generation) {
  return fmt::format("{}:{}", index, generation);
}

float seconds_since(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now) {
  return std::chrono::duration<float>(now - start).count();
}

std::string address_text(const void* p) { return fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(p)); }

Rgba8 to_rgba8(const Color& c) { return {c.r, c.g, c.b, c.a}; }

// What a render target holds right now.
enum class TargetState { Loading, Invalid, OtherKind, Rectangle, Cube };
struct TargetInfo {
  TargetState state = TargetState::Invalid;
  std::uint32_t width = 0, height = 0;
};

TargetInfo inspect_target(const TextureResource& texture) {
  auto ref = texture.data_ref();
  const ResourceState& state = ref.header().state;
  if (state.is_pending() || state.is_unloaded()) return {TargetState::Loading};
  const ResourceData* data = state.data();
  if (!data || data->type_uuid() != Texture::TYPE_UUID) return {};
  const TextureKind& kind = static_cast<const Texture*>(data)->kind;
  if (const auto* r = kind.get_if<TextureKind::Rectangle>()) return {TargetState::Rectangle, r->width, r->height};
  if (const auto* c = kind.get_if<TextureKind::Cube>()) return {TargetState::Cube, c->size, c->size};
  return {TargetState::OtherKind};
}

// The settings' SSAO radius as the distance the occlusion pass samples within.
float settings_ssao_radius(const QualitySettings& settings) { return std::abs(settings.ssao_radius); }

bool is_finished_load(const ResourceEvent& event) {
  return event.kind == ResourceEvent::Kind::Loaded || event.kind == ResourceEvent::Kind::Reloaded;
}

}  // namespace

std::size_t SceneHandleHash::operator()(const Handle<Scene>& h) const {
  return static_cast<std::size_t>(fx_mix(fx_mix(0, h.index), h.generation));
}

Renderer::Renderer(SharedGraphicsServer server, Receiver<ResourceEvent> textures, Receiver<ResourceEvent> shaders,
                   UniformMemoryAllocator memory, DeferredLightRenderer lights, RendererResources resources,
                   DebugRenderer debug, DebugRenderer screen_debug, UiRenderer ui)
    : server_(std::move(server)),
      texture_event_receiver_(std::move(textures)),
      shader_event_receiver_(std::move(shaders)),
      renderer_resources_(std::move(resources)),
      uniform_memory_allocator_(std::move(memory)),
      uniform_buffer_cache_(server_),
      deferred_light_renderer_(std::move(lights)),
      debug_renderer_(std::move(debug)),
      screen_space_debug_renderer_(std::move(screen_debug)),
      ui_renderer_(std::move(ui)) {}

Result<std::unique_ptr<Renderer>, FrameworkError> Renderer::create(SharedGraphicsServer server, std::uint32_t width,
                                                                   std::uint32_t height,
                                                                   const ResourceManager& resource_manager) {
  Receiver<ResourceEvent> textures = resource_manager.subscribe();
  Receiver<ResourceEvent> shaders = resource_manager.subscribe();

  const ServerCapabilities capabilities = server->capabilities();
  Log::info("Graphics Server Capabilities\n" + capabilities.debug_string());
  UniformMemoryAllocator memory(capabilities);

  auto lights = TESMO_TRY(DeferredLightRenderer::create(*server));
  auto resources = TESMO_TRY(RendererResources::create(*server));
  auto ui = TESMO_TRY(UiRenderer::create(*server));
  auto debug = TESMO_TRY(DebugRenderer::create(*server));
  auto screen_debug = TESMO_TRY(DebugRenderer::create(*server));

  std::unique_ptr<Renderer> renderer(new Renderer(server, std::move(textures), std::move(shaders), std::move(memory),
                                                  std::move(lights), std::move(resources), std::move(debug),
                                                  std::move(screen_debug), std::move(ui)));
  renderer->backbuffer_ = server->back_buffer();
  renderer->frame_start_time_ = std::chrono::steady_clock::now();
  renderer->last_fps_commit_time_ = std::chrono::steady_clock::now();
  renderer->frame_size_ = {width, height};
  return renderer;
}

Rgba8 Renderer::back_buffer_clear_color() const { return to_rgba8(backbuffer_clear_color); }

void Renderer::update(const ResourceManager& resource_manager, float dt) {
  std::size_t uploads = 0;
  while (uploads < MAX_TEXTURE_UPLOADS_PER_UPDATE) {
    auto event = texture_event_receiver_.try_recv();
    if (event.is_err()) break;
    if (!is_finished_load(event.value())) continue;
    const UntypedResource& resource = event.value().resource;
    if (resource.type_uuid() != std::optional<Uuid>(Texture::TYPE_UUID)) continue;
    auto uploaded = texture_cache_.upload(*server_, resource_manager, TextureResource(resource));
    if (uploaded.is_err()) {
      Log::err("Failed to upload texture to GPU. Reason: " + uploaded.error().message());
      continue;
    }
    ++uploads;
  }
  texture_cache_.update(dt);

  while (true) {
    auto event = shader_event_receiver_.try_recv();
    if (event.is_err()) break;
    if (!is_finished_load(event.value())) continue;
    const UntypedResource& resource = event.value().resource;
    if (resource.type_uuid() != std::optional<Uuid>(Shader::TYPE_UUID)) continue;
    const ShaderResource shader(resource);
    shader_cache_.remove(shader);
    shader_cache_.get(*server_, shader);
  }
  shader_cache_.update(dt);
  geometry_cache_.update(dt);
}

void Renderer::set_frame_size(std::uint32_t width, std::uint32_t height) {
  frame_size_ = {std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1)};
  server_->set_frame_size(frame_size_.first, frame_size_.second);
}

Result<void, FrameworkError> Renderer::set_quality_settings(const QualitySettings& settings) {
  quality_settings_ = settings;
  const float radius = settings_ssao_radius(settings);
  for (auto& [handle, data] : scene_data_map_) {
    data.scene_data.ssao_renderer().set_radius(radius);
    for (auto& [observer, container] : data.observer_data) container.ssao_renderer().set_radius(radius);
  }
  DeferredLightRenderer& lights = deferred_light_renderer_;
  auto remake = [&]<class ShadowRenderer>(ShadowRenderer& renderer, std::size_t size,
                                          ShadowMapPrecision precision) -> Result<void, FrameworkError> {
    if (renderer.size == size && renderer.precision == precision) return {};
    auto made = TESMO_TRY(ShadowRenderer::create(*server_, size, precision));
    renderer = std::move(made);
    return {};
  };
  TESMO_TRY_VOID(remake(lights.spot_shadow_renderer, settings.spot_shadow_map_size, settings.spot_shadow_map_precision));
  TESMO_TRY_VOID(
      remake(lights.point_shadow_renderer, settings.point_shadow_map_size, settings.point_shadow_map_precision));
  TESMO_TRY_VOID(remake(lights.csm_renderer, settings.csm_settings.size, settings.csm_settings.precision));
  return {};
}

void Renderer::add_render_pass(std::shared_ptr<UserRenderPass> pass) { user_render_passes_.push_back(std::move(pass)); }

void Renderer::remove_render_pass(const std::shared_ptr<UserRenderPass>& pass) {
  auto it = std::find(user_render_passes_.begin(), user_render_passes_.end(), pass);
  if (it != user_render_passes_.end()) user_render_passes_.erase(it);
}

const SceneRenderData* Renderer::scene_render_data(Handle<Scene> handle) const {
  auto it = scene_data_map_.find(handle);
  return it == scene_data_map_.end() ? nullptr : &it->second;
}

UiFrameContext Renderer::ui_frame_context() {
  return UiFrameContext{*server_,         *backbuffer_,        frame_size_.first,     frame_size_.second,
                        renderer_resources_, texture_cache_,   uniform_buffer_cache_, shader_cache_,
                        uniform_memory_allocator_, ui_renderer_};
}

Result<void, FrameworkError> Renderer::render_ui(const UiRenderInfo& info) {
  return ui_frame_buffers_.render_ui(ui_frame_context(), info, statistics_.geometry);
}

Result<void, FrameworkError> Renderer::render_frame(std::span<const SceneEntry> scenes,
                                                    const ResourceManager& resource_manager, float elapsed_time,
                                                    ui::UiContainer* interfaces) {
  std::vector<Handle<Scene>> live;
  live.reserve(scenes.size());
  for (const SceneEntry& entry : scenes) live.push_back(entry.handle);
  // An enabled scene without a render target copies its picture over the whole window, so a
  // clear of the window's colour would only be written over (on a software rasteriser a full
  // clear of the window costs about as much as a small pass).
  const bool window_covered = std::any_of(scenes.begin(), scenes.end(), [](const SceneEntry& entry) {
    return *entry.scene->enabled && !entry.scene->rendering_options->render_target;
  });
  if (begin_frame(live, !window_covered)) {
    const float dt = adaptation_time_step();
    for (const SceneEntry& entry : scenes) {
      if (!*entry.scene->enabled) continue;
      TESMO_TRY_VOID(render_scene(entry.handle, *entry.scene, elapsed_time, dt, resource_manager));
    }
    server_->set_polygon_fill_mode(PolygonFace::FrontAndBack, PolygonFillMode::Fill);
    if (interfaces) {
      TESMO_TRY_VOID(ui_frame_buffers_.render_user_interfaces(ui_frame_context(), *interfaces, resource_manager,
                                                              statistics_.geometry));
    }
  }
  TESMO_TRY_VOID(render_screen_debug());
  return end_frame();
}

bool Renderer::begin_frame(std::span<const Handle<Scene>> live_scenes, bool clear_window) {
  const auto [width, height] = frame_size_;
  const auto now = std::chrono::steady_clock::now();
  if (width == 0 || height == 0) {
    frame_start_time_ = now;
    return false;
  }
  uniform_buffer_cache_.reset_for_frame();
  uniform_memory_allocator_.clear();
  dynamic_surface_cache_.clear_all();
  for (auto it = scene_data_map_.begin(); it != scene_data_map_.end();) {
    if (std::find(live_scenes.begin(), live_scenes.end(), it->first) == live_scenes.end()) {
      visibility_cache_.remove_scene(it->first);
      it = scene_data_map_.erase(it);
    } else {
      ++it;
    }
  }
  server_->reset_pipeline_statistics();
  frame_start_time_ = now;
  statistics_.lighting = {};
  statistics_.geometry = {};
  window_depth_stencil_cleared_ = clear_window;
  if (clear_window)
    backbuffer_->clear(window_rect(), to_rgba8(backbuffer_clear_color), 1.0f, 0);
  return true;
}

Result<void, FrameworkError> Renderer::render_screen_debug() {
  const auto [width, height] = frame_size_;
  if (width == 0 || height == 0) return {};
  const IRect window = window_rect();
  // The lines are depth-tested against the window's depth; the interfaces clear the stencil
  // they clip with themselves.
  if (!window_depth_stencil_cleared_ && !screen_space_debug_renderer_.line_indices().empty()) {
    backbuffer_->clear(window, std::nullopt, 1.0f, 0);
    window_depth_stencil_cleared_ = true;
  }
  TESMO_TRY_VOID(screen_space_debug_renderer_.render(*server_, uniform_buffer_cache_, window, *backbuffer_,
                                                     screen_space_projection(width, height), renderer_resources_));
  return {};
}

Result<void, FrameworkError> Renderer::end_frame() {
  const auto now = std::chrono::steady_clock::now();
  statistics_.texture_cache_size = texture_cache_.entries().alive_count();
  statistics_.geometry_cache_size = geometry_cache_.entries().alive_count();
  statistics_.shader_cache_size = shader_cache_.entries().alive_count();
  statistics_.uniform_buffers_count = uniform_buffer_cache_.buffer_count();
  statistics_.pure_frame_time = seconds_since(frame_start_time_, now);
  statistics_.frame_counter += 1;
  if (seconds_since(last_fps_commit_time_, now) >= 1.0f) {
    statistics_.frames_per_second = statistics_.frame_counter;
    statistics_.frame_counter = 0;
    last_fps_commit_time_ = now;
  }
  TESMO_TRY_VOID(server_->swap_buffers());
  statistics_.frame_time = seconds_since(frame_start_time_, std::chrono::steady_clock::now());
  statistics_.pipeline = server_->pipeline_statistics();
  return {};
}

Result<const RenderDataContainer*, FrameworkError> Renderer::render_scene(Handle<Scene> handle, Scene& scene,
                                                                          float elapsed_time, float dt,
                                                                          const ResourceManager& resource_manager) {
  ++scene_renders_;
  auto scope = server_->begin_scope("Scene " + address_text(&scene));
  const std::optional<TextureResource>& render_target = scene.rendering_options->render_target;

  Vector2 frame(static_cast<float>(frame_size_.first), static_cast<float>(frame_size_.second));
  if (render_target) {
    const TargetInfo target = inspect_target(*render_target);
    if (target.state == TargetState::Loading || target.state == TargetState::Invalid) {
      // A target not (yet) loaded is no error of the frame: the scene waits for it.
      Log::err_once(fx_mix(fx_mix(0x7363656e65000000ull, handle.index), handle.generation),
                    fmt::format("The render target of scene {} is not a loaded texture; the scene is not rendered "
                                "until it is.",
                                handle_text(handle.index, handle.generation)));
      return static_cast<const RenderDataContainer*>(nullptr);
    }
    if (target.state != TargetState::Rectangle) fatal("only rectangle textures can be used as render target!");
    frame = Vector2(static_cast<float>(target.width), static_cast<float>(target.height));
  }
  if (frame.x == 0.0f) frame.x = 1.0f;
  if (frame.y == 0.0f) frame.y = 1.0f;

  auto found = scene_data_map_.find(handle);
  if (found != scene_data_map_.end()) {
    TESMO_TRY_VOID(
        RenderDataContainer::recreate_if_resized(handle, *server_, found->second.scene_data, frame.x, frame.y, false));
  } else {
    auto made = TESMO_TRY(
        RenderDataContainer::create(*server_, frame.x, frame.y, false, settings_ssao_radius(quality_settings_)));
    found = scene_data_map_.emplace(handle, SceneRenderData{std::move(made), {}}).first;
    Log::info(fmt::format("A new associated scene rendering data was created for scene {}!",
                          handle_text(handle.index, handle.generation)));
  }

  const PipelineStatistics pipeline_before = server_->pipeline_statistics();
  {
    RenderDataContainer& scene_data = found->second.scene_data;
    scene_data.statistics = {};
    if (render_target) {
      TESMO_TRY_VOID(texture_cache_.register_texture(*server_, *render_target, scene_data.ldr_frame_texture()));
    }
    auto& observers = found->second.observer_data;
    for (auto it = observers.begin(); it != observers.end();) {
      if (!scene.graph.is_valid_handle(it->first)) it = observers.erase(it);
      else ++it;
    }
  }

  const ObserversCollection collection = ObserversCollection::from_scene(scene.graph, frame);
  for (const Observer& observer : collection.reflection_probes) {
    auto group = server_->begin_scope("Reflection Probe " + address_text(&observer));
    TESMO_TRY_VOID(render_observer(observer, handle, scene, elapsed_time, dt, resource_manager, false));
  }
  const bool probe_rendered = !collection.reflection_probes.empty();
  for (const Observer& observer : collection.cameras) {
    auto group = server_->begin_scope("Camera " + address_text(&observer));
    TESMO_TRY_VOID(render_observer(observer, handle, scene, elapsed_time, dt, resource_manager, probe_rendered));
  }
  visibility_cache_.update(handle, scene.graph);

  RenderDataContainer& scene_data = scene_data_map_.find(handle)->second.scene_data;
  if (!render_target) {
    const IRect viewport = window_rect();
    const std::shared_ptr<GpuTexture>& picture = scene_data.ldr_frame_texture();
    if (reads_texel_centres(viewport, *picture)) {
      scene_data.ldr_frame_buffer()->blit_to(*backbuffer_, 0, 0, viewport.w, viewport.h, 0, 0, viewport.w, viewport.h,
                                             true, false, false);
    } else {
      auto blitted = TESMO_TRY(blit_to_ldr_frame(uniform_buffer_cache_, *backbuffer_, picture,
                                                 renderer_resources_.shaders.blit, viewport, renderer_resources_));
      scene_data.statistics.geometry += {1, blitted.triangles};
    }
  }
  statistics_.lighting += scene_data.statistics.lighting;
  statistics_.geometry += scene_data.statistics.geometry;
  scene_data.statistics.pipeline = server_->pipeline_statistics() - pipeline_before;
  return &scene_data;
}

Result<void, FrameworkError> Renderer::run_user_passes(bool hdr, UserRenderPassContext& context,
                                                       RenderPassStatistics& statistics) {
  for (const std::shared_ptr<UserRenderPass>& pass : user_render_passes_) {
    auto group = server_->begin_scope(std::string(hdr ? "UserRenderPass::on_hdr_render " : "UserRenderPass::on_ldr_render ") +
                                      pass->debug_text());
    auto result = TESMO_TRY(hdr ? pass->on_hdr_render(context) : pass->on_ldr_render(context));
    statistics += result;
  }
  return {};
}

const ProgramSet* Renderer::fxaa_over_copy() {
  if (!fxaa_over_copy_tried_) {
    fxaa_over_copy_tried_ = true;
    auto made = make_fxaa_over_copy_program(*server_);
    if (made.is_ok()) fxaa_over_copy_ = std::move(made).value();
    else Log::warn("FXAA draws into a target of its own: " + made.error().message());
  }
  return fxaa_over_copy_ ? &*fxaa_over_copy_ : nullptr;
}

// One observer's frame, pass by pass: what each writes and how it leaves out work. Around it,
// Renderer::render clears the window only when no scene covers it, and render_scene draws a
// scene's reflection probes (each face an observer) before its cameras and copies its picture
// onto the window (a plain copy where it reads texel centres).
//
//  pass                      writes                      how it skips work
//  ------------------------  --------------------------  ----------------------------------------------------------
//  G-buffer fill             G-buffer: 5 colours and a   deferred bundles nearest first, so hidden fragments fail
//   (GBuffer::fill)          depth-stencil, cleared      the early depth test; with occlusion culling the instances
//                                                        the tile test found hidden from the observer's cell are
//                                                        left out
//  occlusion test            its tile words, read back   with occlusion culling only; one read-back in flight
//  decals                    the G-buffer's decal        a decal whose cube lies outside the clip volume
//                            targets
//  shadow maps ahead         cascades, spot maps         only the first shadowed directional light's cascades and,
//   (lighting/light_passes)                              without light queries, each spot map's first light: drawn
//                                                        before the G-buffer is read
//  SSAO, box blur            half-size occlusion, its    with SSAO only; no clear, as every pixel is written
//                            blur
//  depth copy and clear      HDR frame: the G-buffer's   once, right before the first draw into the HDR frame
//                            depth, colour, stencil 0
//  sky box                   HDR colour                  depth test "less or equal": not where a surface is nearer
//  convolutions              specular and irradiance     only when due (new render data, or a probe drawn this
//                            cubes                       frame)
//  ambient and image light   HDR colour                  its quad on the far plane (make_orthographic_at_depth)
//                                                        with the depth test "greater": no pixel without a surface
//  per light: marking        HDR stencil marks           scissored to the light's screen bounds
//                                                        (lighting/screen_bounds); a point light's to the scene
//                                                        boxes in its ball, in pieces of 64-pixel tiles where that
//                                                        leaves out enough
//  per light: query          an occlusion query          with light queries only, over the marks
//  per light: shadow map     the light's map             visible shadowed lights only, and not again when drawn
//                                                        ahead
//  per light: light pass     HDR colour; the marks       point and spot lights: the stencil marks, scissored to
//                            zeroed                      where marks may be (StencilMarks); a directional light: a
//                                                        near and a far quad placed at depths around the first
//                                                        split
//  per light: scattering     HDR colour                  the volume's own stencil marks, scissored to its bounds
//  forward bundles           HDR frame                   their depth test against the G-buffer's depth
//  user HDR passes           HDR frame
//  luminance, adaptation     64 x 64 down to 1 x 1       only where auto exposure or a later frame reads them
//                            targets
//  bloom: marks, bright      block marks, bright         blocks of BLOOM_BLOCK_SIZE pixels a side: a block's quad
//   pass, blur               picture, HBlur, VBlur       without a mark near is put beyond the clip volume, and
//   (bloom/bloom_blur)                                   once the tone map has read the bloom the blocks written
//                                                        are zeroed, so no target is cleared whole
//  tone map                  LDR temporary 0             with bloom and a stencil, in two: BloomReach and
//   (hdr/hdr_renderer)                                   BloomMarks set TONE_MAP_BLOOM_BIT on the blocks whose
//                                                        reads may meet the bloom, and the others draw without
//                                                        bloom reads
//  FXAA over the copy        LDR frame; FXAA edge depth  where the picture is read at texel centres: the copy marks
//                                                        the edges in depth (0 on an edge, 1 elsewhere) and the
//                                                        full pass, its quad placed at 0.5 with the test "greater",
//                                                        runs on the edges alone
//  or FXAA, then a blit      LDR temporary 1, LDR frame  FXAA off: the blit alone
//  debug lines               LDR frame
//  user LDR passes           LDR frame
Result<void, FrameworkError> Renderer::render_observer(const Observer& observer, Handle<Scene> scene_handle,
                                                       Scene& scene, float elapsed_time, float dt,
                                                       const ResourceManager& resource_manager, bool probe_rendered) {
  auto scene_it = scene_data_map_.find(scene_handle);
  if (scene_it == scene_data_map_.end())
    return Err{FrameworkError::custom(fmt::format("No associated render data for {} scene!",
                                                  handle_text(scene_handle.index, scene_handle.generation)))};
  SceneRenderData& scene_render_data = scene_it->second;

  RenderDataContainer* container = &scene_render_data.scene_data;
  if (observer.render_target) {
    const TargetInfo target = inspect_target(*observer.render_target);
    if (target.state == TargetState::Loading) {
      // A target still loading is no error of the frame: the observer waits for it.
      Log::err_once(fx_mix(fx_mix(0x7461726765740000ull, observer.handle.index), observer.handle.generation),
                    fmt::format("The render target of observer {} is still loading; it is not rendered until it "
                                "has loaded.",
                                handle_text(observer.handle.index, observer.handle.generation)));
      return {};
    }
    if (target.state == TargetState::Invalid || target.state == TargetState::OtherKind)
      return Err{FrameworkError::custom("Render target must be a valid rectangle or cube texture!")};
    const bool is_cube = target.state == TargetState::Cube;
    const float w = static_cast<float>(target.width), h = static_cast<float>(target.height);
    auto found = scene_render_data.observer_data.find(observer.handle);
    if (found != scene_render_data.observer_data.end()) {
      TESMO_TRY_VOID(RenderDataContainer::recreate_if_resized(scene_handle, *server_, found->second, w, h, is_cube));
    } else {
      auto made =
          TESMO_TRY(RenderDataContainer::create(*server_, w, h, is_cube, settings_ssao_radius(quality_settings_)));
      found = scene_render_data.observer_data.emplace(observer.handle, std::move(made)).first;
      Log::info(fmt::format("A new associated scene rendering data was created for observer {}!",
                            handle_text(observer.handle.index, observer.handle.generation)));
    }
    container = &found->second;
    if (observer.reflection_probe_data) {
      container->ldr_frame_buffer()->set_cubemap_face(0, observer.reflection_probe_data->cube_map_face, 0);
      container->fxaa_frame_buffer()->set_cubemap_face(0, observer.reflection_probe_data->cube_map_face, 0);
    }
    TESMO_TRY_VOID(texture_cache_.register_texture(*server_, *observer.render_target, container->ldr_frame_texture()));
  }
  container->need_recalculate_convolution |= probe_rendered;
  SceneStatistics& statistics = container->statistics;

  VisibilityCache& visibility = visibility_cache_.get_or_insert(scene_handle, scene.graph, observer.handle);

  RenderDataBundleStorage storage =
      RenderDataBundleStorage::collect(scene.graph, observer.render_mask, elapsed_time, observer.observer_info,
                                       ImmutableString("GBuffer"), true, dynamic_surface_cache_);
  if (observer.reflection_probe_data) storage.environment_map.reset();

  const SceneRenderingOptions& options = *scene.rendering_options;
  server_->set_polygon_fill_mode(PolygonFace::FrontAndBack, options.polygon_rasterization_mode);
  GBuffer& gbuffer = container->gbuffer();
  auto filled = gbuffer.fill(GBufferRenderContext{
      .server = *server_,
      .observer = observer.observer_info,
      .geometry_cache = geometry_cache_,
      .bundle_storage = storage,
      .texture_cache = texture_cache_,
      .shader_cache = shader_cache_,
      .renderer_resources = renderer_resources_,
      .quality_settings = quality_settings_,
      .graph = scene.graph,
      .uniform_buffer_cache = uniform_buffer_cache_,
      .uniform_memory_allocator = uniform_memory_allocator_,
      .resource_manager = resource_manager,
  });
  server_->set_polygon_fill_mode(PolygonFace::FrontAndBack, PolygonFillMode::Fill);
  if (filled.is_err()) return Err{filled.error()};
  statistics.geometry += filled.value();

  GpuFrameBuffer& hdr_frame_buffer = *container->hdr_frame_buffer();
  // Done by the lighting right before its first draw into the HDR frame buffer, after it has handed
  // over the draws that need neither (see DeferredLightingContext::prepare_frame_buffer).
  auto copy_depth_and_clear = [&] {
    gbuffer.frame_buffer()->blit_to(hdr_frame_buffer, 0, 0, gbuffer.width(), gbuffer.height(), 0, 0,
                                    gbuffer.width(), gbuffer.height(), false, true, true);
    hdr_frame_buffer.clear(observer.viewport, to_rgba8(options.clear_color.value_or(backbuffer_clear_color)),
                           std::nullopt, 0);
  };

  const bool probe = observer.reflection_probe_data.has_value();
  std::optional<TextureResource> sky_box_cube_map;
  if (const std::optional<SkyBox>& sky_box = *scene.sky_box; sky_box) sky_box_cube_map = sky_box->cubemap;
  DeferredLightingContext lighting{
      .server = *server_,
      .graph = scene.graph,
      .environment_lighting_brightness = options.environment_lighting_brightness,
      .sky_box_cube_map = std::move(sky_box_cube_map),
      .observer = LightingObserver{observer.observer_info, observer.projection, observer.render_mask,
                                   observer.environment_map},
      .gbuffer = LightingGBuffer{*gbuffer.frame_buffer(), static_cast<std::uint32_t>(std::max(gbuffer.width(), 0)),
                                 static_cast<std::uint32_t>(std::max(gbuffer.height(), 0))},
      .bundle_storage = storage,
      .settings = lighting_settings(quality_settings_),
      .texture_cache = texture_cache_,
      .geometry_cache = geometry_cache_,
      .shader_cache = shader_cache_,
      .uniform_memory_allocator = uniform_memory_allocator_,
      .dynamic_surface_cache = dynamic_surface_cache_,
      .uniform_buffer_cache = uniform_buffer_cache_,
      .resource_manager = resource_manager,
      .renderer_resources = renderer_resources_,
      .frame_buffer = hdr_frame_buffer,
      .visibility_cache = visibility,
      .ssao_renderer = container->ssao_renderer(),
      .environment_specular_convolution = container->environment_specular_convolution(),
      .environment_irradiance_convolution = container->environment_irradiance_convolution(),
      .need_recalculate_convolution = container->need_recalculate_convolution,
      .elapsed_time = elapsed_time,
      .ambient_color = probe ? observer.reflection_probe_data->ambient_lighting_color : options.ambient_lighting_color,
      .environment_lighting_source =
          probe ? observer.reflection_probe_data->environment_lighting_source : options.environment_lighting_source,
      .scene_render = scene_renders_,
      .prepare_frame_buffer = copy_depth_and_clear,
  };
  auto lit = TESMO_TRY(deferred_light_renderer_.render(lighting));
  statistics.geometry += lit.statistics;
  statistics.lighting += lit.lighting;

  {
    auto group = server_->begin_scope("ForwardRendering");
    const Vector3 light_position(0.0f);
    const BundleRenderContext forward{
        .texture_cache = texture_cache_,
        .render_pass_name = ImmutableString("Forward"),
        .frame_buffer = hdr_frame_buffer,
        .uniform_memory_allocator = uniform_memory_allocator_,
        .texture_cache_argument = resource_manager,
        .light_position = light_position,
        .fallback_resources = renderer_resources_,
        .viewport = observer.viewport,
        .scene_depth = gbuffer.depth(),
        .ambient_light = options.ambient_lighting_color,
        .use_pom = quality_settings_.use_parallax_mapping,
    };
    auto forward_only = [](const RenderDataBundle& bundle) { return bundle.render_path == RenderPath::Forward; };
    auto drawn =
        TESMO_TRY(storage.draw_bundles(*server_, geometry_cache_, shader_cache_, forward, forward_only, std::nullopt));
    statistics.geometry += drawn;
  }

  auto user_context = [&](GpuFrameBuffer& target) {
    return UserRenderPassContext{
        .elapsed_time = elapsed_time,
        .server = *server_,
        .texture_cache = texture_cache_,
        .geometry_cache = geometry_cache_,
        .shader_cache = shader_cache_,
        .bundle_storage = storage,
        .quality_settings = quality_settings_,
        .frame_buffer = target,
        .scene = scene,
        .observer = observer,
        .scene_handle = scene_handle,
        .renderer_resources = renderer_resources_,
        .depth_texture = gbuffer.depth(),
        .normal_texture = gbuffer.normal_texture(),
        .ambient_texture = gbuffer.ambient_texture(),
        .uniform_buffer_cache = uniform_buffer_cache_,
        .uniform_memory_allocator = uniform_memory_allocator_,
        .dynamic_surface_cache = dynamic_surface_cache_,
        .resource_manager = resource_manager,
    };
  };
  {
    UserRenderPassContext context = user_context(hdr_frame_buffer);
    TESMO_TRY_VOID(run_user_passes(true, context, statistics.geometry));
  }

  GpuFrameBuffer& first_temp = *container->ldr_temp_frame_buffer(0);
  auto toned = TESMO_TRY(container->hdr_renderer().render(HdrRenderContext{
      .viewport = observer.viewport,
      .server = *server_,
      .hdr_scene_frame = container->hdr_frame_texture(),
      .ldr_dest_framebuf = first_temp,
      .color_grading_lut = observer.color_grading_lut,
      .color_grading_enabled = observer.color_grading_enabled,
      .exposure = observer.exposure,
      .adaptation_speed = observer.hdr_adaptation_speed * dt,
      .quality_settings = quality_settings_,
      .texture_cache = texture_cache_,
      .resource_manager = resource_manager,
      .uniform_buffer_cache = uniform_buffer_cache_,
      .renderer_resources = renderer_resources_,
      // A probe face is always exposed by hand.
      .adaptation_read_later = !probe,
  }));
  statistics.geometry += toned;

  GpuFrameBuffer& ldr_frame_buffer = *container->ldr_frame_buffer();
  const std::shared_ptr<GpuTexture>& toned_picture = container->ldr_temp_texture(0);
  const ProgramSet* over_copy = quality_settings_.fxaa && quality_settings_.shortcuts.fxaa_over_copy &&
                                        reads_texel_centres(observer.viewport, *toned_picture)
                                    ? fxaa_over_copy()
                                    : nullptr;
  // Over the LDR frame, FXAA's first pass copies the tone-mapped picture texel for texel and marks
  // the pixels on edges, and its full pass then rewrites those alone: the pixels it would copy are
  // the ones already there, and neither a blit nor a second temporary picture is written.
  const std::shared_ptr<GpuTexture>* picture = &toned_picture;
  if (quality_settings_.fxaa && !over_copy) {
    auto smoothed =
        TESMO_TRY(FxaaRenderer::render(*server_, observer.viewport, toned_picture, *container->ldr_temp_frame_buffer(1),
                                       uniform_buffer_cache_, renderer_resources_));
    statistics.geometry += smoothed;
    picture = &container->ldr_temp_texture(1);
  }
  if (over_copy) {
    auto smoothed = TESMO_TRY(FxaaRenderer::render_over_copy(*server_, observer.viewport, toned_picture,
                                                             *container->fxaa_frame_buffer(), uniform_buffer_cache_,
                                                             renderer_resources_, *over_copy));
    statistics.geometry += smoothed;
  } else {
    auto blitted =
        TESMO_TRY(blit_to_ldr_frame(uniform_buffer_cache_, ldr_frame_buffer, *picture, renderer_resources_.shaders.blit,
                                    observer.viewport, renderer_resources_));
    statistics.geometry += {1, blitted.triangles};
  }

  debug_renderer_.set_lines(scene.drawing_context.lines());
  auto lines = TESMO_TRY(debug_renderer_.render(
      *server_, uniform_buffer_cache_, observer.viewport, ldr_frame_buffer,
      observer.observer_info.projection_matrix * observer.observer_info.view_matrix, renderer_resources_));
  statistics.geometry += lines;

  {
    UserRenderPassContext context = user_context(ldr_frame_buffer);
    TESMO_TRY_VOID(run_user_passes(false, context, statistics.geometry));
  }
  return {};
}

}  // namespace tesmo

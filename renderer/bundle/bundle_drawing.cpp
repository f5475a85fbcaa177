#include "renderer/bundle/bundle_drawing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/hash.hpp"
#include "core/log.hpp"
#include "graphics/server.hpp"
#include "renderer/cache/geometry_cache.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/renderer_resources.hpp"
#include "scene/mesh/surface_bounds.hpp"

namespace tesmo {

// A mesh bounds its skin by the bone slots the vertex stage reads.
static_assert(MAX_BONE_MATRICES == SKIN_BONE_SLOTS);

namespace {

inline constexpr std::size_t MAX_LIGHTS = 16;
// Filtering blends texels in fixed point on some drivers: an alpha this close above a cut-off may
// be sampled below it, so such textures keep their test.
inline constexpr float ALPHA_FILTER_MARGIN = 0.05f;

// The data of a locked resource when it is loaded and of the type asked for.
template <class T>
const T* usable_data(const ResourceDataRef<T>& locked) {
  return dynamic_cast<const T*>(locked.header().state.data());
}

// The once-only messages of a bundle are keyed by its surface data. The capacity warnings use a
// key of their own: the log keeps one text per key, and two alternating texts would both be
// written every frame.
uint64_t message_key(const RenderDataBundle& bundle) { return resource_identity_word(bundle.data.untyped()); }
uint64_t capacity_key(const RenderDataBundle& bundle, uint64_t which) { return fx_mix(message_key(bundle), which); }

// The samples of the pass's sampled fallbacks that read one texel wherever they are taken, as the
// group binds them: a fallback's dummy with the sampler a fallback binding takes, or the material's
// texture of a single texel (TextureCacheEntry::single_texel).
SampleConstants sample_constants(const RenderPassData& pass, const ProgramSet& set, const BindingGroup& group,
                                 const Material& material, const BundleBindingContext& context) {
  SampleConstants constants;
  for (std::size_t i = 0; i < pass.sampled_fallbacks.size(); ++i) {
    const SampledFallback& sampled = pass.sampled_fallbacks[i];
    const std::shared_ptr<GpuTexture>& dummy = fallback_dummy(context.resources, sampled.fallback);
    const auto unit = static_cast<std::uint32_t>(set.resources[sampled.resource].binding);
    for (const ResourceBinding& binding : group.bindings())
      if (binding.type == ResourceBinding::Type::Texture && binding.binding == unit) {
        std::optional<std::array<float, 4>> texel;
        if (binding.texture == dummy && binding.sampler == context.resources.linear_wrap_sampler)
          texel = fallback_texel(sampled.fallback);
        else
          texel = material_texture_single_texel(context.server, set, sampled.resource, material, context.texture_cache,
                                                context.resource_manager);
        if (texel) {
          constants.mask |= 1u << i;
          constants.texels[i] = *texel;
        }
        break;
      }
  }
  return constants;
}

void write_instance_block(const RenderDataBundle& bundle, const SurfaceInstanceData& instance,
                          const Matrix4& view_projection, UniformMemoryAllocator& memory, InstanceBlocks& out) {
  const std::size_t weight_count = std::min(instance.blend_shapes_weights.size(), MAX_BLEND_SHAPE_WEIGHTS);
  if (weight_count < instance.blend_shapes_weights.size())
    Log::err_once(capacity_key(bundle, 1),
                  fmt::format("An instance of surface {} has {} blend-shape weights; only the first {} are used.",
                              bundle.data.resource_uuid().to_string(), instance.blend_shapes_weights.size(),
                              MAX_BLEND_SHAPE_WEIGHTS));
  Vector4 weights[MAX_BLEND_SHAPE_WEIGHTS / 4] = {};
  for (std::size_t i = 0; i < weight_count; ++i) weights[i / 4][i % 4] = instance.blend_shapes_weights[i];

  UniformStagingBlock<1024> block;
  block.push_mat4(instance.world_transform);
  block.push_mat4(view_projection * instance.world_transform);
  block.push_int(static_cast<std::int32_t>(weight_count));
  block.push_bool(!instance.bone_matrices.empty());
  // The elements past the weights are written as the zeros the array is padded with.
  block.push_vec4_array(std::span<const Vector4>(weights, (weight_count + 3) / 4), MAX_BLEND_SHAPE_WEIGHTS / 4);
  out.instance_data = memory.allocate(block);
  out.finite = block.finite();

  out.bone_matrices.reset();
  if (instance.bone_matrices.empty()) return;
  if (instance.bone_matrices.size() > MAX_BONE_MATRICES)
    Log::err_once(capacity_key(bundle, 2),
                  fmt::format("An instance of surface {} has {} bone matrices; only the first {} are used.",
                              bundle.data.resource_uuid().to_string(), instance.bone_matrices.size(),
                              MAX_BONE_MATRICES));
  UniformStagingBlock<16320> bones;
  bones.push_mat4_array(instance.bone_matrices, MAX_BONE_MATRICES);
  out.bone_matrices = memory.allocate(bones);
  out.finite = out.finite && bones.finite();
}

bool is_rigid(const SurfaceInstanceData& instance) {
  return instance.bone_matrices.empty() && instance.blend_shapes_weights.empty();
}

// The bytes a run's matrices are bound as: the whole INSTANCES_BLOCK.
constexpr std::uint64_t INSTANCES_BLOCK_BYTES = MAX_DRAW_INSTANCES * INSTANCE_MATRICES_BYTES;

// Every instance's blocks, or for runs of rigid instances their matrices, in instance order.
class InstanceWriter {
 public:
  InstanceWriter(const RenderDataBundle& bundle, const Matrix4& view_projection, UniformMemoryAllocator& memory,
                 bool instanced, BundleUniformData& out)
      : bundle_(bundle),
        view_projection_(view_projection),
        memory_(memory),
        out_(out),
        instanced_(instanced && memory.page_size() >= INSTANCES_BLOCK_BYTES),
        // A block must be smaller than a page.
        chunk_(std::min<std::uint64_t>(MAX_DRAW_INSTANCES, (memory.page_size() - 1) / INSTANCE_MATRICES_BYTES)) {}

  void write(std::optional<InstanceFilter> filter) {
    const std::size_t n = bundle_.instances.size();
    out_.instance_blocks.resize(n);
    out_.drawing.assign(n, InstanceDrawing::Alone);
    for (std::size_t i = 0; i < n; ++i) {
      const SurfaceInstanceData& instance = bundle_.instances[i];
      if (filter && !(*filter)(instance)) {
        out_.drawing[i] = InstanceDrawing::Filtered;
        continue;
      }
      if (!instanced_ || !is_rigid(instance)) {
        end_run();
        write_alone(i);
        continue;
      }
      const Matrix4 world_view_projection = view_projection_ * instance.world_transform;
      if (!matrix_is_finite(instance.world_transform) || !matrix_is_finite(world_view_projection)) {
        // Not drawn, so it does not end the run.
        out_.instance_blocks[i].finite = false;
        continue;
      }
      if (count_ > 0 && (count_ == chunk_ || !(instance.element_range == bundle_.instances[first_].element_range)))
        end_run();
      if (count_ == 0) first_ = i;
      matrices_.push_mat4(instance.world_transform);
      matrices_.push_mat4(world_view_projection);
      out_.drawing[i] = InstanceDrawing::InRun;
      ++count_;
    }
    end_run();
  }

 private:
  void write_alone(std::size_t i) {
    out_.drawing[i] = InstanceDrawing::Alone;
    write_instance_block(bundle_, bundle_.instances[i], view_projection_, memory_, out_.instance_blocks[i]);
  }

  // One instance is drawn alone: the program of one draw needs no matrices' block.
  void end_run() {
    if (count_ == 1) write_alone(first_);
    if (count_ > 1) out_.runs.push_back({first_, count_, memory_.allocate(matrices_, INSTANCES_BLOCK_BYTES)});
    count_ = 0;
    matrices_.clear();
  }

  const RenderDataBundle& bundle_;
  const Matrix4& view_projection_;
  UniformMemoryAllocator& memory_;
  BundleUniformData& out_;
  const bool instanced_;
  const std::size_t chunk_;
  std::size_t first_ = 0, count_ = 0;  // the run being gathered
  UniformStagingBlock<INSTANCES_BLOCK_BYTES> matrices_;
};

// How a bundle's draws in the pass take part in a walk nearest first: their depth test where
// they keep the nearest fragment, none where they must keep their place, and Neutral where they
// draw nothing (their material or shader not usable, no such pass).
struct WalkClass {
  std::optional<CompareFunc> depth_test;
  bool neutral = false;
};

WalkClass walk_class(const RenderDataBundle& bundle, std::string_view pass_name) {
  auto locked_material = bundle.material.data_ref();
  const Material* material = usable_data(locked_material);
  if (!material) return {std::nullopt, true};
  auto locked_shader = material->shader.data_ref();
  const Shader* shader = usable_data(locked_shader);
  if (!shader) return {std::nullopt, true};
  for (const RenderPassDefinition& pass : shader->definition.passes)
    if (pass.name == pass_name) {
      if (!keeps_nearest_fragment(pass.draw_parameters)) return {};
      return {pass.draw_parameters.depth_test, false};
    }
  return {std::nullopt, true};
}

// The bundles the filter selects, in the order the walk draws them, each marked where its depth
// test is to be turned round (see BundleWalk::NearestFirst).
struct WalkStep {
  std::size_t bundle = 0;
  bool reversed = false;
};

std::vector<WalkStep> walk_order(const std::vector<RenderDataBundle>& bundles, BundleFilter filter, BundleWalk walk,
                                 std::string_view pass_name) {
  std::vector<WalkStep> order;
  order.reserve(bundles.size());
  for (std::size_t i = 0; i < bundles.size(); ++i)
    if (filter(bundles[i])) order.push_back({i, false});
  if (walk == BundleWalk::Stored) return order;
  std::vector<WalkClass> classes;
  classes.reserve(order.size());
  for (const WalkStep& step : order) classes.push_back(walk_class(bundles[step.bundle], pass_name));
  for (std::size_t begin = 0; begin < order.size();) {
    // A run: bundles that keep the nearest fragment, all with one depth test, and those that
    // draw nothing.
    std::optional<CompareFunc> test;
    std::size_t end = begin, drawing = 0;
    for (; end < order.size(); ++end) {
      const WalkClass& c = classes[end];
      if (c.neutral) continue;
      if (!c.depth_test || (test && *test != *c.depth_test)) break;
      test = c.depth_test;
      ++drawing;
    }
    if (drawing < 2) {
      begin = std::max(end, begin + 1);  // nothing to turn round: the bundles keep their places
      continue;
    }
    std::reverse(order.begin() + static_cast<std::ptrdiff_t>(begin), order.begin() + static_cast<std::ptrdiff_t>(end));
    for (std::size_t at = begin; at < end; ++at) order[at].reversed = true;
    begin = end;
  }
  return order;
}

// The depth test of a bundle walked backwards: less where its pass says less or equal, and less
// or equal where it says less. Of two bundles' fragments at exactly equal depth the one kept is
// then the one the storage's order keeps.
DrawParameters turned_round(DrawParameters parameters) {
  if (parameters.depth_test == CompareFunc::Less) parameters.depth_test = CompareFunc::LessOrEqual;
  else if (parameters.depth_test == CompareFunc::LessOrEqual) parameters.depth_test = CompareFunc::Less;
  return parameters;
}

}  // namespace

bool keeps_nearest_fragment(const DrawParameters& parameters) {
  const bool nearer = parameters.depth_test == CompareFunc::Less || parameters.depth_test == CompareFunc::LessOrEqual;
  return nearer && parameters.depth_write && !parameters.blend && !parameters.stencil_test;
}

PassBlocks write_light_blocks(const RenderDataBundleStorage& storage, const BundleRenderContext& context) {
  Vector4 color_radius[MAX_LIGHTS] = {};
  Vector2 parameters[MAX_LIGHTS] = {};
  Vector3 positions[MAX_LIGHTS] = {};
  Vector3 directions[MAX_LIGHTS] = {};
  // A light that is not all finite numbers lights nothing here; the lighting pass skips its
  // draws in the same way.
  std::size_t count = 0;
  for (std::size_t at = 0; at < storage.light_sources.size() && count < MAX_LIGHTS; ++at) {
    const LightSource& light = storage.light_sources[at];
    if (!light_is_finite(light)) continue;
    const std::size_t i = count++;
    float reach = std::numeric_limits<float>::infinity();
    Vector2 cosines(-1.0f, -1.0f);
    if (const auto* spot = std::get_if<SpotLightProperties>(&light.kind)) {
      reach = spot->distance;
      cosines = Vector2(std::cos(spot->hotspot_cone_angle / 2.0f), std::cos(spot->full_cone_angle() / 2.0f));
    } else if (const auto* point = std::get_if<PointLightProperties>(&light.kind)) {
      reach = point->radius;
    }
    color_radius[i] = Vector4(light.color.r / 255.0f, light.color.g / 255.0f, light.color.b / 255.0f, reach);
    parameters[i] = cosines;
    positions[i] = light.position;
    directions[i] = light.up_vector;
  }
  UniformMemoryAllocator& memory = context.uniform_memory_allocator;
  PassBlocks blocks;

  UniformStagingBlock<2048> lights;
  lights.push_int(static_cast<std::int32_t>(count));
  lights.push_vec4_array(color_radius, MAX_LIGHTS);
  lights.push_vec2_array(parameters, MAX_LIGHTS);
  lights.push_vec3_array(positions, MAX_LIGHTS);
  lights.push_vec3_array(directions, MAX_LIGHTS);
  blocks.lights = memory.allocate(lights);

  const ObserverInfo& observer = storage.observer_info;
  Vector3 up(0.0f), side(0.0f);
  if (glm::determinant(observer.view_matrix) != 0.0f) {
    const Matrix4 inverse = glm::inverse(observer.view_matrix);
    up = Vector3(inverse[1]);
    side = Vector3(inverse[0]);
  }
  UniformStagingBlock<512> camera;
  camera.push_mat4(observer.projection_matrix * observer.view_matrix);
  camera.push_vec3(observer.observer_position);
  camera.push_vec3(up);
  camera.push_vec3(side);
  camera.push_float(observer.z_near);
  camera.push_float(observer.z_far);
  camera.push_float(observer.z_far - observer.z_near);
  blocks.camera = memory.allocate(camera);
  blocks.finite = camera.finite();

  UniformStagingBlock<256> settings;
  settings.push_bool(context.use_pom);
  blocks.graphics_settings = memory.allocate(settings);
  return blocks;
}

std::optional<BundleUniformData> RenderDataBundle::write_instance_data(
    const Matrix4& view_projection, const BundleRenderContext& context, ShaderCache* shader_cache,
    std::optional<InstanceFilter> instance_filter) const {
  auto locked_material = material.data_ref();
  const Material* m = usable_data(locked_material);
  if (!m) return std::nullopt;
  auto locked_shader = m->shader.data_ref();
  const Shader* shader = usable_data(locked_shader);
  if (!shader) return std::nullopt;

  UniformMemoryAllocator& memory = context.uniform_memory_allocator;
  const std::vector<ShaderResourceDefinition>& resources = shader->definition.resources;
  const ProgramSet* names = shader_cache ? shader_cache->compiled(*shader) : nullptr;
  if (names && names->resource_info.size() != resources.size()) names = nullptr;
  BundleUniformData out;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const ShaderResourceDefinition& definition = resources[i];
    if (is_engine_resource_name(definition.name) || definition.is_texture()) continue;
    PropertyGroupBlock block;
    if (names && names_match(names->resource_info[i], definition))
      write_material_property_group(block, definition, names->resource_info[i], m->resource_bindings);
    else
      write_material_property_group(block, definition, m->resource_bindings);
    if (block.empty()) continue;
    out.finite = out.finite && block.finite();
    out.property_group_blocks.push_back({definition.binding, memory.allocate(block)});
  }

  UniformStagingBlock<256> light_data;
  light_data.push_vec3(context.light_position);
  light_data.push_color(context.ambient_light);
  out.light_data_block = memory.allocate(light_data);
  out.finite = out.finite && light_data.finite();

  const RenderPassData* pass = names ? names->find_pass(context.render_pass_name) : nullptr;
  InstanceWriter(*this, view_projection, memory, pass && draws_instanced(*pass), out).write(instance_filter);
  return out;
}

Result<RenderPassStatistics, FrameworkError> RenderDataBundleStorage::draw_bundles(
    GraphicsServer& server, GeometryCache& geometry_cache, ShaderCache& shader_cache,
    const BundleRenderContext& context, BundleFilter bundle_filter,
    std::optional<InstanceFilter> instance_filter) const {
  const PassBlocks pass_blocks = write_light_blocks(*this, context);
  const Matrix4 view_projection = observer_info.projection_matrix * observer_info.view_matrix;
  if (!pass_blocks.finite) {
    // Every draw would carry the observer's numbers; none is made.
    Log::err_once(fx_mix(0x6f62736572766572ull, context.render_pass_name.hash()),
                  fmt::format("Nothing was drawn in pass {}: the observer's matrices or position are not finite "
                              "numbers.",
                              context.render_pass_name.text()));
    return RenderPassStatistics{};
  }

  // Both phases walk the one order, so the n-th bundle drawn meets the n-th result.
  const std::vector<WalkStep> order = walk_order(bundles, bundle_filter, context.walk, context.render_pass_name.view());
  std::vector<std::optional<BundleUniformData>> written;
  written.reserve(order.size());
  for (const WalkStep& step : order)
    written.push_back(bundles[step.bundle].write_instance_data(view_projection, context, &shader_cache, instance_filter));
  TESMO_TRY_VOID(context.uniform_memory_allocator.upload(server));

  BundleBindingContext binding_context{server,
                                       context.texture_cache_argument,
                                       context.texture_cache,
                                       context.fallback_resources,
                                       context.uniform_memory_allocator.page_buffers(),
                                       pass_blocks,
                                       context.scene_depth};
  RenderPassStatistics totals;
  BindingGroup material_group;
  BindingGroup instance_group;
  BindingGroup run_group;
  for (std::size_t walked = 0; walked < order.size(); ++walked) {
    const RenderDataBundle& bundle = bundles[order[walked].bundle];
    // Asked again here, as in the phase that wrote the blocks: a filter may change its mind.
    if (!bundle_filter(bundle)) continue;
    std::optional<BundleUniformData>& data = written[walked];
    if (!data) continue;
    const uint64_t key = message_key(bundle);
    if (!data->finite) {
      Log::err_once(capacity_key(bundle, 3),
                    fmt::format("Surface {} was not drawn: a value of its material is not a finite number.",
                                bundle.data.resource_uuid().to_string()));
      continue;
    }

    auto locked_material = bundle.material.data_ref();
    const Material* material = usable_data(locked_material);
    if (!material) {
      Log::err_once(key, fmt::format("Unable to use material {}, because it is in invalid state (failed to load or "
                                     "still loading)!",
                                     resource_kind_name(locked_material.header().kind)));
      continue;
    }
    auto geometry = geometry_cache.get(server, bundle.data, bundle.time_to_live);
    if (geometry.is_err()) {
      Log::err_once(key, fmt::format("Unable to get geometry for rendering! Reason: {}", geometry.error().message()));
      continue;
    }
    const ProgramSet* program_set = shader_cache.get(server, material->shader);
    if (!program_set) {
      Log::err_once(key, fmt::format("Unable to get a compiled shader set for material {}!",
                                     material->shader.resource_uuid().to_string()));
      continue;
    }
    auto locked_shader = material->shader.data_ref();
    const Shader* shader = usable_data(locked_shader);
    const RenderPassData* pass = program_set->find_pass(context.render_pass_name);
    if (!pass) {
      if (!shader) continue;
      const auto& disabled = shader->definition.disabled_passes;
      if (std::find(disabled.begin(), disabled.end(), context.render_pass_name.view()) != disabled.end()) continue;
      Log::err_once(key, fmt::format("There's no render pass {} in {} shader! If it is not needed, add it to disabled "
                                     "passes.",
                                     context.render_pass_name.text(), shader->definition.name));
      continue;
    }
    if (!shader) return Err{FrameworkError::custom("Invalid shader!")};

    bind_bundle_resources(*program_set, *material, binding_context, {data->light_data_block, data->property_group_blocks},
                          material_group);
    // Bound after the material's textures, so the entry looked up is the one bound.
    const GpuProgram* program = pass->program.get();
    BaseProgram base = BaseProgram::Full;
    const bool untested = pass->untested_program && [&] {
      float least = least_material_texture_alpha(server, *program_set, pass->alpha_tested_resource, *material,
                                                 context.texture_cache, context.texture_cache_argument);
      if (pass->alpha_times_diffuse_color) least *= material_diffuse_alpha(*material, pass->default_diffuse_alpha);
      return least >= pass->alpha_cutoff + ALPHA_FILTER_MARGIN;
    }();
    const bool flat = pass->flat_program &&
                      (!context.use_pom || material_height_is_flat(server, *program_set, pass->height_resource,
                                                                   pass->default_parallax_center, *material,
                                                                   context.texture_cache, context.texture_cache_argument));
    if (untested && flat && pass->flat_untested_program) {
      program = pass->flat_untested_program.get();
      base = BaseProgram::FlatUntested;
    } else if (untested && !flat) {
      program = pass->untested_program.get();
      base = BaseProgram::Untested;
    } else if (flat) {
      program = pass->flat_program.get();
      base = BaseProgram::Flat;
    }
    const SampleConstants constants = sample_constants(*pass, *program_set, material_group, *material, binding_context);
    if (constants.mask) program = &constant_sample_program(*pass, base, constants, *program, program_set->resources);
    const GeometryBuffer& geometry_buffer = *geometry.value()->geometry_buffer;
    const DrawParameters draw_parameters =
        order[walked].reversed && keeps_nearest_fragment(pass->draw_parameters) ? turned_round(pass->draw_parameters)
                                                                                : pass->draw_parameters;
    // Made at the first instance that needs it.
    const GpuProgram* rigid = nullptr;
    InstanceBinder instance_binder(*program_set);
    RenderPassStatistics drawn;
    const auto draw_alone = [&](std::size_t i) -> Result<void, FrameworkError> {
      const SurfaceInstanceData& instance = bundle.instances[i];
      if (!data->instance_blocks[i].finite) {
        Log::err_once(capacity_key(bundle, 4),
                      fmt::format("An instance of surface {} was not drawn: its transform, bones or blend-shape weights "
                                  "are not finite numbers.",
                                  bundle.data.resource_uuid().to_string()));
        return {};
      }
      instance_binder.bind(binding_context, data->instance_blocks[i], instance_group);
      const ResourceBindGroup groups[] = {{material_group.bindings()}, {instance_group.bindings()}};
      // The instance block says "no skeleton" and "no blend shapes" exactly when these are empty.
      const bool deformed = !is_rigid(instance);
      if (!deformed && !rigid) rigid = &rigid_program(*pass, base, constants, *program, program_set->resources);
      auto statistics = TESMO_TRY(context.frame_buffer.draw(geometry_buffer, context.viewport,
                                                            deformed ? *program : *rigid, draw_parameters,
                                                            groups, instance.element_range));
      drawn.draw_calls += 1;
      drawn.triangles_rendered += statistics.triangles;
      return {};
    };
    std::size_t next_run = 0;
    for (std::size_t i = 0; i < bundle.instances.size(); ++i) {
      if (data->drawing[i] == InstanceDrawing::Filtered) continue;
      if (data->drawing[i] == InstanceDrawing::Alone) {
        TESMO_TRY_VOID(draw_alone(i));
        continue;
      }
      if (next_run == data->runs.size() || data->runs[next_run].first != i) continue;  // drawn with its run
      const InstanceRun& run = data->runs[next_run++];
      if (const GpuProgram* instanced = instanced_program(*pass, base, constants, program_set->resources)) {
        bind_run_resources(*program_set, binding_context, run.matrices,
                           static_cast<std::uint32_t>(pass->instances_binding), run_group);
        const ResourceBindGroup groups[] = {{material_group.bindings()}, {run_group.bindings()}};
        auto statistics = TESMO_TRY(context.frame_buffer.draw_instances(run.count, geometry_buffer, context.viewport,
                                                                        *instanced, draw_parameters, groups,
                                                                        bundle.instances[i].element_range));
        drawn.draw_calls += 1;
        drawn.triangles_rendered += statistics.triangles;
        continue;
      }
      // The program did not build (later frames write no runs for the pass): the run's instances
      // are drawn alone, with blocks written and sent now.
      std::vector<std::size_t> members;
      for (std::size_t at = i; members.size() < run.count; ++at)
        if (data->drawing[at] == InstanceDrawing::InRun) members.push_back(at);
      for (std::size_t at : members)
        write_instance_block(bundle, bundle.instances[at], view_projection, context.uniform_memory_allocator,
                             data->instance_blocks[at]);
      TESMO_TRY_VOID(context.uniform_memory_allocator.upload(server));
      binding_context.page_buffers = context.uniform_memory_allocator.page_buffers();
      for (std::size_t at : members) TESMO_TRY_VOID(draw_alone(at));
    }
    totals += drawn;
  }
  return totals;
}

}  // namespace tesmo

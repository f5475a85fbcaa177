/*
 * Builds the scene, rider, nearby city and HUD from the settings and hands back the filled game
 * state. The scene is assembled as a local value and then moved into the engine's pool, so work
 * before the move uses the local one and work after it goes through the stored handle. Assets are
 * loaded before the rider and the streamed cells, which draw on them; the camera is placed last,
 * once the rider, start position and phase are set. The rider is a small tree of nodes in which a
 * pivot leans apart from the lights.
 */
#include "game/game/setup.hpp"

#include "core/log.hpp"
#include "engine/plugin.hpp"
#include "engine/scene_pool.hpp"
#include "game/city/cell.hpp"
#include "game/game/numeric.hpp"
#include "game/game/ride.hpp"
#include "game/game/scenery.hpp"
#include "game/game/sounds.hpp"
#include "scene/camera.hpp"
#include "scene/graph/graph.hpp"
#include "scene/light/directional.hpp"
#include "scene/light/spot.hpp"
#include "scene/pivot.hpp"
#include "scene/probe.hpp"
#include "scene/rendering_options.hpp"
#include "scene/render_sources.hpp"
#include "scene/scene_record.hpp"
#include "scene/skybox.hpp"
#include "ui/user_interface.hpp"

namespace ravonta::game {

const char* const TITLE_TEXT =
    "R A V O N T A\nnight ride through the city\n\nW/S throttle + brake    A/D carve    SPACE ollie    Q/E spin in "
    "the air\nchain tricks into combos: grind barriers and ledges, close calls, red lights, alley runs\ncrashing "
    "costs your combo\n\n[1] / [Enter]  TIMED RUN  -  beat the clock north: checkpoints add time, crashes cost "
    "3s\n[2]  FREE RIDE  -  no clock, explore the whole city  ([Backspace] to end the ride)\n\nCONTROLLER: Start "
    "timed run / west face free ride / south face ollie\nLeft stick steer + throttle / triggers gas + brake / bumpers "
    "spin / Select end ride";

namespace {

using tesmo::Vector3;

NodeHandle build_camera(tesmo::Graph& graph, const GameSettings& settings) {
  tesmo::CameraBuilder camera{tesmo::BaseBuilder()};
  // 1.3089969 rad is 75 degrees.
  camera.with_projection(tesmo::perspective_projection({1.3089969f, 0.025f, 2048.0f}))
      .with_viewport(tesmo::Rectf{0.0f, 0.0f, 1.0f, 1.0f})
      .with_exposure(settings.exposure.automatic ? tesmo::Exposure(tesmo::AutoExposure{0.05f, 0.6f})
                                                 : tesmo::manual_exposure(settings.exposure.factor))
      .with_hdr_adaptation_speed(1.2f)
      .with_enabled(true);
  // A failed table leaves the camera ungraded; build_grading_lut has already warned.
  if (settings.colour_grading)
    if (auto lut = build_grading_lut()) camera.with_color_grading_lut(std::move(*lut)).with_color_grading_enabled(true);
  return camera.build(graph);
}

void build_moon(tesmo::Graph& graph, float intensity) {
  tesmo::Transform transform;
  // w comes first: this is a turn of 0.75 rad about x followed by 0.6 rad about y.
  transform.set_rotation(tesmo::UnitQuaternion(0.8889479f, 0.3499135f, 0.2749838f, -0.1082409f));
  tesmo::BaseBuilder base;
  base.with_local_transform(transform).with_visibility(true).with_enabled(true).with_cast_shadows(true).with_frustum_culling(true);
  tesmo::BaseLightBuilder light(std::move(base));
  light.with_color(tesmo::Color(150, 155, 180)).with_intensity(intensity).with_scatter(Vector3{0.03f}).with_scatter_enabled(true);
  tesmo::CsmOptions csm;
  // Fixed split distances keep shadow detail close to the camera instead of spreading it along the
  // whole view range.
  csm.split_options = tesmo::frustum_split::Absolute{{6.0f, 24.0f, 80.0f}};
  csm.shadow_bias = 0.0022f;
  tesmo::DirectionalLightBuilder(std::move(light)).with_csm_options(csm).build(graph);
}

NodeHandle build_probe(tesmo::Graph& graph) {
  tesmo::Transform transform;
  transform.set_scale(Vector3{60.0f, 40.0f, 120.0f});
  tesmo::BaseBuilder base;
  base.with_local_transform(transform);
  return tesmo::ReflectionProbeBuilder(std::move(base))
      .with_rendering_position(Vector3{0.0f, 3.2f, 0.0f})
      .with_resolution(128)
      .with_z_near(0.2f)
      .with_z_far(120.0f)
      .with_ambient_lighting_color(tesmo::Color(120, 120, 120, 255))
      .with_update_mode(tesmo::UpdateMode::Once)
      .with_environment_lighting_source(tesmo::EnvironmentLightingSource::SkyBox)
      .build(graph);
}

NodeHandle build_headlight(tesmo::Graph& graph) {
  tesmo::Transform transform;
  transform.set_position(Vector3{0.0f, 0.32f, 0.45f});
  // Turns by about -85 degrees about x, which carries the local -y axis to about (0, -0.08, 1):
  // along +z and slightly down.
  transform.set_rotation(tesmo::UnitQuaternion(0.7348179f, -0.6782644f, 0.0f, 0.0f));
  tesmo::BaseBuilder base;
  base.with_local_transform(transform);
  tesmo::BaseLightBuilder light(std::move(base));
  light.with_color(tesmo::Color(255, 246, 228)).with_intensity(1.6f).with_scatter(Vector3{0.012f}).with_scatter_enabled(true);
  // 0.5585054 and 0.2443461 rad are 32 and 14 degrees.
  return tesmo::SpotLightBuilder(std::move(light))
      .with_hotspot_cone_angle(0.5585054f)
      .with_falloff_angle_delta(0.2443461f)
      .with_shadow_bias(0.00008f)
      .with_distance(26.0f)
      .build(graph);
}

RiderState build_rider(tesmo::Scene& scene, const AssetCatalog& assets, float start_x, float start_z) {
  // Static so that the lambda can return a reference to an empty model for a name not in the
  // catalogue; its explicit return type avoids a copy.
  static const std::optional<ModelResource> NONE;
  auto model = [&](std::string_view name) -> const std::optional<ModelResource>& {
    auto it = assets.models.find(name);
    return it == assets.models.end() ? NONE : it->second;
  };
  const NodeHandle board = spawn_model(scene, model("onewheel"), Vector3{0.0f}, 0.0f);
  const NodeHandle body = spawn_model(scene, model("rider"), Vector3{0.0f}, 0.0f);
  // Bound before anything bends the bones, because bind takes their present local transforms as
  // the rest pose. Without a skeleton the rig stays empty and the rider is still built.
  std::optional<BodyRig> rig = bind(scene.graph, body);
  const NodeHandle headlight = build_headlight(scene.graph);
  const NodeHandle tail = spawn_point_light(scene, Vector3{0.0f, 0.22f, -0.55f}, tesmo::Color(255, 20, 30), 0.8f, 1.8f,
                                            std::nullopt);
  const NodeHandle fill = spawn_point_light(scene, Vector3{1.2f, 2.4f, -1.2f}, tesmo::Color(205, 190, 255), 0.45f, 4.0f,
                                            std::nullopt);
  for (NodeHandle light : {tail, fill})
    if (tesmo::NodeInterface* node = scene.graph.try_node(light)) node->base_mut().set_visibility(true);
  // lean carries board and body; root carries lean, the lights and the shadow decal. Tilting lean
  // therefore leaves the lights and the shadow level, while moving root takes the whole rider
  // along.
  const NodeHandle lean = tesmo::PivotBuilder(tesmo::BaseBuilder()).build(scene.graph);
  const NodeHandle root = tesmo::PivotBuilder(tesmo::BaseBuilder()).build(scene.graph);
  scene.graph.link_nodes(board, lean);
  scene.graph.link_nodes(body, lean);
  scene.graph.link_nodes(lean, root);
  for (NodeHandle light : {headlight, tail, fill}) scene.graph.link_nodes(light, root);
  spawn_decal(scene, assets.shadow_texture, root, 0.35f, 0.5f);
  RiderState rider;
  rider.rig = std::move(rig);
  rider.root_node = root;
  // board_node is the leaning pivot, not the board's model, and model_node is the body: tilting
  // board_node tilts both.
  rider.board_node = lean;
  rider.model_node = body;
  rider.pos = rider.start = Vector3{start_x, 0.0f, start_z};
  rider.grounded = true;
  // Comes after the fields above, so that the reset gets a record with its nodes, rig and start in
  // place.
  reset_rider(rider, scene);
  return rider;
}

}  // namespace

std::unique_ptr<GameState> build_game_state(tesmo::PluginContext& context) {
  const GameSettings settings = read_game_settings();
  tesmo::Scene scene;
  {
    tesmo::SceneRenderingOptions& options = scene.rendering_options.get_value_mut_and_mark_modified();
    options.ambient_lighting_color = tesmo::Color(9, 10, 13, 255);
    options.environment_lighting_brightness = settings.probe ? 0.55f : 0.9f;
    options.clear_color = tesmo::Color(4, 5, 9, 255);
    options.environment_lighting_source = settings.ambient_environment ? tesmo::EnvironmentLightingSource::AmbientColor
                                                                       : tesmo::EnvironmentLightingSource::SkyBox;
  }
  scene.sky_box.set_value_and_mark_modified(build_night_sky());

  auto state = std::make_unique<GameState>(settings.seed, settings.fx);
  GameState& s = *state;
  s.assets = load_assets(context.resource_manager);
  s.camera = build_camera(scene.graph, settings);
  build_moon(scene.graph, settings.moon_intensity);
  s.probe_on = settings.probe;
  if (settings.probe) s.probe = build_probe(scene.graph);
  s.rider = build_rider(scene, s.assets, settings.start_x, settings.start_z);
  s.sound_bank = build_sounds(scene);
  s.run_seed = settings.seed;
  // Streams the city in around the start before the first frame; needs the loaded assets and the
  // scene while it is still held here.
  stream_cells(s.city, scene, s.assets, settings.start_x, settings.start_z, 0);
  place_rider_nodes(s.rider, scene);
  // The local scene is moved out here; later steps reach it through context.scenes[s.scene], as
  // the place_camera call below does.
  s.scene = context.scenes.add(std::move(scene));

  context.user_interfaces.add(tesmo::ui::UserInterface(tesmo::Vector2{1280.0f, 720.0f}));
  tesmo::ui::UserInterface& ui = context.user_interfaces.first_mut();
  s.hud = build_hud(ui);
  s.best = read_best_file();
  s.autopilot = settings.autopilot;
  s.cam_orbit = settings.cam_orbit;
  s.district = district_at(settings.start_z);
  s.ap_avenue = settings.ap_avenue;
  s.ap_turn_row = settings.ap_turn_row;
  s.exposure = settings.exposure;
  s.bloom = settings.bloom;
  s.fx = settings.fx;
  // Two units behind the start and 1.9 up: the default start of 0, 14 gives (0, 1.9, 12).
  s.cam_pos = Vector3{settings.start_x, 1.9f, settings.start_z - 2.0f};
  s.ap_lane_x = settings.start_x;
  s.phase = RidePhase::Title;
  s.timed = true;
  s.time_left = 90.0f;
  set_text(ui, s.hud.popup, TITLE_TEXT);
  // Tests whether a duration was given, not its value: RAVONTA_AUTOPILOT=0 skips the title too.
  if (s.autopilot) {
    s.phase = RidePhase::Riding;
    set_text(ui, s.hud.popup, "");
  }
  // Takes the whole state, so it comes after the rider, cam_pos and the phase have their starting
  // values.
  place_camera(s, context.scenes[s.scene]);
  return state;
}

}  // namespace ravonta::game

// Observers of a scene: which cameras and probe faces a frame renders, in which order, and what
// each observer's matrices, viewport and planes are.
#include "renderer/observer.hpp"

#include <gmock/gmock.h>

#include "scene/camera.hpp"
#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"
#include "scene/probe.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

using ::testing::ElementsAre;

// Runs after a graph's last change and before its observers are collected, with the same 64 x 32
// frame size that the tests hand to from_scene.
void update(Graph& graph) { graph.update(Vector2(64.0f, 32.0f), 0.0f, GraphUpdateOptions{}); }

// Takes probe observers alone: reflection_probe_data is dereferenced without a check.
std::vector<CubeMapFace> faces(const std::vector<Observer>& observers) {
  std::vector<CubeMapFace> out;
  for (const Observer& o : observers) out.push_back(o.reflection_probe_data->cube_map_face);
  return out;
}

TEST(Observers, ProbeFacesComeInFaceOrderAndCamerasInNodeOrder) {
  Graph graph;
  // Neither a camera nor a probe, so the counts below also show that a plain node yields no
  // observer.
  PivotBuilder(BaseBuilder()).build(graph);
  const Handle<Node> first = CameraBuilder(BaseBuilder()).build(graph);
  const Handle<Node> probe = ReflectionProbeBuilder(BaseBuilder()).with_resolution(32).build(graph);
  const Handle<Node> second = CameraBuilder(BaseBuilder()).build(graph);
  update(graph);

  ObserversCollection collection = ObserversCollection::from_scene(graph, Vector2(64.0f, 32.0f));
  ASSERT_EQ(collection.cameras.size(), 2u);
  EXPECT_EQ(collection.cameras[0].handle, first);
  EXPECT_EQ(collection.cameras[1].handle, second);
  ASSERT_EQ(collection.reflection_probes.size(), 6u);
  EXPECT_THAT(faces(collection.reflection_probes),
              ElementsAre(CubeMapFace::PositiveX, CubeMapFace::NegativeX, CubeMapFace::PositiveY,
                          CubeMapFace::NegativeY, CubeMapFace::PositiveZ, CubeMapFace::NegativeZ));
  for (const Observer& face : collection.reflection_probes) {
    EXPECT_EQ(face.handle, probe);
    // The size comes from the probe's resolution of 32, not from the 64 x 32 frame.
    EXPECT_EQ(face.viewport, (IRect{0, 0, 32, 32}));
    EXPECT_FALSE(face.color_grading_enabled);
    // An exposure that is not manual falls back to 0 here, so the comparison fails instead of
    // dereferencing nothing.
    EXPECT_EQ(as_manual(face.exposure) ? *as_manual(face.exposure) : 0.0f, 1.0f);
  }
  // Collecting the observers is itself what marks the probe as updated; the second collection
  // below depends on that mark, with no graph update in between.
  EXPECT_TRUE(graph.typed_component<ReflectionProbe>(probe)->updated());

  // Captured once: no faces until the probe asks again.
  collection = ObserversCollection::from_scene(graph, Vector2(64.0f, 32.0f));
  EXPECT_TRUE(collection.reflection_probes.empty());
  EXPECT_EQ(collection.cameras.size(), 2u);
}

TEST(Observers, DisabledCamerasAndCamerasUnderDisabledParentsAreNotObservers) {
  Graph graph;
  PivotBuilder(BaseBuilder()).build(graph);
  CameraBuilder(BaseBuilder()).with_enabled(false).build(graph);
  // The child camera is not disabled itself: only its link to this parent rules it out, and the
  // update has to come after the link.
  const Handle<Node> parent = PivotBuilder(BaseBuilder().with_enabled(false)).build(graph);
  const Handle<Node> child = CameraBuilder(BaseBuilder()).build(graph);
  graph.link_nodes(child, parent);
  update(graph);
  EXPECT_TRUE(ObserversCollection::from_scene(graph, Vector2(64.0f, 32.0f)).cameras.empty());
}

TEST(Observers, CameraViewportIsInPixelsAndNeverNarrowerThanOne) {
  Graph graph;
  CameraBuilder(BaseBuilder()).with_viewport(Rectf(0.5f, 0.25f, 0.0f, 0.5f)).build(graph);
  update(graph);
  const auto collection = ObserversCollection::from_scene(graph, Vector2(64.0f, 32.0f));
  ASSERT_EQ(collection.cameras.size(), 1u);
  // The fractions scale by the frame: x = 0.5 * 64 = 32, y = 0.25 * 32 = 8, height = 0.5 * 32 =
  // 16. The width, 0 * 64 = 0, is raised to 1.
  EXPECT_EQ(collection.cameras[0].viewport, (IRect{32, 8, 1, 16}));
}

TEST(Observers, ProbePlanesAreOrderedForTheMatrixButKeptInTheInfo) {
  ReflectionProbeProperties probe;
  probe.z_near = 10.0f;
  probe.z_far = 1.0f;
  probe.resolution = 16;
  ReflectionProbe node;
  const auto face = Observer::from_probe_face({1, 1}, node, probe, CubeMapFace::NegativeZ);
  ASSERT_TRUE(face.has_value());
  const Matrix4& p = face->observer_info.projection_matrix;
  // With the planes swapped to near 1 and far 10, this is -11/9; taken as given, near 10 and far
  // 1, it would come out as +11/9.
  EXPECT_FLOAT_EQ(p[2][2], (1.0f + 10.0f) / (1.0f - 10.0f));
  EXPECT_FLOAT_EQ(p[3][2], 2.0f * 10.0f / (1.0f - 10.0f));
  // A 90 degree field of view on a square face gives 1 / tan(45 degrees) = 1.
  EXPECT_FLOAT_EQ(p[0][0], 1.0f);
  EXPECT_EQ(face->observer_info.z_near, 10.0f);
  EXPECT_EQ(face->observer_info.z_far, 1.0f);
  // The negative-Z face looks down -Z with -Y up.
  const Vector4 ahead = face->observer_info.view_matrix * Vector4(0, 0, -5, 1);
  EXPECT_NEAR(ahead.z, -5.0f, 1e-5f);
  // A w of 0 makes this a direction, so only the view's rotation acts on it: world up comes out as
  // view down.
  EXPECT_NEAR((face->observer_info.view_matrix * Vector4(0, 1, 0, 0)).y, -1.0f, 1e-5f);
}

TEST(Observers, AProbeWithoutAValidProjectionIsNotCaptured) {
  struct Case {
    std::uint64_t resolution;
    float z_near, z_far;
  };
  ReflectionProbe node;
  // The first case has usable planes but no pixels; the second has pixels, but near equals far, so
  // the depth terms would divide by 0.
  for (const Case& c : {Case{0, 0.1f, 10.0f}, Case{16, 1e30f, 1e30f}}) {
    ReflectionProbeProperties probe;
    probe.resolution = c.resolution;
    probe.z_near = c.z_near;
    probe.z_far = c.z_far;
    EXPECT_FALSE(Observer::from_probe_face({1, 1}, node, probe, CubeMapFace::PositiveX).has_value()) << c.resolution;
  }
}

}  // namespace
}  // namespace tesmo

/*
 * Checks which GL calls the server and its state cache send, using a fake GL that records each
 * call as text. Tests change state through cache() or the public interface, then compare the
 * record with the exact calls expected, so a redundant call fails just as a missing one does. The
 * fixture's record starts without the calls made at creation; tests that make their own FakeGl
 * clear it themselves or look at those calls on purpose. The last tests cover version parsing and
 * entry points the context lacks.
 */
#include "graphics/gl/state_cache.hpp"

#include <gmock/gmock.h>

#include "fake_fixture.hpp"

namespace tesmo::gl {
namespace {

using ::testing::ElementsAre;

class StateCacheTest : public FakeServerTest {
 protected:
  // The cache is looked up through server() on each call rather than stored, so no reference to
  // the cache of a replaced server is kept.
  GlStateCache& cache() { return server().cache(); }
};

// Uses its own fakes because the calls under test are sent while the server is being made.
TEST_F(StateCacheTest, CreationSendsDepthFuncAndSeamlessCubes) {
  FakeGl other;
  // With only this extension listed, seamless cube maps must not be enabled; the default list of
  // the second fake leads to the enable.
  other.extensions = {"GL_KHR_debug"};
  auto s = other.make_server();
  EXPECT_EQ(other.count("glDepthFunc(GL_LEQUAL)"), 1u);
  EXPECT_EQ(other.count("glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS)"), 0u);
  // Making the server must leave the counters at zero, although it has already sent GL calls.
  EXPECT_EQ(s->pipeline_statistics(), PipelineStatistics{});
  EXPECT_EQ(s->memory_usage(), ServerMemoryUsage{});
  auto& gl_server = static_cast<GlGraphicsServer&>(*s);
  // The cache's starting depth function matches the GL_LEQUAL just sent, whereas GL itself starts
  // with GL_LESS. Later comparisons rely on this agreement.
  EXPECT_EQ(gl_server.cache().depth_func(), CompareFunc::LessOrEqual);
  EXPECT_TRUE(gl_server.cache().depth_write());
  EXPECT_FALSE(gl_server.cache().depth_test_enabled());
  s.reset();

  FakeGl with;
  auto s2 = with.make_server();
  EXPECT_EQ(with.count("glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS)"), 1u);
  bool logged = false;
  for (const auto& line : CapturedLog::lines())
    logged |= line.find("[INFO]: Supported GL Extensions: {\"GL_KHR_debug\", ") == 0;
  EXPECT_TRUE(logged);
}

TEST_F(StateCacheTest, DefaultParametersSendOnlyWhatDiffersAndRepeatSendsNothing) {
  DrawParameters params;  // cull Back, depth Less, no blend, no scissor
  // Depth goes from LessOrEqual, set at creation, to Less, so both the function and the switch are
  // sent. Back is already the culled face, so culling needs only its enable, and blending and
  // scissor are already off.
  cache().apply_draw_parameters(params);
  EXPECT_THAT(fake.calls(), ElementsAre("glDepthFunc(GL_LESS)", "glEnable(GL_DEPTH_TEST)",
                                        "glEnable(GL_CULL_FACE)"));
  fake.clear_calls();
  cache().apply_draw_parameters(params);
  EXPECT_TRUE(fake.calls().empty());

  // The scissor switch is compared with the cached value but the box is not: two applications give
  // one glEnable and two glScissor calls.
  params.scissor_box = ScissorBox{1, 2, 3, 4};
  cache().apply_draw_parameters(params);
  cache().apply_draw_parameters(params);
  EXPECT_THAT(fake.calls(), ElementsAre("glEnable(GL_SCISSOR_TEST)", "glScissor(1, 2, 3, 4)",
                                        "glScissor(1, 2, 3, 4)"));
}

TEST_F(StateCacheTest, LessOrEqualAfterCreationOnlyEnablesTheTest) {
  DrawParameters params;
  params.cull_face.reset();
  // Creation already sent GL_LEQUAL, so only the switch differs from the cached state.
  params.depth_test = CompareFunc::LessOrEqual;
  cache().apply_draw_parameters(params);
  EXPECT_THAT(fake.calls(), ElementsAre("glEnable(GL_DEPTH_TEST)"));
}

TEST_F(StateCacheTest, BlendOffAfterOnCountsAndKeepsFunction) {
  DrawParameters blended;
  blended.cull_face.reset();
  blended.depth_test.reset();
  blended.blend = BlendParameters{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha,
                                   BlendFactor::One, BlendFactor::Zero},
                                  {BlendMode::Add, BlendMode::Max}};
  cache().apply_draw_parameters(blended);
  // The factors One and Zero appear as 1 and 0 because those are the values of GL_ONE and GL_ZERO.
  EXPECT_THAT(fake.calls(),
              ElementsAre("glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 1, 0)",
                          "glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX)", "glEnable(GL_BLEND)"));
  fake.clear_calls();
  DrawParameters plain = blended;
  // An empty blend only switches blending off. The function and equation stay as they were in GL
  // and in the cache, which is why the last step needs no more than glEnable.
  plain.blend.reset();
  cache().apply_draw_parameters(plain);
  EXPECT_THAT(fake.calls(), ElementsAre("glDisable(GL_BLEND)"));
  // Four blend calls have been sent by now, but the counter stands at 2, in step with blending
  // being switched on and then off.
  EXPECT_EQ(cache().statistics().blend_state_changes, 2u);
  fake.clear_calls();
  cache().apply_draw_parameters(blended);  // same function and equation as last sent
  EXPECT_THAT(fake.calls(), ElementsAre("glEnable(GL_BLEND)"));
}

TEST_F(StateCacheTest, StencilActionsAndMaskAreComparedSeparately) {
  DrawParameters p;
  p.cull_face.reset();
  p.depth_test.reset();
  // The 0xFF here is the mask used in the comparison; the write mask belongs to the operation and
  // goes out in a call of its own.
  p.stencil_test = StencilFunc{CompareFunc::Equal, 1, 0xFF};
  p.stencil_op = StencilOp{StencilAction::Keep, StencilAction::Incr, StencilAction::Replace, 0x0F};
  cache().apply_draw_parameters(p);
  EXPECT_THAT(fake.calls(), ElementsAre("glEnable(GL_STENCIL_TEST)",
                                        "glStencilFunc(GL_EQUAL, 1, 0xFF)",
                                        "glStencilOp(GL_KEEP, GL_INCR, GL_REPLACE)",
                                        "glStencilMask(0xF)"));
  fake.clear_calls();
  // Only the write mask changes, so the three actions must not be sent again although they sit in
  // the same struct.
  p.stencil_op.write_mask = 0xF0;
  cache().apply_draw_parameters(p);
  EXPECT_THAT(fake.calls(), ElementsAre("glStencilMask(0xF0)"));
}

TEST_F(StateCacheTest, ClearValues) {
  // Floats just above 1 are about 1.2e-7 apart, so the sum rounds back to exactly 1, GL's initial
  // clear depth. Stencil 0 and transparent black are also GL's initial values, hence no calls.
  cache().set_clear_depth(1.0f + 1e-8f);
  cache().set_clear_stencil(0);
  cache().set_clear_color(Rgba8{0, 0, 0, 0});
  EXPECT_TRUE(fake.calls().empty());
  cache().set_clear_depth(0.5f);
  // Bytes are scaled to the 0 to 1 range, so 255 is sent as 1.
  cache().set_clear_color(Rgba8{255, 0, 0, 255});
  EXPECT_THAT(fake.calls(), ElementsAre("glClearDepthf(0.5)", "glClearColor(1, 0, 0, 1)"));
}

// A core context takes only GL_FRONT_AND_BACK, so both faces follow every change.
TEST_F(StateCacheTest, PolygonModeIsSentForBothFaces) {
  // The first call sets both faces to Line, so neither the repeat nor the request for both faces
  // changes anything, and a single GL call is expected.
  iface().set_polygon_fill_mode(PolygonFace::Front, PolygonFillMode::Line);
  iface().set_polygon_fill_mode(PolygonFace::Front, PolygonFillMode::Line);
  iface().set_polygon_fill_mode(PolygonFace::FrontAndBack, PolygonFillMode::Line);
  EXPECT_THAT(fake.calls(), ElementsAre("glPolygonMode(GL_FRONT_AND_BACK, GL_LINE)"));
  EXPECT_EQ(cache().polygon_fill_back(), PolygonFillMode::Line);
  // Naming only the back face still moves the front one to Fill, keeping the two cached modes
  // equal to what GL holds.
  iface().set_polygon_fill_mode(PolygonFace::Back, PolygonFillMode::Fill);
  EXPECT_EQ(fake.count("glPolygonMode(GL_FRONT_AND_BACK, GL_FILL)"), 1u);
  EXPECT_EQ(cache().polygon_fill_front(), PolygonFillMode::Fill);
}

// OpenGL ES has no glPolygonMode, and calling a missing entry point ends the program, so on such a
// server the request must return before reaching GL.
TEST(StateCacheEs, PolygonModeIsANoOp) {
  FakeGl fake;
  auto server = fake.make_server(false, true);
  fake.clear_calls();
  server->set_polygon_fill_mode(PolygonFace::FrontAndBack, PolygonFillMode::Line);
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(StateCacheTest, TextureUnitHoldsOneTarget) {
  cache().set_texture(3, GL_TEXTURE_2D, 5);
  // Moving unit 3 from a 2D texture to a cube map first unbinds the 2D target, so a unit never
  // keeps textures on two targets. The third call repeats the binding and sends nothing.
  cache().set_texture(3, GL_TEXTURE_CUBE_MAP, 6);
  cache().set_texture(3, GL_TEXTURE_CUBE_MAP, 6);
  EXPECT_THAT(fake.calls(), ElementsAre("glActiveTexture(GL_TEXTURE3)", "glBindTexture(GL_TEXTURE_2D, 5)",
                                        "glBindTexture(GL_TEXTURE_2D, 0)",
                                        "glBindTexture(GL_TEXTURE_CUBE_MAP, 6)"));
  // The three glBindTexture calls count, the unbinding included; glActiveTexture does not.
  EXPECT_EQ(cache().statistics().texture_binding_changes, 3u);
}

TEST_F(StateCacheTest, FrameBufferBindsAndStatistics) {
  // GL_FRAMEBUFFER binds for reading and drawing at once, so the cache must record 4 for both. The
  // read binding then moves to 5 alone, and asking for 4 as draw target sends nothing.
  cache().set_framebuffer(4);
  cache().set_framebuffer(4);
  cache().set_read_framebuffer(5);
  cache().set_draw_framebuffer(4);
  EXPECT_THAT(fake.calls(), ElementsAre("glBindFramebuffer(GL_FRAMEBUFFER, 4)",
                                        "glBindFramebuffer(GL_READ_FRAMEBUFFER, 5)"));
  EXPECT_EQ(iface().pipeline_statistics().framebuffer_binding_changes, 2u);
  iface().reset_pipeline_statistics();
  EXPECT_EQ(iface().pipeline_statistics(), PipelineStatistics{});
}

TEST_F(StateCacheTest, DebugGroupsFollowTheSwitch) {
  {
    // The guard closes its group at the end of the block; with the switch off, neither end may
    // reach GL.
    auto scope = iface().begin_scope("off");
  }
  iface().push_debug_group("x");
  iface().pop_debug_group();
  EXPECT_TRUE(fake.calls().empty());

  // Sets up the server again with debug groups switched on. The 7 in the expected push is the
  // length of "GBuffer".
  make(true);
  {
    auto scope = iface().begin_scope("GBuffer");
  }
  EXPECT_THAT(fake.calls(), ElementsAre("glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, 7, \"GBuffer\")",
                                        "glPopDebugGroup()"));
  // A guard that outlives its server closes nothing.
  auto scope = std::make_unique<ScopedDebugGroup>(iface().begin_scope("late"));
  // The order matters: the server goes first, then the record is cleared of the push and of any
  // teardown calls, and only then is the guard destroyed.
  server_.reset();
  fake.clear_calls();
  scope.reset();
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(StateCacheTest, CapabilitiesAreReadEveryCall) {
  ServerCapabilities caps = iface().capabilities();
  EXPECT_EQ(caps.max_uniform_block_size, 65536u);
  EXPECT_EQ(caps.uniform_buffer_offset_alignment, 256u);
  EXPECT_EQ(caps.max_lod_bias, 16.0f);
  // The result is dropped on purpose; the call is there to show that the limits are queried again
  // instead of being remembered.
  iface().capabilities();
  // The text stops before the closing bracket, so the count matches the start of the call whatever
  // follows the constant.
  EXPECT_EQ(fake.count("glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE"), 2u);
}

TEST(GlFunctionsTest, VersionTextsAndMissingEntryPoints) {
  // One object is reused for each text, so the ES parse must overwrite both the minor number and
  // the flag left by the desktop one.
  GlVersion v;
  ASSERT_TRUE(parse_gl_version("4.5 (Core Profile) Mesa 22.3.6", v));
  EXPECT_EQ(v.major, 4);
  EXPECT_EQ(v.minor, 5);
  EXPECT_FALSE(v.es);
  ASSERT_TRUE(parse_gl_version("OpenGL ES 3.2 Mesa 22.3.6", v));
  EXPECT_TRUE(v.es);
  EXPECT_EQ(v.minor, 2);
  EXPECT_FALSE(parse_gl_version("", v));
  EXPECT_FALSE(parse_gl_version("garbage", v));

  FakeGl fake;
  fake.version = "3.3 (Core Profile) Mesa 22.3.6";
  // Debug labels became core in OpenGL 4.3 and otherwise come with GL_KHR_debug; a 3.3 context
  // with no extensions has neither. The server is still made, and the absent entry points are only
  // listed by name.
  fake.extensions = {};
  auto server = fake.make_server(true);
  const auto& gl = static_cast<GlGraphicsServer&>(*server).gl();
  EXPECT_FALSE(gl.supports_debug());
  EXPECT_NE(std::find(gl.missing.begin(), gl.missing.end(), "glObjectLabel"), gl.missing.end());
  // With labels unsupported nothing is labelled even with the switch on.
  fake.clear_calls();
  server->push_debug_group("x");
  EXPECT_TRUE(fake.calls().empty());
}

// A missing entry point does not prevent creation; the program stops when it is called, with a
// message naming it. EXPECT_DEATH runs the call in a child process, so the test itself goes on.
TEST(GlFunctionsDeathTest, CallingAMissingEntryPointStops) {
  FakeGl fake;
  fake.version = "OpenGL ES 3.0 Mesa 22.3.6";
  auto server = fake.make_server(false, true);
  const auto& gl = static_cast<GlGraphicsServer&>(*server).gl();
  EXPECT_DEATH(gl.glPolygonMode(GL_FRONT_AND_BACK, GL_LINE), "glPolygonMode is not available");
}

// Without a version the server cannot be made at all, so here the death is expected from
// make_server itself.
TEST(GlFunctionsDeathTest, UnreadableVersionStops) {
  FakeGl fake;
  fake.version = "";
  EXPECT_DEATH(fake.make_server(), "Reading GL_VERSION failed. Make sure there is a valid GL context "
                                   "currently active.");
}

}  // namespace
}  // namespace tesmo::gl

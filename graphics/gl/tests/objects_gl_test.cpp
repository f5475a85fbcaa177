/*
 * Runs textures, frame buffers, draws, queries, pass profiles and asynchronous reads on a real GL
 * context and checks the bytes and counts that come back. make_texture creates the images, and
 * make_scene combines them with geometry and a plain green program into something that can be
 * drawn in one call. Tests then clear or draw, read back and compare with values worked out by
 * hand. Many finish by asking for the GL error, so a call that GL rejected fails the test even
 * when the pixels look right.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "fake_fixture.hpp"
#include "graphics/testing/gl_fixture.hpp"
#include "graphics/gl/objects.hpp"
#include "graphics/gl/program_cache.hpp"

namespace tesmo::gl {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

// A failed creation is recorded as a test failure without stopping the test, and null is returned.
// The error message is evaluated only when the check fails, so error() is not called on a good
// result.
std::shared_ptr<GpuTexture> make_texture(GraphicsServer& server, GpuTextureKind kind, PixelKind pixel,
                                         std::optional<std::span<const std::uint8_t>> data = std::nullopt) {
  GpuTextureDescriptor desc;
  desc.name = "t";
  desc.kind = kind;
  desc.pixel_kind = pixel;
  desc.data = data;
  auto result = server.create_texture(desc);
  EXPECT_TRUE(result.is_ok()) << result.error().message();
  return result.is_ok() ? result.value() : nullptr;
}

TEST_F(GlTest, EveryPixelKindUploadsToTheKindsGlAccepts) {
  // The DXT formats come from an extension that a driver may lack, so they are skipped without it
  // rather than counted as failures.
  const bool s3tc = gl().has_extension("GL_EXT_texture_compression_s3tc");
  const GpuTextureKind kinds[] = {GpuTextureKind::line(8), GpuTextureKind::rectangle(8, 4),
                                  GpuTextureKind::cube(4), GpuTextureKind::volume(4, 4, 4)};
  for (std::size_t p = 0; p < PIXEL_KIND_COUNT; ++p) {
    const auto pixel = static_cast<PixelKind>(p);
    const bool compressed = is_compressed(pixel);
    const bool depth = pixel == PixelKind::D16 || pixel == PixelKind::D32F || pixel == PixelKind::D24S8;
    // The range test relies on the DXT kinds standing next to each other in the enum, from DXT1RGB
    // to DXT5RGBA.
    const bool dxt = pixel >= PixelKind::DXT1RGB && pixel <= PixelKind::DXT5RGBA;
    if (dxt && !s3tc) continue;
    for (const auto& kind : kinds) {
      // Block-compressed images are two-dimensional; depth has no volume form.
      if (compressed && (kind.type == GpuTextureKind::Type::Line || kind.type == GpuTextureKind::Type::Volume))
        continue;
      if (depth && kind.type == GpuTextureKind::Type::Volume) continue;
      std::vector<std::uint8_t> data(texture_byte_size(kind, pixel, 1), 0x3C);
      auto texture = make_texture(*server_, kind, pixel, std::span<const std::uint8_t>(data));
      // Checked after every upload, so the failure message names the very pair of pixel kind and
      // texture kind that GL refused.
      EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR))
          << pixel_kind_name(pixel) << " kind " << static_cast<int>(kind.type);
    }
  }
}

TEST_F(GlTest, FrameBufferClearsColourAndIntegerAttachments) {
  auto color = make_texture(*server_, GpuTextureKind::rectangle(3, 2), PixelKind::RGBA8);
  auto ints = make_texture(*server_, GpuTextureKind::rectangle(3, 2), PixelKind::R32UI);
  auto depth = make_texture(*server_, GpuTextureKind::rectangle(3, 2), PixelKind::D24S8);
  auto fb = server_->create_frame_buffer(Attachment::depth_stencil(depth),
                                         {Attachment::color(color), Attachment::color(ints)});
  ASSERT_TRUE(fb.is_ok()) << fb.error().message();
  // One clear colour serves both attachments: the RGBA8 one receives all four bytes, the R32UI one
  // takes the red value as the plain integer 10, not as a fraction of 255.
  fb.value()->clear(IRect{0, 0, 3, 2}, Rgba8{10, 20, 30, 40}, 1.0f, 0);
  auto rgba = fb.value()->read_pixels(ReadTarget::color(0));
  ASSERT_TRUE(rgba);
  // 3 x 2 pixels of 4 bytes make 24; the R32UI attachment has the same size, one 32-bit word per
  // pixel.
  ASSERT_EQ(rgba->size(), 24u);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_THAT(std::vector<std::uint8_t>(rgba->begin() + 4 * i, rgba->begin() + 4 * i + 4),
                ElementsAre(10, 20, 30, 40));
  auto words = fb.value()->read_pixels(ReadTarget::color(1));
  ASSERT_TRUE(words);
  std::vector<std::uint32_t> values(6);
  // Copied into real 32-bit integers, since the read returns bytes and reading them through a cast
  // pointer would break the aliasing rules.
  std::memcpy(values.data(), words->data(), 24);
  EXPECT_THAT(values, Each(10u));
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Holds all that one draw needs. The two textures are kept beside the frame buffer so that a test
// can also read them directly.
struct Scene {
  std::shared_ptr<GpuTexture> color, depth;
  std::shared_ptr<GpuFrameBuffer> fb;
  std::shared_ptr<GeometryBuffer> geometry;
  std::shared_ptr<GpuProgram> program;
};

// Builds an 8 x 8 target with colour and depth-stencil, and geometry from x, y pairs already in
// clip space, where -1 to 1 spans the target. The program passes positions through and writes
// opaque green, so a covered pixel reads 0, 255, 0, 255.
Scene make_scene(GraphicsServer& server, const std::vector<float>& positions,
                 const std::vector<TriangleIndices>& triangles) {
  Scene s;
  s.color = make_texture(server, GpuTextureKind::rectangle(8, 8), PixelKind::RGBA8);
  s.depth = make_texture(server, GpuTextureKind::rectangle(8, 8), PixelKind::D24S8);
  s.fb = server.create_frame_buffer(Attachment::depth_stencil(s.depth), {Attachment::color(s.color)}).value();
  GeometryBufferDescriptor desc;
  desc.name = "Triangle";
  desc.elements = ElementsDescriptor::of_triangles(triangles);
  // Two floats per vertex give a stride of 8 bytes; three vertices are 6 floats, 24 bytes. The
  // span only views the caller's vector, which must stay alive until the geometry buffer has been
  // created.
  desc.buffers.push_back({BufferUsage::StaticDraw,
                          {{0, AttributeKind::Float, 2, false, 0}},
                          {8, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(positions.data()),
                                                            positions.size() * 4)}});
  s.geometry = server.create_geometry_buffer(desc).value();
  // The name matters to the program cache test, which looks for "Flat" in the log.
  auto program = server.create_program(
      "Flat", "layout(location = 0) in vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n", 0,
      "out vec4 color;\nvoid main() { color = vec4(0.0, 1.0, 0.0, 1.0); }\n", 0, {});
  EXPECT_TRUE(program.is_ok()) << program.error().message();
  s.program = program.value();
  return s;
}

TEST_F(GlTest, TriangleDrawsAndReadsBack) {
  // Covers the lower-left half of the target.
  Scene s = make_scene(*server_, {-1, -1, 1, -1, -1, 1}, {{0, 1, 2}});
  s.fb->clear(IRect{0, 0, 8, 8}, Rgba8{0, 0, 0, 255}, 1.0f, 0);
  DrawParameters params;
  // With no face to cull, the winding of the triangle cannot decide whether it is drawn.
  params.cull_face.reset();
  auto drawn = s.fb->draw(*s.geometry, IRect{0, 0, 8, 8}, *s.program, params, {}, ElementRange::all());
  ASSERT_TRUE(drawn.is_ok());
  EXPECT_EQ(drawn.value().triangles, 1u);
  auto pixels = s.fb->read_pixels(ReadTarget::color(0)).value();
  auto at = [&](int x, int y) {
    // Eight pixels of 4 bytes to a row: at(1, 1) starts at byte 36 and at(6, 6) at byte 216.
    const std::size_t i = static_cast<std::size_t>((y * 8 + x) * 4);
    return std::vector<std::uint8_t>(pixels.begin() + i, pixels.begin() + i + 4);
  };
  EXPECT_THAT(at(1, 1), ElementsAre(0, 255, 0, 255));  // bottom row first
  // The slanted edge runs where x + y = 8 in pixels. The centre of (1, 1) sums to 3 and is
  // covered; that of (6, 6) sums to 13 and keeps the clear colour.
  EXPECT_THAT(at(6, 6), ElementsAre(0, 0, 0, 255));
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, AProgramFromTheCacheDrawsAsTheCompiledOneDid) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "programs";
  server().use_program_cache(folder);
  ASSERT_NE(server().program_cache(), nullptr) << "llvmpipe keeps program binaries";
  // Started before the first scene, so the messages of both program creations are captured.
  CapturedLog log;
  Scene compiled = make_scene(*server_, {-1, -1, 1, -1, -1, 1}, {{0, 1, 2}});
  // Compiling the first scene's program leaves exactly one entry in the folder. The second scene
  // has the same name and sources, so it finds that entry, which the log message confirms.
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
  Scene loaded = make_scene(*server_, {-1, -1, 1, -1, -1, 1}, {{0, 1, 2}});
  EXPECT_THAT(CapturedLog::lines(), ::testing::Contains("[INFO]: Shader Flat loaded from the program cache!"));

  loaded.fb->clear(IRect{0, 0, 8, 8}, Rgba8{0, 0, 0, 255}, 1.0f, 0);
  DrawParameters params;
  params.cull_face.reset();
  ASSERT_TRUE(loaded.fb->draw(*loaded.geometry, IRect{0, 0, 8, 8}, *loaded.program, params, {}, ElementRange::all())
                  .is_ok());
  auto pixels = loaded.fb->read_pixels(ReadTarget::color(0)).value();
  // Bytes 36 to 39 are pixel (1, 1), inside the triangle: (1 * 8 + 1) * 4 = 36. This shows that
  // the loaded program really draws and not merely that it loaded.
  EXPECT_THAT(std::vector<std::uint8_t>(pixels.begin() + 36, pixels.begin() + 40), ElementsAre(0, 255, 0, 255));
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
  std::filesystem::remove_all(folder);
}

TEST_F(GlTest, TextureReadsBackItsRowsTightlyPackedBottomFirst) {
  // Three-byte and two-byte pixels would be padded by GL's default pack alignment of 4.
  for (PixelKind pixel : {PixelKind::RGBA8, PixelKind::RGB8, PixelKind::RG8, PixelKind::R32F}) {
    // The width of 3 is what exposes padding: an RGB8 row is 9 bytes and would grow to 12, an RG8
    // row is 6 and would grow to 8.
    std::vector<std::uint8_t> data(image_2d_size_in_bytes(pixel, 3, 2));
    // At most 24 bytes are filled, so the values run from 1 to 162 without wrapping. All differ,
    // and a swapped row or shifted byte shows up in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // Float pixels get chosen values instead of the byte ramp. Some lie below 0 or above 1, so a
    // read that clamped to that range would fail.
    if (pixel == PixelKind::R32F) {
      const float values[6] = {0.5f, -1.0f, 2.25f, 100.0f, 0.0f, 3.0f};
      std::memcpy(data.data(), values, sizeof values);
    }
    auto texture = make_texture(*server_, GpuTextureKind::rectangle(3, 2), pixel, data);
    auto read = texture->read_pixels();
    ASSERT_TRUE(read.is_ok()) << pixel_kind_name(pixel) << ": " << read.error().message();
    EXPECT_EQ(read.value(), data) << pixel_kind_name(pixel);
  }
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, DrawnTextureReadsBackAsItsFrameBufferDoes) {
  Scene s = make_scene(*server_, {-1, -1, 1, -1, -1, 1}, {{0, 1, 2}});
  s.fb->clear(IRect{0, 0, 8, 8}, Rgba8{0, 0, 0, 255}, 1.0f, 0);
  DrawParameters params;
  params.cull_face.reset();
  ASSERT_TRUE(s.fb->draw(*s.geometry, IRect{0, 0, 8, 8}, *s.program, params, {}, ElementRange::all()).is_ok());
  auto read = s.color->read_pixels();
  ASSERT_TRUE(read.is_ok()) << read.error().message();
  // The texture's own read and the read through the scene's frame buffer must agree byte for byte,
  // including the order of rows.
  EXPECT_EQ(read.value(), s.fb->read_pixels(ReadTarget::color(0)).value());
  // Pixel 9 is the second of the second row, (1, 1), which the triangle covers.
  EXPECT_THAT(std::vector<std::uint8_t>(read.value().begin() + 4 * 9, read.value().begin() + 4 * 10),
              ElementsAre(0, 255, 0, 255));
  // The read's own frame buffer is gone and unbound: the target draws and clears as before.
  s.fb->clear(IRect{0, 0, 8, 8}, Rgba8{5, 6, 7, 8}, 1.0f, 0);
  auto cleared = s.color->read_pixels();
  ASSERT_TRUE(cleared.is_ok());
  EXPECT_THAT(std::vector<std::uint8_t>(cleared.value().begin(), cleared.value().begin() + 4), ElementsAre(5, 6, 7, 8));
  auto depth = s.depth->read_pixels();
  ASSERT_TRUE(depth.is_ok()) << depth.error().message();
  // Depth and stencil share 4 bytes per pixel, so 8 x 8 pixels give 256 bytes.
  EXPECT_EQ(depth.value().size(), 8u * 8u * 4u);
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, TextureReadBackRefusesWhatItCannotRead) {
  auto cube = make_texture(*server_, GpuTextureKind::cube(4), PixelKind::RGBA8);
  auto line = make_texture(*server_, GpuTextureKind::line(4), PixelKind::RGBA8);
  for (const auto& texture : {cube, line}) {
    auto read = texture->read_pixels();
    ASSERT_TRUE(read.is_err());
    EXPECT_EQ(read.error().message(), "Custom error: Only rectangular textures can be read from GPU!");
  }
  // A 4 x 4 DXT1 image is a single block of 8 bytes.
  const std::vector<std::uint8_t> block(8, 0);
  if (gl().has_extension("GL_EXT_texture_compression_s3tc")) {
    auto compressed = make_texture(*server_, GpuTextureKind::rectangle(4, 4), PixelKind::DXT1RGB, block);
    ASSERT_TRUE(compressed->read_pixels().is_err());
  }
  auto orphan = make_texture(*server_, GpuTextureKind::rectangle(2, 2), PixelKind::RGBA8);
  // The texture outlives both its server and the window. Its read must then return an error value
  // instead of reaching for a GL context that is gone.
  server_.reset();
  window_.reset();
  auto read = orphan->read_pixels();
  ASSERT_TRUE(read.is_err());
  EXPECT_TRUE(std::holds_alternative<framework_error::GraphicsServerUnavailable>(read.error().value()));
}

TEST_F(GlTest, OcclusionQueryCountsTheScissoredSamples) {
  // Two triangles cover the whole target. GL gives a sample on their shared diagonal to only one
  // of them, so none is counted twice.
  Scene s = make_scene(*server_, {-1, -1, 1, -1, 1, 1, -1, 1}, {{0, 1, 2}, {0, 2, 3}});
  s.fb->clear(IRect{0, 0, 8, 8}, Rgba8{0, 0, 0, 255}, 1.0f, 0);
  DrawParameters params;
  params.cull_face.reset();
  // The box is 2 wide and 3 high, which leaves 6 of the 64 samples.
  params.scissor_box = ScissorBox{2, 1, 2, 3};
  auto query = server_->create_query().value();
  query->begin(QueryKind::SamplesPassed);
  ASSERT_TRUE(s.fb->draw(*s.geometry, IRect{0, 0, 8, 8}, *s.program, params, {}, ElementRange::all()).is_ok());
  query->end();
  server_->finish();
  std::optional<QueryResult> result;
  // finish() has already waited for the GPU, so the loop polls without sleeping; its limit keeps a
  // result that does not arrive from hanging the test.
  for (int i = 0; i < 100 && !result; ++i) result = query->try_get_result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->samples, 6u);
}

TEST_F(GlTest, APassProfileCountsTheDrawsAndSamplesOfEveryGroupWithItsNestedOnes) {
  Scene s = make_scene(*server_, {-1, -1, 1, -1, 1, 1, -1, 1}, {{0, 1, 2}, {0, 2, 3}});
  DrawParameters params;
  params.cull_face.reset();
  // The draws overlap at one depth and nothing is cleared between them, so a depth test could
  // reject samples and spoil the counts.
  params.depth_test.reset();
  auto draw = [&](ScissorBox box) {
    params.scissor_box = box;
    ASSERT_TRUE(s.fb->draw(*s.geometry, IRect{0, 0, 8, 8}, *s.program, params, {}, ElementRange::all()).is_ok());
  };
  // An occlusion query of the caller's own inside a group leaves the group's count to it.
  auto query = server_->create_query().value();
  for (bool synchronous : {false, true}) {
    SCOPED_TRACE(synchronous);
    {
      // This scope ends after the profile has begun, so the profile meets an end whose beginning
      // it did not record. The three entries expected below show that it is left out.
      auto outer = server_->begin_scope("Before");  // opened before the profile: not in it
      server_->begin_pass_profile(synchronous);
    }
    {
      auto outer = server_->begin_scope("Outer");
      draw({0, 0, 2, 2});  // 4 samples
      {
        auto inner = server_->begin_scope("Inner");
        draw({0, 0, 3, 3});  // 9
        query->begin(QueryKind::SamplesPassed);
        draw({0, 0, 1, 1});  // 1, counted by the caller's query only
        query->end();
      }
      draw({0, 0, 1, 2});  // 2
    }
    draw({0, 0, 8, 8});  // 64, the frame's own
    const std::vector<PassProfile> profile = server_->end_pass_profile();
    ASSERT_EQ(profile.size(), 3u);
    struct Expected {
      const char* name;
      std::uint32_t depth;
      std::uint64_t draws, samples;
    };
    // Each group includes its nested ones. Inner has 2 draws but 9 samples, as the caller's query
    // took the other one; Outer has 4 + 9 + 2 = 15 in 4 draws; Frame adds the last draw, 15 + 64 =
    // 79 in 5.
    const Expected expected[] = {{"Frame", 0, 5, 79}, {"Outer", 1, 4, 15}, {"Inner", 2, 2, 9}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(profile[i].name, expected[i].name);
      EXPECT_EQ(profile[i].depth, expected[i].depth) << expected[i].name;
      EXPECT_EQ(profile[i].draw_calls, expected[i].draws) << expected[i].name;
      EXPECT_EQ(profile[i].samples_passed, expected[i].samples) << expected[i].name;
      EXPECT_GE(profile[i].gpu_milliseconds, 0.0);
    }
    // Outer lies within the frame, so its GPU time cannot exceed the frame's.
    EXPECT_GE(profile[0].gpu_milliseconds, profile[1].gpu_milliseconds);
    server_->finish();
    std::optional<QueryResult> result;
    for (int i = 0; i < 100 && !result; ++i) result = query->try_get_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->samples, 1u);
    // Outside a profile nothing is recorded.
    EXPECT_TRUE(server_->end_pass_profile().empty());
  }
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

// The busiest thread of a group may be any thread of the process, not the one that profiles: a
// helper, started before the profile as the rasteriser's threads are, burns processor time
// inside the group and lives on until the profile has ended.
TEST_F(GlTest, APassProfileTellsTheBusiestThreadOfEachGroup) {
  constexpr double BURN_MS = 40.0;
  for (bool synchronous : {false, true}) {
    SCOPED_TRACE(synchronous);
    std::atomic<int> stage{0};  // 1: may burn, 2: has burnt, 3: may end
    std::thread helper([&] {
      while (stage != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      auto milliseconds = [] {
        timespec now{};
        // Processor time of the calling thread alone: sleeping adds nothing, and being scheduled
        // out does not shorten the burn.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
      };
      const double from = milliseconds();
      while (milliseconds() - from < BURN_MS) {
      }
      stage = 2;
      while (stage != 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    server_->begin_pass_profile(synchronous);
    {
      auto group = server_->begin_scope("Burn");
      // The burn is released only once the group is open, and the group closes only after stage 2,
      // so all of the helper's work falls inside it.
      stage = 1;
      while (stage != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::vector<PassProfile> profile = server_->end_pass_profile();
    stage = 3;
    // Joined before the ASSERT below, which returns from the test on failure: destroying a thread
    // that is still joinable terminates the process.
    helper.join();
    ASSERT_EQ(profile.size(), 2u);
    const PassProfile& burn = profile[1];
    EXPECT_EQ(burn.name, "Burn");
    // Only a synchronous profile reports a busiest thread; otherwise the field stays exactly 0.
    if (!synchronous) {
      EXPECT_EQ(burn.busiest_thread_milliseconds, 0.0);
      continue;
    }
    // At least 36 of the 40 ms must be seen, while the calling thread below must stay under 20.
    EXPECT_GE(burn.busiest_thread_milliseconds, 0.9 * BURN_MS);
    // The calling thread only slept: the helper was the busiest.
    EXPECT_LT(burn.cpu_milliseconds, 0.5 * BURN_MS);
    // One thread's time is part of the whole process's time; 1 ms is allowed between the two
    // measurements.
    EXPECT_LE(burn.busiest_thread_milliseconds, burn.process_cpu_milliseconds + 1.0);
  }
}

TEST_F(GlTest, AsyncReadBackCompletesByPolling) {
  auto color = make_texture(*server_, GpuTextureKind::rectangle(4, 4), PixelKind::RGBA8);
  auto fb = server_->create_frame_buffer(std::nullopt, {Attachment::color(color)}).value();
  fb->clear(IRect{0, 0, 4, 4}, Rgba8{5, 6, 7, 8}, std::nullopt, std::nullopt);
  // 4 bytes by 16 pixels is 64 bytes, exactly the size of the 4 x 4 attachment.
  auto reader = server_->create_async_read_buffer("Readback", 4, 16).value();
  ASSERT_TRUE(reader->schedule_pixels_transfer(*fb, 0, std::nullopt).is_ok());
  std::optional<std::vector<std::uint8_t>> bytes;
  // At most 200 polls with 5 ms between them, about a second of sleep. The flush hands the
  // recorded commands to the driver, without which the transfer might not get under way.
  for (int poll = 0; poll < 200 && !bytes; ++poll) {
    server_->flush();
    bytes = reader->try_read();
    if (!bytes) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(bytes);
  EXPECT_FALSE(reader->is_request_running());
  ASSERT_EQ(bytes->size(), 64u);
  EXPECT_THAT(std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + 4), ElementsAre(5, 6, 7, 8));
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace tesmo::gl

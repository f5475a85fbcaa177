/*
 * Runs the real GL server over the recording fake and checks the exact calls it sends, along with
 * its byte counters, statistics, state cache and error messages. A test usually builds its objects
 * first, clears the recorded calls and then performs the one step it is about, so the counts cover
 * that step alone. Fields of the fake choose what GL answers, such as a failed mapping, an
 * incomplete frame buffer or a fence still waiting. Where an object outlives the server, the tests
 * check that it sends nothing or reports the disconnection.
 */
#include "graphics/gl/objects.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "fake_fixture.hpp"

namespace tesmo::gl {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ObjectsTest : public FakeServerTest {
 protected:
  // Creates the texture without data. The result is unwrapped at once, so tests that expect a
  // failure build their own descriptor instead.
  std::shared_ptr<GpuTexture> texture(GpuTextureKind kind, PixelKind pixel = PixelKind::RGBA8,
                                      std::uint64_t mips = 1) {
    GpuTextureDescriptor desc;
    desc.kind = kind;
    desc.pixel_kind = pixel;
    desc.mip_count = mips;
    return iface().create_texture(desc).value();
  }
  // The vertices are declared as three floats, 12 bytes, but given no data: the fake rasterises
  // nothing, and only the number of triangles matters to the tests.
  std::shared_ptr<GeometryBuffer> quad_geometry(std::span<const TriangleIndices> triangles) {
    GeometryBufferDescriptor desc;
    desc.name = "Quad";
    desc.elements = ElementsDescriptor::of_triangles(triangles);
    desc.buffers.push_back({BufferUsage::StaticDraw, {{0, AttributeKind::Float, 3, false, 0}}, {12, std::nullopt}});
    return iface().create_geometry_buffer(desc).value();
  }
};

TEST_F(ObjectsTest, BufferGrowthAndByteCounts) {
  auto buffer = iface().create_buffer({"Uniforms", 64, BufferKind::Uniform, BufferUsage::DynamicDraw}).value();
  EXPECT_EQ(iface().memory_usage().buffers, 64u);
  std::vector<std::uint8_t> data(100, 7);
  // 100 bytes do not fit in 64, so the storage is allocated anew with glBufferData, and both the
  // size and the server's byte counter follow.
  ASSERT_TRUE(buffer->write_data(data).is_ok());
  EXPECT_EQ(buffer->size(), 100u);
  EXPECT_EQ(iface().memory_usage().buffers, 100u);
  std::vector<std::uint8_t> small(10, 1);
  // A write that fits goes through glBufferSubData and does not shrink the buffer. The empty write
  // after it sends nothing, which is why the list below has only three calls.
  ASSERT_TRUE(buffer->write_data(small).is_ok());
  ASSERT_TRUE(buffer->write_data({}).is_ok());
  EXPECT_EQ(buffer->size(), 100u);
  EXPECT_THAT(fake.calls_starting("glBuffer"),
              ElementsAre("glBufferData(GL_UNIFORM_BUFFER, 64, null, GL_DYNAMIC_DRAW)",
                          "glBufferData(GL_UNIFORM_BUFFER, 100, ptr, GL_DYNAMIC_DRAW)",
                          "glBufferSubData(GL_UNIFORM_BUFFER, 0, 10, ptr)"));
  std::vector<std::uint8_t> back(12);
  ASSERT_TRUE(buffer->read_data(back).is_ok());
  // The first ten bytes are from the small write; the last two are still 7 from the larger one
  // before it.
  EXPECT_THAT(back, ElementsAre(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 7, 7));
  // When mapping fails, the read must come back as an error.
  fake.map_fails = true;
  EXPECT_TRUE(buffer->read_data(back).is_err());
  buffer.reset();
  EXPECT_EQ(iface().memory_usage().buffers, 0u);

  // A buffer of size 0 is created without any glBufferData call.
  auto empty = iface().create_buffer({"E", 0, BufferKind::Vertex, BufferUsage::StaticDraw}).value();
  EXPECT_EQ(fake.count("glBufferData(GL_ARRAY_BUFFER"), 0u);
  server_.reset();
  EXPECT_EQ(empty->write_data(data).error().message(), "Graphics server disconnected.");
  fake.clear_calls();
  empty.reset();  // released after the server: nothing is sent
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(ObjectsTest, BufferLabelsAndFailures) {
  // Object labels are sent only by a server made with named objects, so the default one is
  // replaced.
  make(true);
  auto buffer = iface().create_buffer({"Named", 4, BufferKind::Vertex, BufferUsage::StaticDraw});
  // The number after the name is the length of the label, 5 for "Named".
  EXPECT_EQ(fake.count("glObjectLabel(GL_BUFFER, 1, 5, \"Named\")"), 1u);
  fake.failing = {"glGenBuffers"};
  EXPECT_EQ(iface().create_buffer({"x", 4, BufferKind::Vertex, BufferUsage::StaticDraw}).error().message(),
            "Custom error: Unable to create Buffer object");
  // Only the first buffer's 4 bytes are counted; the failed creation added nothing.
  EXPECT_EQ(iface().memory_usage().buffers, 4u);
}

TEST_F(ObjectsTest, TextureLevelsClampAndTemporaryUnit) {
  // Occupies units 0 to 5, so unit 6 is the first free one. Creation has to use that for its
  // temporary binding and leave the others as they are.
  for (std::uint32_t unit = 0; unit < 6; ++unit) server().cache().set_texture(unit, GL_TEXTURE_2D, 100 + unit);
  fake.clear_calls();
  GpuTextureDescriptor desc;
  desc.kind = GpuTextureKind::rectangle(16, 16);
  desc.mip_count = 4;
  // Both levels lie beyond the four that exist, 0 to 3, so both are clamped to 3.
  desc.base_level = 7;
  desc.max_level = 10;
  auto tex = iface().create_texture(desc).value();
  EXPECT_EQ(fake.count("glActiveTexture(GL_TEXTURE6)"), 1u);
  EXPECT_EQ(fake.count("glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 3)"), 1u);
  EXPECT_EQ(fake.count("glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 3)"), 2u);
  EXPECT_EQ(fake.count("glTexImage2D"), 4u);
  // The temporary unit is empty again afterwards, but it stays the active one: there is no call to
  // switch back.
  EXPECT_EQ(server().cache().texture_unit(6)[0].texture, 0u);
  EXPECT_EQ(server().cache().active_texture_unit(), 6u);
  // The levels are 16, 8, 4 and 2 pixels square, 340 pixels in all, which at 4 bytes each is 1360.
  EXPECT_EQ(iface().memory_usage().textures, 4u * (256 + 64 + 16 + 4));
}

TEST_F(ObjectsTest, NonSquareTexturesStopAtTheLastFullLevel) {
  // The single row cannot be halved, so level 0 is the last one sampled, even though all three
  // levels are uploaded.
  auto tex = texture(GpuTextureKind::rectangle(4, 1), PixelKind::RGBA8, 3);
  EXPECT_EQ(fake.count("glTexImage2D"), 3u);  // the byte layout keeps every level
  EXPECT_EQ(fake.count("glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0)"), 2u);
}

TEST_F(ObjectsTest, TextureDataChecksAndCounterFollowsRedefinitions) {
  GpuTextureDescriptor desc;
  desc.kind = GpuTextureKind::rectangle(4, 4);
  desc.mip_count = 3;
  // Levels of 4, 2 and 1 pixels square hold 16 + 4 + 1 = 21 pixels, 84 bytes, so this data is one
  // byte short.
  std::vector<std::uint8_t> short_data(83);
  desc.data = short_data;
  EXPECT_EQ(iface().create_texture(desc).error().message(),
            "Texture has invalid data (insufficent size): expected 84, actual: 83");
  desc.data.reset();
  // A compressed texture needs its data at creation; having none is an error here, whereas RGBA8
  // textures are created without it elsewhere in these tests.
  desc.pixel_kind = PixelKind::DXT5RGBA;
  EXPECT_EQ(iface().create_texture(desc).error().message(),
            "None variant was passed as texture data, but engine does not support it.");
  // Neither refused texture may leave bytes in the counter.
  EXPECT_EQ(iface().memory_usage().textures, 0u);

  auto tex = texture(GpuTextureKind::rectangle(8, 8));
  EXPECT_EQ(iface().memory_usage().textures, 256u);
  // Redefining the image replaces its share of the counter: 8 x 8 x 4 = 256 bytes go and 2 x 2 x 4
  // = 16 come in.
  ASSERT_TRUE(tex->set_data(GpuTextureKind::rectangle(2, 2), PixelKind::RGBA8, 1, std::nullopt).is_ok());
  EXPECT_EQ(iface().memory_usage().textures, 16u);
  tex.reset();
  EXPECT_EQ(iface().memory_usage().textures, 0u);
}

TEST_F(ObjectsTest, CubeFacesReadTheirSlices) {
  // Six faces of 2 x 2 pixels at 3 bytes, 72 bytes in one block, uploaded with one call per face.
  // A row is only 6 bytes long, hence the unpack alignment of 1.
  std::vector<std::uint8_t> data(6 * 2 * 2 * 3);
  GpuTextureDescriptor desc;
  desc.kind = GpuTextureKind::cube(2);
  desc.pixel_kind = PixelKind::RGB8;
  desc.data = data;
  auto tex = iface().create_texture(desc).value();
  EXPECT_EQ(fake.count("glTexImage2D(GL_TEXTURE_CUBE_MAP_"), 6u);
  EXPECT_EQ(fake.count("glPixelStorei(GL_UNPACK_ALIGNMENT, 1)"), 1u);
}

TEST_F(ObjectsTest, LuminanceSwizzleNeedsTheExtension) {
  auto with = texture(GpuTextureKind::rectangle(2, 2), PixelKind::LuminanceAlpha8);
  EXPECT_EQ(fake.count("glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA"), 1u);
  // The list now lacks the swizzle extension. It is set before make(), so that the new server is
  // built with it; make() also clears the calls, so the count below starts at zero.
  fake.extensions = {"GL_KHR_debug"};
  make();
  auto without = texture(GpuTextureKind::rectangle(2, 2), PixelKind::LuminanceAlpha8);
  EXPECT_EQ(fake.count("glTexParameteriv"), 0u);
}

TEST_F(ObjectsTest, ReleasedTextureIsForgottenOnEveryUnit) {
  auto tex = texture(GpuTextureKind::rectangle(2, 2));
  const GLuint id = static_cast<GlTexture&>(*tex).id();
  server().cache().set_texture(1, GL_TEXTURE_2D, id);
  server().cache().set_texture(4, GL_TEXTURE_2D, id);
  fake.clear_calls();
  tex.reset();
  // One delete is enough for GL, which drops a deleted texture from the current context's units by
  // itself. The cache must drop it from both units too, or a later texture with the same name
  // would seem to be bound already.
  EXPECT_THAT(fake.calls(), ElementsAre("glDeleteTextures(1, ptr)"));
  EXPECT_EQ(server().cache().texture_unit(1)[0].texture, 0u);
  EXPECT_EQ(server().cache().texture_unit(4)[0].texture, 0u);
}

TEST_F(ObjectsTest, DrawsBindASamplerOnlyWhereTheUnitHoldsAnother) {
  auto geometry = quad_geometry(std::vector<TriangleIndices>(2, TriangleIndices{0, 1, 2}));
  auto program = iface().create_program("P", "void main(){}", 0, "void main(){}", 0, {}).value();
  auto fb = iface().back_buffer();
  auto tex = texture(GpuTextureKind::rectangle(2, 2));
  auto sampler = iface().create_sampler(GpuSamplerDescriptor{}).value();
  const GLuint id = static_cast<GlSampler&>(*sampler).id();
  auto draw = [&](const std::shared_ptr<GpuSampler>& s) {
    const ResourceBinding bindings[] = {ResourceBinding::make_texture(tex, s, 3)};
    const ResourceBindGroup groups[] = {{bindings}};
    ASSERT_TRUE(fb->draw(*geometry, IRect{0, 0, 8, 8}, *program, DrawParameters{}, groups, ElementRange::all()).is_ok());
  };
  const std::string bind = fmt::format("glBindSampler(3, {})", id);
  fake.clear_calls();
  draw(sampler);
  draw(sampler);
  // The first draw binds; the second finds the same sampler on unit 3 and sends nothing.
  EXPECT_EQ(fake.count(bind), 1u);

  // A deleted sampler leaves its units, so a later one given the same name is bound again.
  sampler.reset();
  EXPECT_EQ(server().cache().sampler(3), 0u);
  sampler = iface().create_sampler(GpuSamplerDescriptor{}).value();
  // Built from the new sampler's own name, so the check holds whether or not GL hands out the old
  // name again.
  const std::string bind_new = fmt::format("glBindSampler(3, {})", static_cast<GlSampler&>(*sampler).id());
  fake.clear_calls();
  draw(sampler);
  EXPECT_EQ(fake.count(bind_new), 1u);

  // Making a sampler binds unit 0 for its set-up and leaves it empty.
  auto on_unit_zero = [&] {
    const ResourceBinding bindings[] = {ResourceBinding::make_texture(tex, sampler, 0)};
    const ResourceBindGroup groups[] = {{bindings}};
    ASSERT_TRUE(fb->draw(*geometry, IRect{0, 0, 8, 8}, *program, DrawParameters{}, groups, ElementRange::all()).is_ok());
  };
  on_unit_zero();
  // The draw before this put the sampler on unit 0 and creating another one displaced it. The
  // cache has to know that, or the next draw would skip a bind it needs.
  auto other = iface().create_sampler(GpuSamplerDescriptor{}).value();
  fake.clear_calls();
  on_unit_zero();
  EXPECT_EQ(fake.count(fmt::format("glBindSampler(0, {})", static_cast<GlSampler&>(*sampler).id())), 1u);
}

// A texture the linked program does not read is not bound: a driver may check every binding that
// changes before a draw. A unit of no texture resource is bound as asked.
TEST_F(ObjectsTest, DrawsBindNoTextureTheProgramDoesNotRead) {
  // The fake reports no such uniform in the linked program, as GL does for one that the shaders do
  // not use.
  fake.missing_uniforms = {"unread"};
  auto sampler_on = [](std::string name, std::uint64_t unit) {
    return ShaderResourceDefinition{std::move(name), shader_resource::Texture{}, unit};
  };
  const std::vector<ShaderResourceDefinition> resources = {sampler_on("read", 2), sampler_on("unread", 3)};
  auto program = iface().create_program("P", "void main(){}", 0, "void main(){}", 0, resources).value();
  auto geometry = quad_geometry(std::vector<TriangleIndices>(1, TriangleIndices{0, 1, 2}));
  auto fb = iface().back_buffer();
  auto tex = texture(GpuTextureKind::rectangle(2, 2));
  auto sampler = iface().create_sampler(GpuSamplerDescriptor{}).value();
  // The three units cover the three cases: 2 belongs to a resource that is read, 3 to one that is
  // not, and 4 to no declared resource.
  const ResourceBinding bindings[] = {ResourceBinding::make_texture(tex, sampler, 2),
                                      ResourceBinding::make_texture(tex, sampler, 3),
                                      ResourceBinding::make_texture(tex, sampler, 4)};
  const ResourceBindGroup groups[] = {{bindings}};
  fake.clear_calls();
  ASSERT_TRUE(fb->draw(*geometry, IRect{0, 0, 8, 8}, *program, DrawParameters{}, groups, ElementRange::all()).is_ok());
  const GLuint id = static_cast<GlSampler&>(*sampler).id();
  EXPECT_EQ(fake.count(fmt::format("glBindSampler(2, {})", id)), 1u);
  EXPECT_EQ(fake.count(fmt::format("glBindSampler(3, {})", id)), 0u);
  EXPECT_EQ(fake.count(fmt::format("glBindSampler(4, {})", id)), 1u);
  // Unit 3 is not even made active, so its texture is skipped along with its sampler.
  EXPECT_EQ(fake.count("glActiveTexture(GL_TEXTURE3)"), 0u);
  EXPECT_EQ(server().cache().sampler(3), 0u);
}

TEST_F(ObjectsTest, GenerateMipmapSetsTheFullChain) {
  // The texture starts with a single level. GL neither generates nor samples levels above
  // GL_TEXTURE_MAX_LEVEL, so that has to be raised for the mipmaps to be of use.
  auto tex = texture(GpuTextureKind::rectangle(300, 200));
  fake.clear_calls();
  iface().generate_mipmap(tex);
  EXPECT_EQ(fake.count("glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 9)"), 1u);
  EXPECT_EQ(fake.count("glGenerateMipmap(GL_TEXTURE_2D)"), 1u);
}

TEST_F(ObjectsTest, RenderTargetCountsItsBytes) {
  auto target = iface().create_2d_render_target("rt", PixelKind::RGBA8, 640, 480);
  // 640 x 480 pixels of 4 bytes.
  EXPECT_EQ(iface().memory_usage().textures, 1'228'800u);
}

TEST_F(ObjectsTest, SamplerClampsAnisotropy) {
  GpuSamplerDescriptor desc;
  desc.anisotropy = 0.5f;
  auto a = iface().create_sampler(desc).value();
  desc.anisotropy = 32.0f;
  auto b = iface().create_sampler(desc).value();
  // 0.5 is raised to 1 and, for the second sampler, 32 is lowered to 16. Matching the whole list
  // also shows that the value is sent once for each sampler.
  EXPECT_THAT(fake.calls_starting("glSamplerParameterf(1, GL_TEXTURE_MAX_ANISOTROPY"),
              ElementsAre("glSamplerParameterf(1, GL_TEXTURE_MAX_ANISOTROPY, 1)"));
  EXPECT_THAT(fake.calls_starting("glSamplerParameterf(2, GL_TEXTURE_MAX_ANISOTROPY"),
              ElementsAre("glSamplerParameterf(2, GL_TEXTURE_MAX_ANISOTROPY, 16)"));
}

TEST_F(ObjectsTest, FrameBufferCreationBindsAndRestores) {
  // Some other frame buffer is bound first, and the statistics are reset so that this bind is not
  // counted.
  server().cache().set_framebuffer(42);
  iface().reset_pipeline_statistics();
  auto depth = texture(GpuTextureKind::rectangle(4, 4), PixelKind::D24S8);
  fake.clear_calls();
  auto fb = iface().create_frame_buffer(Attachment::depth_stencil(depth), {}).value();
  // With no colour attachment the draw buffer list still has one entry, 0, which is GL_NONE.
  EXPECT_EQ(fake.count("glDrawBuffers(1, [0])"), 1u);
  EXPECT_EQ(server().cache().draw_framebuffer(), 0u);
  // One change binds the new frame buffer and one goes back to 0, the window's, rather than to the
  // 42 that was bound before.
  EXPECT_EQ(iface().pipeline_statistics().framebuffer_binding_changes, 2u);

  fake.framebuffer_status = 0;
  auto color = texture(GpuTextureKind::rectangle(4, 4));
  EXPECT_EQ(iface().create_frame_buffer(std::nullopt, {Attachment::color(color)}).error().message(),
            "OpenGL failed to construct framebuffer.");
  EXPECT_EQ(color.use_count(), 1);  // the failed frame buffer gave its share back
}

TEST_F(ObjectsTest, FrameBufferClearByAttachmentKind) {
  fake.framebuffer_status = 0x8CD5;
  auto depth = texture(GpuTextureKind::rectangle(4, 4), PixelKind::D24S8);
  auto ints = texture(GpuTextureKind::rectangle(4, 4), PixelKind::R32UI);
  auto fb = iface().create_frame_buffer(Attachment::depth_stencil(depth), {Attachment::color(ints)}).value();
  fake.clear_calls();
  // Only the stencil value is given, so the stencil is cleared alone and the depth of the shared
  // attachment is left as it is.
  fb->clear(IRect{0, 0, 4, 4}, std::nullopt, std::nullopt, 3);
  EXPECT_EQ(fake.count("glClearBufferiv(GL_STENCIL, 0, ptr)"), 1u);
  EXPECT_EQ(fake.count("glClearBufferfv(GL_DEPTH"), 0u);
  // With both values given, depth and stencil are cleared in one combined call. The R32UI
  // attachment needs the unsigned form of the colour clear, because GL leaves a float clear of an
  // integer buffer undefined.
  fb->clear(IRect{0, 0, 4, 4}, Rgba8{1, 2, 3, 4}, 1.0f, 0);
  EXPECT_EQ(fake.count("glClearBufferfi(GL_DEPTH_STENCIL, 0, 1, 0)"), 1u);
  EXPECT_EQ(fake.count("glClearBufferuiv(GL_COLOR, 0, ptr)"), 1u);
}

TEST_F(ObjectsTest, ReadPixelsMissingAttachmentsAndWindow) {
  auto cube = texture(GpuTextureKind::cube(4));
  auto fb = iface().create_frame_buffer(std::nullopt, {Attachment::color(cube)}).value();
  // A cube attachment, an index with no attachment and the window's back buffer each give no value
  // rather than an error.
  EXPECT_FALSE(fb->read_pixels(ReadTarget::color(0)).has_value());
  EXPECT_FALSE(fb->read_pixels(ReadTarget::color(3)).has_value());
  EXPECT_FALSE(iface().back_buffer()->read_pixels(ReadTarget::color(0)).has_value());
  auto rgb = texture(GpuTextureKind::rectangle(3, 2), PixelKind::RGB8);
  auto fb2 = iface().create_frame_buffer(std::nullopt, {Attachment::color(rgb)}).value();
  auto pixels = fb2->read_pixels(ReadTarget::color(0));
  ASSERT_TRUE(pixels.has_value());
  // Two rows of 9 bytes. With GL's default pack alignment of 4 each row would take 12, so the
  // alignment is set to 1.
  EXPECT_EQ(pixels->size(), 18u);
  EXPECT_EQ(fake.count("glPixelStorei(GL_PACK_ALIGNMENT, 1)"), 1u);
}

TEST_F(ObjectsTest, QueryNamesAreReused) {
  auto a = iface().create_query().value();
  auto b = iface().create_query().value();
  const GLuint ida = static_cast<GlQuery&>(*a).id(), idb = static_cast<GlQuery&>(*b).id();
  a.reset();
  b.reset();
  auto c = iface().create_query().value();
  auto d = iface().create_query().value();
  // Released names are handed out again, the last one returned first: b was released after a, so c
  // gets b's name and d gets a's. Only the first two queries generate names.
  EXPECT_EQ(static_cast<GlQuery&>(*c).id(), idb);
  EXPECT_EQ(static_cast<GlQuery&>(*d).id(), ida);
  EXPECT_EQ(fake.count("glGenQueries"), 2u);

  EXPECT_FALSE(c->is_started());
  fake.clear_calls();
  // A reused name starts out as not begun, so polling it answers at once without asking GL.
  EXPECT_FALSE(c->try_get_result().has_value());
  EXPECT_TRUE(fake.calls().empty());
  c->begin(QueryKind::AnySamplesPassed);
  c->end();
  EXPECT_TRUE(c->is_started());
  fake.query_value = 37;
  // For this kind any nonzero value, here 37, means true, and the sample count stays 0.
  EXPECT_EQ(c->try_get_result(), (QueryResult{QueryKind::AnySamplesPassed, 0, true}));
  d->begin(QueryKind::SamplesPassed);
  fake.query_value = 0;
  EXPECT_EQ(d->try_get_result(), (QueryResult{QueryKind::SamplesPassed, 0, false}));
  // d was begun but not ended, so its active kind is still set.
  EXPECT_THAT(d->debug_string(), HasSubstr("active_query: Some(SamplesPassed)"));
  server_.reset();
  c.reset();  // the server is gone: nothing to give back
}

TEST_F(ObjectsTest, GeometryLabelsOffsetsAndFailures) {
  make(true);
  const TriangleIndices tris[] = {{0, 1, 2}};
  GeometryBufferDescriptor desc;
  desc.name = "Surface";
  desc.elements = ElementsDescriptor::of_triangles(tris);
  // No offsets are given; they add up in order: 12 bytes of floats, then 8, then 4 single bytes,
  // giving offsets 0, 12 and 20 and filling the 24-byte vertex. The last value in each entry is
  // the instance divisor.
  std::vector<AttributeDefinition> attributes = {{0, AttributeKind::Float, 3, false, 0},
                                                 {1, AttributeKind::Float, 2, false, 0},
                                                 {2, AttributeKind::UnsignedByte, 4, true, 1}};
  desc.buffers.push_back({BufferUsage::StaticDraw, attributes, {24, std::nullopt}});
  desc.buffers.push_back({BufferUsage::StaticDraw, {}, {4, std::nullopt}});
  auto geometry = iface().create_geometry_buffer(desc).value();
  EXPECT_EQ(fake.count("glObjectLabel(GL_BUFFER, 2, 20, \"SurfaceElementBuffer\")"), 1u);
  EXPECT_EQ(fake.count("glObjectLabel(GL_BUFFER, 3, 20, \"SurfaceVertexBuffer0\")"), 1u);
  EXPECT_EQ(fake.count("glObjectLabel(GL_BUFFER, 4, 20, \"SurfaceVertexBuffer1\")"), 1u);
  EXPECT_THAT(fake.calls_starting("glVertexAttribPointer"),
              ElementsAre("glVertexAttribPointer(0, 3, GL_FLOAT, false, 24, 0)",
                          "glVertexAttribPointer(1, 2, GL_FLOAT, false, 24, 12)",
                          "glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, true, 24, 20)"));
  EXPECT_EQ(fake.count("glVertexAttribDivisor(2, 1)"), 1u);
  // The vertex array is unbound once built, because an element buffer bound while it is current
  // would replace its own.
  EXPECT_EQ(server().cache().vertex_array(), 0u);

  desc.buffers.resize(1);
  // The attributes still need 24 bytes, so a vertex of 20 cannot hold them and creation is
  // refused.
  desc.buffers[0].data.element_size = 20;
  fake.clear_calls();
  EXPECT_EQ(iface().create_geometry_buffer(desc).error().message(),
            "An attribute descriptor tried to define an attribute that does not exist in vertex or "
            "doesn't match size.");
  // The half-built vertex array is deleted, not left bound.
  EXPECT_EQ(fake.count("glDeleteVertexArrays"), 1u);
  EXPECT_EQ(server().cache().vertex_array(), 0u);
}

// A buffer that implements the interface but was not made by the GL server, for the check that a
// draw accepts only OpenGL buffers.
struct ForeignBuffer : GpuBuffer {
  BufferUsage usage() const override { return BufferUsage::StaticDraw; }
  BufferKind kind() const override { return BufferKind::Uniform; }
  std::uint64_t size() const override { return 0; }
  Result<void, FrameworkError> write_data(std::span<const std::uint8_t>) override { return {}; }
  Result<void, FrameworkError> read_data(std::span<std::uint8_t>) override { return {}; }
};

TEST_F(ObjectsTest, DrawRangesAndRepeatedDraws) {
  std::vector<TriangleIndices> tris(12, TriangleIndices{0, 1, 2});
  auto geometry = quad_geometry(tris);
  auto program = iface().create_program("P", "void main(){}", 0, "void main(){}", 0, {}).value();
  auto fb = iface().back_buffer();
  auto uniforms = iface().create_buffer({"U", 64, BufferKind::Uniform, BufferUsage::DynamicDraw}).value();
  const ResourceBinding bindings[] = {ResourceBinding::make_buffer(uniforms, 0)};
  const ResourceBindGroup groups[] = {{bindings}};
  DrawParameters params;
  const IRect viewport{0, 0, 8, 8};

  auto bad = fb->draw(*geometry, viewport, *program, params, groups, ElementRange::specific(10, 5));
  EXPECT_EQ(bad.error().message(),
            "Tried to draw element from GeometryBuffer that does not have enough elements: start: 10, "
            "end: 15, total: 12");
  // 5 plus the largest 64-bit value wraps round to 4, which would pass a plain comparison with 12.
  // The range check has to notice the overflow.
  auto wrap = fb->draw(*geometry, viewport, *program, params, groups,
                       ElementRange::specific(5, std::numeric_limits<std::uint64_t>::max()));
  EXPECT_TRUE(wrap.is_err());

  fake.clear_calls();
  // 7 + 5 = 12 ends exactly at the last triangle, which is allowed. Five triangles are 15 indices,
  // and the start lies 7 * 3 indices of 4 bytes in, at byte 84.
  auto ok = fb->draw(*geometry, viewport, *program, params, groups, ElementRange::specific(7, 5));
  EXPECT_EQ(ok.value().triangles, 5u);
  EXPECT_EQ(fake.count("glDrawElements(GL_TRIANGLES, 15, GL_UNSIGNED_INT, 84)"), 1u);

  iface().reset_pipeline_statistics();
  fake.clear_calls();
  ASSERT_TRUE(fb->draw(*geometry, viewport, *program, params, groups, ElementRange::specific(7, 5)).is_ok());
  const GLuint uniform_id = static_cast<GlBuffer&>(*uniforms).id();
  // Everything the cache tracks is unchanged since the last draw, so nothing is sent for it. The
  // uniform buffer is bound again on each draw, and that bind is not part of the statistics
  // compared below.
  EXPECT_THAT(fake.calls(), ElementsAre(fmt::format("glBindBufferBase(GL_UNIFORM_BUFFER, 0, {})", uniform_id),
                                        "glDrawElements(GL_TRIANGLES, 15, GL_UNSIGNED_INT, 84)"));
  EXPECT_EQ(iface().pipeline_statistics(), PipelineStatistics{});

  auto instanced = fb->draw_instances(4, *geometry, viewport, *program, params, groups, ElementRange::all());
  // 12 triangles in 4 instances.
  EXPECT_EQ(instanced.value().triangles, 48u);

  auto empty = quad_geometry({});
  fake.clear_calls();
  // An empty geometry is a successful draw of 0 triangles, and no draw call goes to GL.
  EXPECT_EQ(fb->draw(*empty, viewport, *program, params, {}, ElementRange::all()).value().triangles, 0u);
  EXPECT_EQ(fake.count("glDrawElements"), 0u);

  const ResourceBinding foreign[] = {ResourceBinding::make_buffer(std::make_shared<ForeignBuffer>(), 0)};
  const ResourceBindGroup foreign_groups[] = {{foreign}};
  // The statement runs in a child process that is expected to end with this message, so the test
  // itself carries on.
  EXPECT_DEATH((void)fb->draw(*geometry, viewport, *program, params, foreign_groups, ElementRange::all()),
               "Must be OpenGL buffer");
}

TEST_F(ObjectsTest, RecordedDrawsGoOutOnceTheOldestHasWaitedTheInterval) {
  // Times in milliseconds of an interval of 4: the draw at which a flush is due, or none.
  SubmitPacer pacer(4);
  struct Step {
    std::int64_t at;
    bool submitted_before;
    bool flushes;
  };
  // A draw is due when the oldest draw not yet submitted is at least 4 ms old. At 8 the wait since
  // 5 is only 3. At 20 it would be 15, but the submission in between has cleared it, so 20 starts
  // a new wait and 24 ends it.
  const Step steps[] = {
      {0, false, false},   // the first draw waits from here
      {3, false, false},   // 3 waited
      {4, false, true},    // 4 waited: everything so far goes out
      {5, false, false},   // a new wait from here
      {8, false, false},   //
      {20, true, false},   // a finish or a swap came between: the wait starts again
      {23, false, false},  //
      {24, false, true},   //
  };
  for (const Step& step : steps) {
    if (step.submitted_before) pacer.submitted();
    EXPECT_EQ(pacer.drawn(step.at), step.flushes) << "draw at " << step.at;
  }
  SubmitPacer never(SubmitPacer::NEVER);
  EXPECT_FALSE(never.drawn(0));
  // Even the longest possible wait does not make this pacer flush.
  EXPECT_FALSE(never.drawn(std::numeric_limits<std::int64_t>::max()));

  // The server asks after every draw: with no interval, every second draw flushes, and a finish
  // in between starts the count again.
  server().set_submit_interval(0);
  std::vector<TriangleIndices> tris(2, TriangleIndices{0, 1, 2});
  auto geometry = quad_geometry(tris);
  auto program = iface().create_program("P", "void main(){}", 0, "void main(){}", 0, {}).value();
  auto fb = iface().back_buffer();
  auto draw = [&] {
    ASSERT_TRUE(fb->draw(*geometry, IRect{0, 0, 8, 8}, *program, DrawParameters{}, {}, ElementRange::all()).is_ok());
  };
  fake.clear_calls();
  draw();
  EXPECT_EQ(fake.count("glFlush"), 0u);
  draw();
  EXPECT_EQ(fake.count("glFlush"), 1u);
  draw();
  // The finish submits the draw before it, so the next draw starts a new wait instead of flushing
  // and the count stays at 1. The instanced draw is then the second one waiting and flushes.
  iface().finish();
  draw();
  EXPECT_EQ(fake.count("glFlush"), 1u);
  ASSERT_TRUE(fb->draw_instances(3, *geometry, IRect{0, 0, 8, 8}, *program, DrawParameters{}, {}, ElementRange::all())
                  .is_ok());
  EXPECT_EQ(fake.count("glFlush"), 2u);
}

TEST_F(ObjectsTest, AsyncReadBackChecksAndFencePolling) {
  auto color = texture(GpuTextureKind::rectangle(10, 20));
  auto fb = iface().create_frame_buffer(std::nullopt, {Attachment::color(color)}).value();
  // 4 bytes by 100 pixels is 400, while the attachment's 10 x 20 pixels need 800. The sizes must
  // match exactly, and a refused request leaves none running.
  auto reader = iface().create_async_read_buffer("Read", 4, 100).value();
  const GLuint fb_id = static_cast<GlFrameBuffer&>(*fb).id();
  EXPECT_EQ(reader->schedule_pixels_transfer(*fb, 0, std::nullopt).error().message(),
            fmt::format("Custom error: Pixel buffer size 400 does not match the size 800 of the color "
                        "attachment 0 of the frame buffer Some({})",
                        fb_id));
  EXPECT_EQ(reader->schedule_pixels_transfer(*fb, 2, std::nullopt).error().message(),
            fmt::format("Custom error: Framebuffer Some({}) does not have 2 color attachment!", fb_id));
  EXPECT_FALSE(reader->is_request_running());

  auto right = iface().create_async_read_buffer("Read", 4, 200).value();
  fake.fence_status = GL_TIMEOUT_EXPIRED;
  ASSERT_TRUE(right->schedule_pixels_transfer(*fb, 0, std::nullopt).is_ok());
  // Scheduling again while a transfer is in flight succeeds but starts nothing new, as the single
  // fence shows.
  ASSERT_TRUE(right->schedule_pixels_transfer(*fb, 0, std::nullopt).is_ok());
  EXPECT_EQ(fake.count("glFenceSync"), 1u);
  // A timeout means the GPU is not done yet: there is no result, and the request goes on running.
  EXPECT_FALSE(right->try_read().has_value());
  EXPECT_TRUE(right->is_request_running());
  fake.fence_status = GL_WAIT_FAILED;
  EXPECT_FALSE(right->try_read().has_value());
  EXPECT_FALSE(right->is_request_running());  // a failed wait does not keep it in flight for ever
  fake.fence_status = GL_ALREADY_SIGNALED;
  // After the failed wait the same reader can be used again. With the fence signalled, one poll
  // returns the whole 800 bytes.
  ASSERT_TRUE(right->schedule_pixels_transfer(*fb, 0, std::nullopt).is_ok());
  auto bytes = right->try_read();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), 800u);
}

}  // namespace
}  // namespace tesmo::gl

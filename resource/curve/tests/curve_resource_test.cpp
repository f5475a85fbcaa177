// Curve resources: both visitor forms load to the same curve, bad files fail with their error,
// and the loader's answers.
#include <gtest/gtest.h>

#include "core/math/curve_meta.hpp"
#include "core/visitor/visitor.hpp"
#include "resource/curve/curve_resource.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo {
namespace {

// Keys of two kinds and a name give the round trip more to preserve than bare positions and
// values.
Curve sample_curve() {
  Curve c = Curve::from_keys({CurveKey(0.0f, 1.0f, CurveKeyKind::Linear{}), CurveKey(2.0f, 3.0f, CurveKeyKind::Cubic{0.5f, -0.5f})});
  c.name = "speed";
  return c;
}

// Taken by value because visiting needs a mutable curve: the same function fills the curve when
// the visitor is reading. The default region is the one the loader looks for; another name gives a
// well-formed file without a curve where it is expected.
Visitor written(Curve curve, std::string_view region = "Curve") {
  Visitor v;
  EXPECT_TRUE(tesmo::visit(curve, region, v).is_ok());
  return v;
}

Result<std::unique_ptr<ResourceData>, LoadError> load(const Bytes& bytes) {
  auto io = std::make_shared<test::MemoryIo>();
  {
    // The lock is confined to this block so that it is released before the loader goes through the
    // same io.
    std::lock_guard l(io->mutex);
    io->files["a.curve"] = bytes;
  }
  CurveLoader loader;
  return block_on(loader.load("a.curve", io));
}

Bytes text_bytes(const Visitor& v) {
  std::string s = save_ascii_to_string(v);
  return Bytes(s.begin(), s.end());
}

TEST(CurveResource, TextAndBinaryFormsLoadTheSameCurve) {
  const Curve curve = sample_curve();
  // Both forms are written from one curve object, so the two results are held against the same
  // expected value.
  auto from_text = load(text_bytes(written(curve)));
  auto from_binary = load(save_binary_to_vec(written(curve)).value());
  ASSERT_TRUE(from_text.is_ok()) << from_text.error().display_text();
  ASSERT_TRUE(from_binary.is_ok()) << from_binary.error().display_text();
  EXPECT_EQ(static_cast<const CurveResourceState&>(**from_text).curve, curve);
  EXPECT_EQ(static_cast<const CurveResourceState&>(**from_binary).curve, curve);
}

TEST(CurveResource, BadFiles) {
  // The first case is one byte shorter than a tag, the second is long enough but carries a foreign
  // tag. Both must end in the same message.
  struct Case {
    Bytes bytes;
    std::string text;
  } cases[] = {
      {Bytes{'T', 'T', 'A'}, "An error that may occur due to version incompatibilities. not supported format"},
      {Bytes{'R', 'I', 'F', 'F', 0, 0}, "An error that may occur due to version incompatibilities. not supported format"},
  };
  for (const Case& c : cases) {
    auto r = load(c.bytes);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().display_text(), c.text);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It shows that the curve error is kept inside the LoadError with its kind.
    EXPECT_EQ(r.error().debug_text().rfind("LoadError(Some(Visit(", 0), 0u) << r.error().debug_text();
  }
  // The tag is valid here, so this gets past the format check and fails while the curve is
  // visited.
  auto no_region = load(text_bytes(written(sample_curve(), "Other")));
  ASSERT_TRUE(no_region.is_err());
  EXPECT_EQ(no_region.error().display_text().rfind("An error that may occur due to version incompatibilities. ", 0), 0u);

  auto io = std::make_shared<test::MemoryIo>();
  CurveLoader loader;
  // The io holds no files, so the read itself fails and the message takes the Io wording.
  auto missing = block_on(loader.load("none.crv", io));
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().display_text(), "A file load error has occurred Io error: No such file or directory (os error 2)");
}

TEST(CurveResource, PayloadAndLoaderAnswers) {
  CurveResourceState state(sample_curve());
  EXPECT_FALSE(state.can_be_saved());
  EXPECT_EQ(state.save("x.curve").error(), "Saving is not supported!");
  auto copy = state.try_clone_box();
  EXPECT_EQ(static_cast<CurveResourceState&>(*copy).curve, state.curve);
  EXPECT_EQ(state.debug_text().rfind("CurveResourceState { curve: Curve { id: ", 0), 0u) << state.debug_text();
  EXPECT_EQ(state.type_uuid().to_string(), "f28b949f-28a2-4b68-9089-59c234f58b6b");
  CurveLoader loader;
  EXPECT_EQ(loader.extensions(), (std::vector<std::string_view>{"curve", "crv"}));
  // Extensions match in any letter case, but a mere beginning such as "cur" does not.
  EXPECT_TRUE(loader.is_native_extension("CRV"));
  EXPECT_TRUE(loader.is_native_extension("Curve"));
  EXPECT_FALSE(loader.is_native_extension("cur"));
  EXPECT_EQ(loader.data_type_uuid(), CurveResourceState::TYPE_UUID);
  EXPECT_EQ(loader.default_import_options(), nullptr);
}

TEST(CurveResource, ConvertTurnsTextIntoBinary) {
  auto io = std::make_shared<test::MemoryIo>();
  {
    std::lock_guard l(io->mutex);
    io->files["a.curve"] = text_bytes(written(sample_curve()));
    io->files["short.crv"] = Bytes{1, 2, 3};
  }
  CurveLoader loader;
  ASSERT_TRUE(block_on(loader.convert("a.curve", "out.curve", io)).is_ok());
  // These four bytes are the tag by which the loader recognises the binary form, so the output can
  // be loaded again.
  EXPECT_EQ(io->get("out.curve")->substr(0, 4), "TBAF");
  auto bad = block_on(loader.convert("short.crv", "out.crv", io));
  ASSERT_TRUE(bad.is_err());
  EXPECT_EQ(bad.error().to_string(), "Unknown format!");
}

}  // namespace
}  // namespace tesmo

/*
 * Checks how an InheritableVariable is stored and read back: when its value reaches the file,
 * which flags a read leaves, and which layouts are accepted. The stored form is a region holding
 * "Value" and "Flags", and a plain field under the variable's name is read as well. The trees come
 * from visiting a variable, from writing fields by hand or from literal text. The reading variable
 * usually starts with a value that differs from the stored one, which shows whether the read
 * changed it.
 */
#include "core/variable_visit.hpp"

#include <gtest/gtest.h>

#include "core/visitor/visitor.hpp"

namespace tesmo {
namespace {

// Writes `write` under "Speed", then reads the saved bytes (binary and text) into a variable
// holding `start`.
std::vector<InheritableVariable<float>> round_trip_variables(InheritableVariable<float> write,
                                                   VisitorFlags flags = VisitorFlags::NONE,
                                                   float start = 0.0f) {
  Visitor writer;
  // Set before the visit, since the flags decide there whether an unmodified value is written.
  writer.set_flags(flags);
  EXPECT_TRUE(visit(write, "Speed", writer).is_ok());
  auto binary = save_binary_to_vec(writer);
  std::string text = save_ascii_to_string(writer);
  std::vector<InheritableVariable<float>> out;
  // The spans only borrow from `binary` and `text`, which therefore stay alive through the loop.
  // The result holds the binary reading first and the text reading second.
  for (std::span<const uint8_t> bytes :
       {std::span<const uint8_t>(binary.value()),
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())}) {
    auto reader = load_from_bytes(bytes);
    EXPECT_TRUE(reader.is_ok());
    InheritableVariable<float> read(start);
    // Must succeed even when the writer left the value out; the variable then keeps `start`.
    EXPECT_TRUE(visit(read, "Speed", reader.value()).is_ok());
    out.push_back(read);
  }
  return out;
}

TEST(VariableVisit, OnlyModifiedValuesAreSaved) {
  // Writes 5 and reads into a variable holding 1, so getting 1 back shows that the unmodified 5
  // did not come through.
  for (const auto& read : round_trip_variables(InheritableVariable<float>(5.0f), VisitorFlags::NONE, 1.0f)) {
    EXPECT_EQ(read.get(), 1.0f);  // keeps what it would inherit
    EXPECT_FALSE(read.is_modified());
  }
  InheritableVariable<float> changed(5.0f);
  changed.mark_modified();
  for (const auto& read : round_trip_variables(changed)) {
    EXPECT_EQ(read.get(), 5.0f);
    EXPECT_EQ(read.flags(), VariableFlags::MODIFIED);  // NEED_SYNC is not stored
  }
  // The flag brings the 5 across although it is not modified, and reading it does not mark it as
  // modified either.
  for (const auto& read : round_trip_variables(InheritableVariable<float>(5.0f), VisitorFlags::WRITE_INHERITED)) {
    EXPECT_EQ(read.get(), 5.0f);
    EXPECT_FALSE(read.is_modified());
  }
}

TEST(VariableVisit, PlainValuesOfOlderFilesReadAsModified) {
  Visitor writer;
  // Stored as a bare field named "Speed" instead of a region. This form has no flags, so the
  // reader sets the modified state itself.
  float plain = 7.0f;
  ASSERT_TRUE(visit(plain, "Speed", writer).is_ok());
  auto reader = load_from_bytes(save_binary_to_vec(writer).value());
  ASSERT_TRUE(reader.is_ok());
  InheritableVariable<float> read;
  ASSERT_TRUE(visit(read, "Speed", reader.value()).is_ok());
  EXPECT_EQ(read.get(), 7.0f);
  EXPECT_TRUE(read.is_modified());
}

TEST(VariableVisit, ValueOfAnotherKindKeepsTheDefaultAndTakesTheFlags) {
  Visitor writer;
  {
    // The inner block closes the region before the tree is saved.
    auto region = writer.enter_region("Speed");
    std::string wrong = "fast";
    uint8_t flags = static_cast<uint8_t>(VariableFlags::MODIFIED);
    ASSERT_TRUE(visit(wrong, "Value", writer).is_ok());
    ASSERT_TRUE(visit(flags, "Flags", writer).is_ok());
  }
  auto reader = load_from_bytes(save_binary_to_vec(writer).value());
  InheritableVariable<float> read(3.0f);
  // The string does not fit a float, yet the read succeeds: the value stays 3 while the flags are
  // still taken from the file.
  ASSERT_TRUE(visit(read, "Speed", reader.value()).is_ok());
  EXPECT_EQ(read.get(), 3.0f);
  EXPECT_EQ(read.flags(), VariableFlags::MODIFIED);
}

// A stored region is read the same however its two fields stand: as written, swapped, with a
// namesake after the value (the first counts), or with a value of another kind (the default stays).
TEST(VariableVisit, RegionsReadAlikeWhateverTheirFieldsOrder) {
  // `value` and `on` are what the variables Speed and On must hold after reading.
  struct Case {
    const char* text;
    float value;
    bool on;
  };
  // In the third case the first Value wins, so 5 beats 9 and false beats true. In the last one f64
  // is not converted to f32, nor u8 to bool, which leaves the starting 3 and false.
  const Case cases[] = {
      {"Speed[Value<f32:5>Flags<u8:1>]{} On[Value<bool:true>Flags<u8:1>]{}", 5.0f, true},
      {"Speed[Flags<u8:1>Value<f32:5>]{} On[Flags<u8:1>Value<bool:true>]{}", 5.0f, true},
      {"Speed[Value<f32:5>Value<f32:9>Flags<u8:1>]{} On[Value<bool:false>Value<bool:true>Flags<u8:1>]{}", 5.0f, false},
      {"Speed[Value<f64:5>Flags<u8:1>]{} On[Value<u8:1>Flags<u8:1>]{}", 3.0f, false},
  };
  for (const Case& c : cases) {
    for (bool binary : {false, true}) {
      std::string text = std::string("TTAX:0;\n__ROOT__[]{") + c.text + "}";
      Visitor reader =
          load_from_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())).value();
      // Saves the parsed tree again as binary, so the binary reader meets the same swapped,
      // doubled or mistyped fields as the text reader.
      if (binary) reader = load_from_bytes(save_binary_to_vec(reader).value()).value();
      // The starting values are the ones the last case expects to find unchanged.
      InheritableVariable<float> speed(3.0f);
      InheritableVariable<bool> on(false);
      ASSERT_TRUE(visit(speed, "Speed", reader).is_ok()) << c.text;
      ASSERT_TRUE(visit(on, "On", reader).is_ok()) << c.text;
      EXPECT_EQ(speed.get(), c.value) << c.text << binary;
      EXPECT_EQ(on.get(), c.on) << c.text << binary;
      EXPECT_EQ(speed.flags(), VariableFlags::MODIFIED) << c.text << binary;
      EXPECT_EQ(on.flags(), VariableFlags::MODIFIED) << c.text << binary;
    }
  }
}

// A value of the wrong kind is tolerated, but a region that lacks its Flags field is an error,
// even though its Value is readable.
TEST(VariableVisit, RegionWithoutFlagsFails) {
  Visitor writer;
  {
    auto region = writer.enter_region("Speed");
    float v = 2.0f;
    ASSERT_TRUE(visit(v, "Value", writer).is_ok());
  }
  auto reader = load_from_bytes(save_binary_to_vec(writer).value());
  InheritableVariable<float> read;
  auto r = visit(read, "Speed", reader.value());
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind(), VisitErrorKind::FieldDoesNotExist);
}

}  // namespace
}  // namespace tesmo

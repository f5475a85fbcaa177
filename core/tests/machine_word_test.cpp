/*
 * Checks that Usize and Isize have a type identity apart from the 64-bit integers, yet are stored
 * in files as plain 64-bit fields. Counts holds both next to a uint64_t, so reflection, printing
 * and storage can be compared within one object. Storage is tested by a round trip through text
 * and by a handwritten text with a field that is too narrow.
 */
#include "core/machine_word.hpp"

#include <gtest/gtest.h>

#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visit.hpp"

// In a named namespace: the visit built for a described type of internal linkage warns of each
// of its members that a test leaves unused.
namespace tesmo::machine_word_test {

struct Counts {
  Usize count = 0;
  Isize offset = 0;
  uint64_t wide = 0;
};

}  // namespace tesmo::machine_word_test

// Debug text shows only the last part of the path given here, Counts. In stored text the fields
// appear as Count, Offset and Wide.
TESMO_DESCRIBE(tesmo::machine_word_test::Counts, "tests::Counts", "tests", "", TESMO_FIELD(count), TESMO_FIELD(offset),
               TESMO_FIELD(wide))
TESMO_REFLECT(tesmo::machine_word_test::Counts)

namespace tesmo {
namespace {

using machine_word_test::Counts;

TEST(MachineWord, ReflectsAsUsizeAndIsizeWithIdsOfTheirOwn) {
  EXPECT_EQ(reflect_info<Usize>().type_name(), "usize");
  EXPECT_EQ(reflect_info<Isize>().type_name(), "isize");
  EXPECT_NE(type_id_of<Usize>(), type_id_of<uint64_t>());
  EXPECT_NE(type_id_of<Isize>(), type_id_of<int64_t>());
  // Compares addresses: the lookup by id has to return the very same info object, not an equal
  // one.
  EXPECT_EQ(find_type(type_id_of<Usize>()), &reflect_info<Usize>());

  Counts counts{7, -3, 9};
  reflect_info<Counts>().fields(&counts, [](std::span<const FieldEntry> f) {
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].type_name(), "usize");
    EXPECT_EQ(f[1].type_name(), "isize");
    EXPECT_EQ(f[2].type_name(), "u64");
  });
  // A u64 is another type: it does not replace a usize.
  std::optional<SetFieldResult> refused, taken;
  // The result is moved into an optional because it arrives as the callback's parameter and is
  // examined only after the call.
  reflect_info<Counts>().set_field(&counts, "count", ReflectBox::make(uint64_t{1}),
                                   [&](SetFieldResult r) { refused.emplace(std::move(r)); });
  ASSERT_TRUE(refused->is_err());
  EXPECT_EQ(std::get<FieldTypeMismatch>(refused->error()).type_name, "usize");
  reflect_info<Counts>().set_field(&counts, "count", ReflectBox::make(Usize{11}),
                                   [&](SetFieldResult r) { taken.emplace(std::move(r)); });
  ASSERT_TRUE(taken->is_ok());
  // The replaced 7 comes back to the caller while the struct holds the new 11.
  EXPECT_EQ(*taken->value().get().cast<Usize>(), 7u);
  EXPECT_EQ(counts.count, 11u);
  // A plain number answers to the field name "self" with a reference to itself, at the same
  // address.
  reflect_info<Usize>().field(&counts.count, "self", [&](std::optional<ReflectCRef> r) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ptr, &counts.count);
  });
}

TEST(MachineWord, PrintsAsNumbers) {
  // The lowest value is written as a subtraction because 9223372036854775808 does not fit a signed
  // 64-bit literal.
  EXPECT_EQ(debug_text_of(Counts{18446744073709551615u, -9223372036854775807 - 1, 2}),
            "Counts { count: 18446744073709551615, offset: -9223372036854775808, wide: 2 }");
}

TEST(MachineWord, StoredAsSixtyFourBitFields) {
  Counts counts{5, -2, 1};
  Visitor writer;
  ASSERT_TRUE(visit(counts, "Counts", writer));
  const std::string text = save_ascii_to_string(writer);
  // Searches for the fields only, so the text around them may change without failing the test.
  EXPECT_NE(text.find("Count<u64:5>Offset<i64:-2>Wide<u64:1>"), std::string::npos) << text;

  Visitor reader = load_from_bytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())).value();
  // Starts with zeros, so the 5 and -2 checked below can only come from the text.
  Counts back;
  ASSERT_TRUE(visit(back, "Counts", reader));
  EXPECT_EQ(back.count, 5u);
  EXPECT_EQ(back.offset, -2);

  // A narrower field is not taken for a size.
  const std::string narrow = "TTAX:0;\n__ROOT__[]{Counts[Count<u32:5>Offset<i64:0>Wide<u64:0>]{}}";
  Visitor other = load_from_bytes(std::span(reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size())).value();
  auto failed = visit(back, "Counts", other);
  ASSERT_TRUE(failed.is_err());
  EXPECT_EQ(failed.error().expected(), "FieldKind::U64");
}

}  // namespace
}  // namespace tesmo

// The standard wrappers that engine records hold: ranges, cells, maps with a hasher of their own
// and the empty record, through reflection, visit and debug text.
#include <gtest/gtest.h>

#include "core/cell_meta.hpp"
#include "core/range_meta.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visit.hpp"

// In a named namespace: the visit built for a described type of internal linkage warns of each
// of its members that a test leaves unused.
namespace tesmo::wrappers_test {

// The default values appear literally in the texts that DebugForms expects, so a change here has
// to be made there too.
struct WrapperHolder {
  Range<float> lifetime{0.0f, 1.5f};
  Range<int32_t> width{-2, 5};
  Cell<bool> visible{true};
  // The hasher argument makes this a different type from the plain map, with a type name and an id
  // of its own.
  std::unordered_map<int32_t, float, FxHasher> weights;
  std::monostate nothing;
};

}  // namespace tesmo::wrappers_test

// The order of the fields here is the order in the debug text, which also prints only the last
// part of "tests::Holder".
TESMO_DESCRIBE(tesmo::wrappers_test::WrapperHolder, "tests::Holder", "tests", "", TESMO_FIELD(lifetime), TESMO_FIELD(width),
               TESMO_FIELD(visible), TESMO_FIELD(weights), TESMO_FIELD(nothing))
TESMO_REFLECT(tesmo::wrappers_test::WrapperHolder)

namespace tesmo {
namespace {

using wrappers_test::WrapperHolder;

// Borrows the characters without copying; the string must outlive the use of the span.
std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Lists each field as name/display name:type, for example "start/Start:i32;". The entries are
// handed to a callback, so the text is put together inside it.
std::string field_list(ReflectCRef r) {
  std::string out;
  r.info->fields(r.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& f : fields)
      out += std::string(f.descriptor->name) + "/" + std::string(f.descriptor->display_name) + ":" +
             std::string(f.type_name()) + ";";
  });
  return out;
}

// Whether field(name) answers, for each name.
std::string answered(ReflectCRef r, std::initializer_list<std::string_view> names) {
  // Gets one digit per name in the order asked: "start", "end", "Start", "self" on a range give
  // "1100", since neither the display name nor "self" is a field there.
  std::string out;
  for (std::string_view name : names)
    r.info->field(r.ptr, name, [&](std::optional<ReflectCRef> f) { out += f ? "1" : "0"; });
  return out;
}

TEST(Wrappers, TypeNames) {
  EXPECT_EQ(reflect_info<Range<float>>().type_name(), "tesmo_core::range::Range<f32>");
  EXPECT_EQ(reflect_info<Range<int32_t>>().type_name(), "tesmo_core::range::Range<i32>");
  EXPECT_EQ(reflect_info<Cell<bool>>().type_name(), "tesmo_core::cell::Cell<bool>");
  // A hasher of its own shows up in the type name, while the default one is left out. The ids must
  // differ in the same way, or the two map types would be taken for one another.
  EXPECT_EQ((reflect_info<std::unordered_map<int32_t, float, FxHasher>>().type_name()),
            "std::unordered_map<i32, f32, tesmo_core::hash::FxHasher>");
  EXPECT_EQ((reflect_info<std::unordered_map<int32_t, float>>().type_name()), "std::unordered_map<i32, f32>");
  EXPECT_NE((type_id_of<std::unordered_map<int32_t, float, FxHasher>>()),
            (type_id_of<std::unordered_map<int32_t, float>>()));
  EXPECT_EQ(reflect_info<std::monostate>().type_name(), "()");
  for (const TypeInfo* info : {&reflect_info<Range<float>>(), &reflect_info<Cell<bool>>(),
                               &reflect_info<std::monostate>()})
    EXPECT_EQ(info->assembly_name(), "tesmo-core");
}

TEST(Wrappers, FieldsAndNames) {
  Range<int32_t> range{1, 4};
  Cell<bool> cell{true};
  std::monostate unit;
  std::unordered_map<int32_t, float, FxHasher> map;
  EXPECT_EQ(field_list(reflect_ref(range)), "start/Start:i32;end/End:i32;");
  EXPECT_EQ(answered(reflect_ref(range), {"start", "end", "Start", "self"}), "1100");
  EXPECT_EQ(field_list(reflect_ref(cell)), "");
  // A cell answers to no name, not even to the "value" that its debug text shows.
  EXPECT_EQ(answered(reflect_ref(cell), {"value", "self", "0"}), "000");
  EXPECT_EQ(field_list(reflect_ref(unit)), "");
  // The empty record lists no fields but still answers to "self".
  EXPECT_EQ(answered(reflect_ref(unit), {"self", "0"}), "10");
  EXPECT_EQ(answered(reflect_ref(map), {"self"}), "1");

  // A range's bounds take only their own type; nothing checks their order.
  std::optional<SetFieldResult> wrong, reversed;
  // The outcome arrives through a callback, so it is moved into an optional to be checked
  // afterwards. A float is refused for an i32 bound, and the error names the type that was
  // expected.
  reflect_info<Range<int32_t>>().set_field(&range, "start", ReflectBox::make(2.0f),
                                           [&](SetFieldResult r) { wrong.emplace(std::move(r)); });
  ASSERT_TRUE(wrong->is_err());
  EXPECT_EQ(std::get<FieldTypeMismatch>(wrong->error()).type_name, "i32");
  reflect_info<Range<int32_t>>().set_field(&range, "end", ReflectBox::make(int32_t{-7}),
                                           [&](SetFieldResult r) { reversed.emplace(std::move(r)); });
  ASSERT_TRUE(reversed->is_ok());
  // The start is still 1, so the refused float changed nothing, and the end took -7 although it
  // lies below the start.
  EXPECT_EQ(range, (Range<int32_t>{1, -7}));

  // A cell is replaced whole.
  auto previous = reflect_info<Cell<bool>>().set(&cell, ReflectBox::make(Cell<bool>{false}));
  ASSERT_TRUE(previous.is_ok());
  // Setting hands back the old cell, which still holds true.
  EXPECT_TRUE(previous.value().get().cast<Cell<bool>>()->get());
  EXPECT_FALSE(cell.get());

  // The map view of a map with its own hasher.
  reflect_info<std::unordered_map<int32_t, float, FxHasher>>().as_hash_map_mut(&map, [](HashMapAccess* m) {
    ASSERT_NE(m, nullptr);
    // Key 3 is new, so there is no earlier value to give back and the result tests false.
    EXPECT_FALSE(m->insert(ReflectBox::make(int32_t{3}), ReflectBox::make(0.5f)));
    EXPECT_EQ(m->len(), 1u);
    // The lookup takes a reflected reference, which needs a named key to refer to.
    int32_t key = 3;
    m->get(reflect_ref(key), [](std::optional<ReflectCRef> v) {
      ASSERT_TRUE(v);
      EXPECT_EQ(*v->cast<float>(), 0.5f);
    });
  });
  // Reads the map directly, to show that the insertion went into the map itself and not into a
  // copy.
  EXPECT_EQ(map.at(3), 0.5f);
}

TEST(Wrappers, DebugForms) {
  WrapperHolder holder;
  // A single entry keeps the expected text stable, because an unordered map promises no order for
  // several.
  holder.weights[2] = 0.25f;
  EXPECT_EQ(debug_text_of(holder),
            "Holder { lifetime: 0.0..1.5, width: -2..5, visible: Cell { value: true }, weights: {2: 0.25}, "
            "nothing: () }");
  EXPECT_EQ(debug_text_of(holder, true),
            "Holder {\n"
            "    lifetime: 0.0..1.5,\n"
            "    width: -2..5,\n"
            "    visible: Cell {\n"
            "        value: true,\n"
            "    },\n"
            "    weights: {\n"
            "        2: 0.25,\n"
            "    },\n"
            "    nothing: (),\n"
            "}");
  // The bounds get the range's options.
  DebugOptions precise;
  // Two decimals must reach both bounds, turning 0.0..1.5 into 0.00..1.50.
  precise.precision = 2;
  EXPECT_EQ(render_debug([&](DebugFormatter& f) { debug_value(f, holder.lifetime); }, precise), "0.00..1.50");
}

TEST(Wrappers, StoredLayoutRoundTrips) {
  // Every value set below differs from the holder's defaults, so a field that is not read back
  // shows up in the comparison.
  WrapperHolder holder;
  holder.lifetime = {0.25f, 3.0f};
  holder.width = {4, 9};
  holder.visible.set(false);
  holder.weights = {{1, 2.0f}, {5, -1.0f}};
  Visitor writer;
  ASSERT_TRUE(visit(holder, "Holder", writer));
  const std::string text = save_ascii_to_string(writer);
  // Ranges are stored as regions with Start and End, but the cell as a bare bool field. Of the
  // weights only the count is compared, since the order of the two entries is not fixed.
  for (const char* part : {"Lifetime[Start<f32:0.25>End<f32:3>]", "Width[Start<i32:4>End<i32:9>]",
                           "Visible<bool:false>", "Weights[Count<u32:2>]"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    // The same writer is the source of both forms: the text saved above and a binary copy made
    // here.
    Visitor reader = binary ? load_from_bytes(save_binary_to_vec(writer).value()).value()
                            : load_from_bytes(bytes_of(text)).value();
    WrapperHolder back;
    ASSERT_TRUE(visit(back, "Holder", reader));
    EXPECT_TRUE(reflect_equal(back, holder));
    // The cell exposes no fields to reflection, so its value is also checked directly, and the map
    // with its own equality.
    EXPECT_FALSE(back.visible.get());
    EXPECT_EQ(back.weights, holder.weights);
  }
}

}  // namespace
}  // namespace tesmo

/*
 * Checks what reflection and debug printing report for small values and for dynamic types held in
 * wrappers and containers. Payload is the sample dynamic type: it is described for reflection,
 * wrapped, copied, and built through registered constructors looked up by UUID. The tests compare
 * exact strings, so a changed field name, type name or number format fails here. Each test builds
 * its own values and containers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "core/dyntype.hpp"
#include "core/dyntype_constructors.hpp"
#include "core/dyntype_meta.hpp"
#include "core/math/debug_forms.hpp"
#include "core/math/values_meta.hpp"
#include "core/node_mapping_meta.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visit.hpp"

namespace tesmo {

// A dynamic type as a plugin would register it.
struct Payload : DynTypeOf<Payload> {
  // The wrapper test prints this default and later uses it to tell a copy from the changed
  // original.
  int32_t amount = 3;
  Uuid type_uuid() const override { return Uuid::from_u128(0x1234, 0x5678); }
  VisitResult visit(std::string_view name, Visitor& visitor) override {
    // The region stays in a local so that it is still alive while the amount is visited.
    auto region = TESMO_TRY(visitor.enter_region(name));
    return tesmo::visit(amount, "Amount", visitor);
  }
};

}  // namespace tesmo

TESMO_DESCRIBE(tesmo::Payload, "tests::Payload", "tests", "", TESMO_FIELD(amount))
TESMO_REFLECT(tesmo::Payload)

namespace tesmo {
namespace {

// Flattens the reported fields into one string, each as name/display name/type and a semicolon,
// such as "angle/Angle/f32;". One comparison then covers order, names and types, and a value that
// reports no fields gives an empty string.
std::string field_names(ReflectCRef r) {
  std::string out;
  r.info->fields(r.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& f : fields)
      out += std::string(f.descriptor->name) + "/" + std::string(f.descriptor->display_name) + "/" +
             std::string(f.type_name()) + ";";
  });
  return out;
}

TEST(SmallValues, TriangleAndSmoothAngle) {
  TriangleDefinition t{0, 1, 2};
  EXPECT_EQ(reflect_ref(t).type_name(), "tesmo_math::TriangleDefinition");
  // The three indices form one array field, which has a position, 0, for both of its names.
  EXPECT_EQ(field_names(reflect_ref(t)), "0/0/[u32; 3];");
  EXPECT_EQ(debug_text_of(t), "TriangleDefinition([0, 1, 2])");

  SmoothAngle a{1, 2, 3};
  EXPECT_EQ(reflect_ref(a).type_name(), "tesmo_math::SmoothAngle");
  EXPECT_EQ(field_names(reflect_ref(a)), "angle/Angle/f32;target/Target/f32;speed/Speed/f32;");
  EXPECT_EQ(debug_text_of(a), "SmoothAngle { angle: 1.0, target: 2.0, speed: 3.0 }");
}

TEST(SmallValues, NodeMapping) {
  NodeMapping m = NodeMapping::UseHandles;
  ReflectRef r = reflect_ref(m);
  EXPECT_EQ(r.type_name(), "tesmo_graph::NodeMapping");
  EXPECT_EQ(r.info->assembly_name(), "tesmo-graph");
  EXPECT_EQ(debug_text_of(NodeMapping::UseNames), "UseNames");
  EXPECT_EQ(debug_text_of(m), "UseHandles");
  // A variant's name is not a field name, so the write is refused and the value stays UseHandles.
  // The ASSERT inside the lambda leaves only the lambda, not the test.
  r.info->set_field(r.ptr, "UseNames", ReflectBox::make(NodeMapping::UseNames), [](SetFieldResult res) {
    ASSERT_TRUE(res.is_err());
    EXPECT_TRUE(std::holds_alternative<FieldNotFound>(res.error()));
  });
  EXPECT_EQ(m, NodeMapping::UseHandles);
}

TEST(SmallValues, RectIsOpaque) {
  Rectf rect(1, 2, 3, 4);
  ReflectRef r = reflect_ref(rect);
  EXPECT_EQ(r.type_name(), "tesmo_math::Rect<f32>");
  EXPECT_EQ(field_names(r), "");
  for (const char* name : {"x", "self", "position"}) {
    // Starts as true so that a callback that is never called fails the check too.
    bool found = true;
    r.info->field(r.ptr, name, [&](std::optional<ReflectCRef> f) { found = f.has_value(); });
    EXPECT_FALSE(found) << name;
  }
  // Only field access is closed: the whole value can still be replaced through the reflected
  // pointer.
  auto previous = r.info->set(r.ptr, ReflectBox::make(Rectf(5, 6, 7, 8)));
  ASSERT_TRUE(previous.is_ok());
  EXPECT_EQ(rect, Rectf(5, 6, 7, 8));
}

TEST(SmallValues, BoundingBoxAndOctreeDebug) {
  AxisAlignedBoundingBox box{{0, 1, 2}, {3, 4, 5}};
  EXPECT_EQ(debug_text_of(box),
            "AxisAlignedBoundingBox { min: [[0.0, 1.0, 2.0]], max: [[3.0, 4.0, 5.0]] }");
  Octree t;
  t.nodes.push_back(OctreeLeaf{{1, 2}, box});
  t.nodes.push_back(OctreeBranch{box, {0, 0, 0, 0, 0, 0, 0, 0}});
  t.root = 1;
  // Both nodes hold the same box, so its text is spliced in twice.
  const std::string b = "AxisAlignedBoundingBox { min: [[0.0, 1.0, 2.0]], max: [[3.0, 4.0, 5.0]] }";
  EXPECT_EQ(debug_text_of(t), "Octree { nodes: [Leaf { indices: [1, 2], bounds: " + b +
                                  " }, Branch { bounds: " + b +
                                  ", leaves: [0, 0, 0, 0, 0, 0, 0, 0] }], root: 1 }");
}

TEST(DynType, WrapperAndContainer) {
  DynTypeWrapper w(std::make_unique<Payload>());
  ReflectRef r = reflect_ref(w);
  EXPECT_EQ(r.type_name(), "tesmo_core::dyntype::DynTypeWrapper");
  EXPECT_EQ(field_names(r), "Content/Content/tests::Payload;");
  EXPECT_EQ(debug_text_of(w), "DynTypeWrapper(Payload { amount: 3 })");

  // The reflected copy clones the contained value.
  auto copy = r.info->clone_boxed(r.ptr);
  ASSERT_TRUE(copy);
  // The cast is valid because the wrapper was built from a Payload. Changing the original after
  // the copy matters: a shared value would read 9 through the copy instead of 3.
  static_cast<Payload*>(w.get())->amount = 9;
  const auto* copied = copy->get().cast<DynTypeWrapper>();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(static_cast<const Payload*>(copied->get())->amount, 3);

  DynTypeContainer empty;
  EXPECT_EQ(debug_text_of(empty), "DynTypeContainer(None)");
  // Filled after the change above, hence the 9 in its text.
  DynTypeContainer full{w};
  EXPECT_EQ(debug_text_of(full), "DynTypeContainer(Some(DynTypeWrapper(Payload { amount: 9 })))");
  EXPECT_EQ(field_names(reflect_ref(full)), "0/0/std::optional<tesmo_core::dyntype::DynTypeWrapper>;");
}

TEST(DynType, ConstructorContainer) {
  DynTypeConstructorContainer c;
  Uuid id = Payload{}.type_uuid();
  EXPECT_EQ(c.try_create(id), nullptr);
  // A false result does not mean failure here, since the lookup that follows finds the
  // constructor.
  EXPECT_FALSE(c.add<Payload>("payload"));
  auto made = c.try_create(id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->type_uuid(), id);
  auto removed = c.remove(id);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->name, "payload");
  EXPECT_EQ(c.len(), 0u);
}

TEST(DynType, ConstructorsByAssembly) {
  DynTypeConstructorContainer c;
  Uuid id = Payload{}.type_uuid();
  Uuid other = Uuid::from_u128(1, 2);
  EXPECT_FALSE(c.add<Payload>("payload", "game"));
  // The entry is listed under the UUID passed in, although its factory would make a Payload with a
  // different one; nothing is created in this test.
  EXPECT_FALSE(c.add(other, {"other", [] { return std::make_unique<Payload>(); }, "tesmo-core"}));
  EXPECT_EQ(c.uuids_of_assembly("game"), std::vector<Uuid>{id});
  EXPECT_EQ(c.uuids_of_assembly("tesmo-core"), std::vector<Uuid>{other});
  EXPECT_TRUE(c.uuids_of_assembly("none").empty());
}

TEST(DynType, ErrorTexts) {
  using K = DynTypeError::Kind;
  struct Row { DynTypeError e; const char* text; };
  // Naming Row in the first element lets the braced list be deduced, and the rows live until the
  // loop ends. The two UUID halves print as 8-4-4-4-12 digits, the second half starting at "fedc".
  for (const auto& [e, text] : {
           Row{{K::ContainerEmpty}, "The container is empty"},
           Row{{K::NoConstructorContainer},
               "Unable to deserialize a dynamic type, because there's no DynTypeConstructorContainer "
               "provided!"},
           Row{{K::NoConstructor, Uuid::from_u128(0x0123456789abcdefull, 0xfedcba9876543210ull)},
               "Unable to deserialize a dynamic type, because there's no constructor provided for the "
               "01234567-89ab-cdef-fedc-ba9876543210 type!"},
           Row{{K::TypeDiffers, {}, "A", "B"},
               "The actual type (A) of the dynamic type is different (B)."},
       }) {
    EXPECT_EQ(e.to_string(), text);
    EXPECT_EQ(debug_text_of(e), text);
  }
}

}  // namespace
}  // namespace tesmo

#include "core/sstorage.hpp"

namespace tesmo {
namespace {

TEST(SmallValues, ImmutableStringPrintsAsText) {
  EXPECT_EQ(debug_text_of(ImmutableString("Mesh")), "\"Mesh\"");
  EXPECT_EQ(debug_text_of(ImmutableString()), "\"\"");
  // The three characters a"b print as six: a quote at each end and a backslash before the inner
  // one.
  EXPECT_EQ(debug_text_of(ImmutableString("a\"b")), "\"a\\\"b\"");
}

}  // namespace
}  // namespace tesmo

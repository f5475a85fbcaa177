/*
 * Checks that colours, gradients, curves, triangles, rectangles and dynamically typed values keep
 * their content and stored layout when they are written through a Visitor and read back. The cases
 * go through round_trip, which fills one writing visitor, saves it as binary and as text, and
 * hands each reloaded tree to the same reading lambda, so the expectations on reading run twice.
 * Some writing lambdas build an incomplete or unknown tree by hand; the matching reader then
 * checks both the error and what the target holds after it.
 */
#include <gtest/gtest.h>

#include "core/color_gradient_meta.hpp"
#include "core/dyntype_constructors.hpp"
#include "core/dyntype_meta.hpp"
#include "core/math/curve_meta.hpp"
#include "core/math/values_meta.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visit.hpp"

namespace tesmo {

struct Counter : DynTypeOf<Counter> {
  int32_t count = 0;
  // The fixed id 7, 7 prints as 00000000-0000-0007-0000-000000000007, which the
  // unknown-constructor message in DynTypeContainer spells out; change both together.
  Uuid type_uuid() const override { return Uuid::from_u128(7, 7); }
  VisitResult visit(std::string_view name, Visitor& visitor) override {
    // The guard has to live until count is visited, so that "Count" lands inside the region and
    // not beside it. TESMO_TRY hands a failed entry straight back to the caller.
    auto region = TESMO_TRY(visitor.enter_region(name));
    return tesmo::visit(count, "Count", visitor);
  }
};

}  // namespace tesmo

TESMO_DESCRIBE(tesmo::Counter, "tests::Counter", "tests", "", TESMO_FIELD(count))
TESMO_REFLECT(tesmo::Counter)

namespace tesmo {
namespace {

// Writes with `write`, then hands a reading visitor of the same tree, through both stored forms.
template <class W, class R>
void round_trip(W&& write, R&& read) {
  // The ASSERT macros return only from the function or lambda they stand in. A failed assertion
  // inside `write` therefore does not stop the saving below, and one inside the first `read` does
  // not stop the second.
  Visitor out;
  write(out);
  auto binary = load_binary_from_reader(save_binary_to_vec(out).value());
  ASSERT_TRUE(binary.is_ok());
  read(*binary);
  std::string text = save_ascii_to_string(out);
  auto ascii = load_ascii_from_reader(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(ascii.is_ok());
  read(*ascii);
}

// Describes a region as text: each field name followed by ";", then each child region in brackets.
// Fields A and B with a child C would give "A;B;[C]". A region that cannot be entered gives
// "missing", so the caller's comparison fails with a readable text.
std::string region_layout(Visitor& v, std::string_view name) {
  auto region = v.enter_region(name);
  if (region.is_err()) return "missing";
  std::string out;
  for (const VisitorField& f : v.current_node().fields) out += std::string(f.name) + ";";
  for (auto child : v.current_node().children) out += "[" + std::string(v.node(child).name) + "]";
  return out;
}

TEST(ValueVisit, ColorAndHsv) {
  // The channels all differ, so two of them swapped on the way would break the comparison.
  Color c{1, 2, 3, 4};
  Hsv h{10, 20, 30};
  round_trip(
      [&](Visitor& v) {
        ASSERT_TRUE(visit(c, "C", v).is_ok());
        ASSERT_TRUE(visit(h, "H", v).is_ok());
      },
      [&](Visitor& v) {
        Color back;
        Hsv hback;
        ASSERT_TRUE(visit(back, "C", v).is_ok());
        ASSERT_TRUE(visit(hback, "H", v).is_ok());
        EXPECT_EQ(back, c);
        EXPECT_EQ(hback, h);
        // The names and their order are pinned as part of the stored form, apart from the values.
        EXPECT_EQ(region_layout(v, "C"), "R;G;B;A;");
        EXPECT_EQ(region_layout(v, "H"), "Hue;Saturation;Brightness;");
      });
}

TEST(ValueVisit, Gradient) {
  ColorGradient g{{{0, Color::RED}, {0.5f, Color::BLUE}, {1, {1, 2, 3, 4}}}};
  round_trip([&](Visitor& v) { ASSERT_TRUE(visit(g, "G", v).is_ok()); },
             [&](Visitor& v) {
               // Starts with a point that was not saved. Reading has to replace the list:
               // appending would leave four points instead of three.
               ColorGradient back{{{9, Color::GREEN}}};
               ASSERT_TRUE(visit(back, "G", v).is_ok());
               EXPECT_EQ(back, g);
             });

  // "Length" says 3 but only two items are stored.
  round_trip(
      [&](Visitor& v) {
        // Both guards stay open to the end of the lambda, so Length and the items are nested as G
        // / Points.
        auto gr = v.enter_region("G").value();
        auto points = v.enter_region("Points").value();
        uint32_t length = 3;
        ASSERT_TRUE(visit(length, "Length", v).is_ok());
        ASSERT_TRUE(visit(g.points[0], "Item0", v).is_ok());
        ASSERT_TRUE(visit(g.points[1], "Item1", v).is_ok());
      },
      [&](Visitor& v) {
        ColorGradient back;
        auto r = visit(back, "G", v);
        ASSERT_TRUE(r.is_err());
        // Item0 and Item1 are read, then entering Item2 fails. The two points already read stay in
        // the target, so an error here does not mean an untouched gradient.
        EXPECT_EQ(r.error().kind(), VisitErrorKind::RegionDoesNotExist);
        EXPECT_EQ(back.points.size(), 2u);
      });
}

TEST(ValueVisit, Curve) {
  // One key of each kind, so that the cubic tangents and the two kinds without data all pass
  // through the stored form.
  Curve c = Curve::from_keys({{0, 1, CurveKeyKind::Cubic{0.5f, -2}}, {1, 2, CurveKeyKind::Linear{}},
                              {2, 3, CurveKeyKind::Constant{}}});
  c.name = "speed";
  round_trip([&](Visitor& v) { ASSERT_TRUE(visit(c, "Curve", v).is_ok()); },
             [&](Visitor& v) {
               Curve back;
               ASSERT_TRUE(visit(back, "Curve", v).is_ok());
               EXPECT_EQ(back, c);
             });

  // Shared by the next two round trips. The failing read must leave it as Cubic{3, 4}, because the
  // last one writes it again and expects the layout with two tangents.
  CurveKeyKind kind = CurveKeyKind::Cubic{3, 4};
  round_trip(
      [&](Visitor& v) {
        auto region = v.enter_region("Kind").value();
        // No key kind has the id 7, so the read must fail with a message that names the id and
        // leave the old kind in place.
        uint32_t id = 7;
        ASSERT_TRUE(visit(id, "Id", v).is_ok());
      },
      [&](Visitor& v) {
        auto r = visit(kind, "Kind", v);
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(r.error().text(), "Unknown ID for type `CurveKeyKind`: `7`");
        EXPECT_EQ(kind, (CurveKeyKind::Cubic{3, 4}));
      });
  round_trip([&](Visitor& v) { ASSERT_TRUE(visit(kind, "Kind", v).is_ok()); },
             [&](Visitor& v) { EXPECT_EQ(region_layout(v, "Kind"), "Id;LeftTangent;RightTangent;"); });
}

TEST(ValueVisit, TriangleAndRect) {
  TriangleDefinition t{1, 2, 3};
  Rectf rect(1, 2, 3, 4);
  round_trip(
      [&](Visitor& v) {
        ASSERT_TRUE(visit(t, "T", v).is_ok());
        ASSERT_TRUE(visit(rect, "R", v).is_ok());
        // Holds A and B but no C.
        auto partial = v.enter_region("Partial").value();
        uint32_t a = 7, b = 8;
        ASSERT_TRUE(visit(a, "A", v).is_ok());
        ASSERT_TRUE(visit(b, "B", v).is_ok());
      },
      [&](Visitor& v) {
        TriangleDefinition back;
        Rectf rback;
        ASSERT_TRUE(visit(back, "T", v).is_ok());
        ASSERT_TRUE(visit(rback, "R", v).is_ok());
        EXPECT_EQ(back, t);
        EXPECT_EQ(rback, rect);
        EXPECT_EQ(region_layout(v, "T"), "A;B;C;");
        EXPECT_EQ(region_layout(v, "R"), "X;Y;W;H;");
        TriangleDefinition partial;
        EXPECT_TRUE(visit(partial, "Partial", v).is_err());
        // The fields are read in order straight into the target: 7 and 8 have arrived before C
        // fails, and C keeps its default 0.
        EXPECT_EQ(partial, (TriangleDefinition{7, 8, 0}));
      });
}

TEST(ValueVisit, DynTypeContainer) {
  auto constructors = std::make_shared<DynTypeConstructorContainer>();
  (void)constructors->add<Counter>("counter");
  Counter five;
  five.count = 5;
  // Makes a container whose count is 1, which differs from both the default 0 and the stored 5, so
  // a kept value can be told from a fresh or a loaded one.
  auto filled = [] {
    Counter c;
    c.count = 1;
    return DynTypeContainer{DynTypeWrapper(std::make_unique<Counter>(c))};
  };
  // Dereferences the value and casts it unchecked, so it may only be called on a container that
  // holds a Counter.
  auto count_of = [](const DynTypeContainer& c) { return static_cast<const Counter*>(c.value->get())->count; };

  DynTypeContainer empty;
  round_trip([&](Visitor& v) { ASSERT_TRUE(empty.visit("D", v).is_ok()); },
             [&](Visitor& v) {
               // An empty container stores its id field alone, with no data region.
               EXPECT_EQ(region_layout(v, "D"), "TypeUuid;");
               DynTypeContainer e;
               ASSERT_TRUE(e.visit("D", v).is_ok());
               EXPECT_FALSE(e.value);
               // Reading an empty container over a filled one succeeds and leaves the old value
               // there; it does not clear it.
               DynTypeContainer kept = filled();
               ASSERT_TRUE(kept.visit("D", v).is_ok());
               EXPECT_EQ(count_of(kept), 1);
             });

  DynTypeContainer full{DynTypeWrapper(std::make_unique<Counter>(five))};
  round_trip([&](Visitor& v) { ASSERT_TRUE(full.visit("D", v).is_ok()); },
             [&](Visitor& v) {
               // Three reads of the same region, in an order that matters: nothing on the
               // blackboard, then a constructor container without entries, then the one that knows
               // Counter. Each tree from round_trip is a visitor of its own, so the blackboard
               // starts without constructors in both passes.
               DynTypeContainer back;
               auto missing = back.visit("D", v);
               ASSERT_TRUE(missing.is_err());
               EXPECT_EQ(missing.error().to_string(),
                         "Unable to deserialize a dynamic type, because there's no "
                         "DynTypeConstructorContainer provided!");
               v.blackboard_insert(std::make_shared<DynTypeConstructorContainer>());
               auto unknown = back.visit("D", v);
               ASSERT_TRUE(unknown.is_err());
               EXPECT_EQ(unknown.error().to_string(),
                         "Unable to deserialize a dynamic type, because there's no constructor provided "
                         "for the 00000000-0000-0007-0000-000000000007 type!");
               v.blackboard_insert(constructors);
               ASSERT_TRUE(back.visit("D", v).is_ok());
               EXPECT_EQ(count_of(back), 5);
             });

  // The new value fails to read its data: the old content stays.
  round_trip(
      [&](Visitor& v) {
        auto d = v.enter_region("D").value();
        // The id is one the constructors know, so the read gets past the lookup and fails only on
        // the empty data region.
        Uuid id = five.type_uuid();
        ASSERT_TRUE(visit(id, "TypeUuid", v).is_ok());
        auto data = v.enter_region("DynTypeData").value();
      },
      [&](Visitor& v) {
        v.blackboard_insert(constructors);
        DynTypeContainer kept = filled();
        EXPECT_TRUE(kept.visit("D", v).is_err());
        EXPECT_EQ(count_of(kept), 1);
      });
}

}  // namespace
}  // namespace tesmo

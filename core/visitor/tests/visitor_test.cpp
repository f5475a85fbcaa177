#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "core/sanitizer.hpp"
#include "core/visitor/impls.hpp"
#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"

#ifdef TESMO_THREAD_SANITIZER
#include <sanitizer/allocator_interface.h>
#else
namespace {
// Every block taken through operator new, by its usable size. The standard library's array and
// sized forms call these; a sanitizer's runtime brings nothrow forms of its own, which would take a
// block from its heap that the delete here gives to free(), so those are replaced too.
// ThreadSanitizer's runtime defines every form itself, and a program cannot replace them: there
// its allocator's own count of the bytes in use is taken instead.
std::atomic<size_t> live_new_bytes{0};
}  // namespace

void* operator new(size_t bytes) {
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) throw std::bad_alloc();
  live_new_bytes.fetch_add(malloc_usable_size(block), std::memory_order_relaxed);
  return block;
}
void operator delete(void* block) noexcept {
  if (!block) return;
  live_new_bytes.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}
void operator delete(void* block, size_t) noexcept { operator delete(block); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return operator new(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
#endif

namespace tesmo {
namespace {

std::span<const uint8_t> text_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
Visitor read_text(std::string_view root_content) {
  std::string text = "TTAX:0;\n__ROOT__" + std::string(root_content);
  return load_from_bytes(text_bytes(text)).value();
}

// A written tree's lists live in its visitor: they must survive the visitor moving (also onto
// another visitor), and a node copied out of it must own its lists. Many regions, so the lists
// spread over several arena blocks; texts, whose bytes are in the arena as well.
TEST(Visitor, WrittenListsSurviveMovesAndCopiesOwnTheirs) {
  auto build = [] {
    Visitor v;
    for (uint32_t i = 0; i < 300; ++i) {
      auto region = v.enter_region("Region" + std::to_string(i)).value();
      std::string text = "a text long enough for the heap " + std::to_string(i);
      EXPECT_TRUE(visit(i, "Index", v) && visit(text, "Text", v));
      for (uint32_t c = 0; c < i % 7; ++c) (void)v.enter_region("Child" + std::to_string(c)).value();
    }
    return v;
  };
  auto check = [](const Visitor& v) {
    const VisitorNode& root = v.node(v.root_handle());
    ASSERT_EQ(root.children.size(), 300u);
    for (uint32_t i = 0; i < 300; ++i) {
      const VisitorNode& region = v.node(root.children[i]);
      ASSERT_EQ(region.fields.size(), 2u);
      EXPECT_EQ(region.fields[0].value.as_scalar<uint32_t>(), i);
      EXPECT_EQ(region.fields[1].value.text(), "a text long enough for the heap " + std::to_string(i));
      EXPECT_EQ(region.children.size(), i % 7);
    }
  };
  Visitor moved = build();
  check(moved);
  Visitor target = build();
  target = std::move(moved);  // the target's own tree and arena go, the moved ones stay
  check(target);

  VisitorNode copy;
  {
    Visitor v = build();
    copy = v.node(v.node(v.root_handle()).children[299]);
  }
  ASSERT_EQ(copy.fields.size(), 2u);
  EXPECT_EQ(copy.fields[1].value.text(), "a text long enough for the heap 299");
  // The names were the visitor's too.
  EXPECT_EQ(copy.name, "Region299");
  EXPECT_EQ(copy.fields[0].name, "Index");
  EXPECT_EQ(copy.fields[1].name, "Text");
  copy.fields.emplace_back("More", FieldKind::scalar(FieldTag::U8, uint8_t{7}));
  EXPECT_EQ(copy.fields.size(), 3u);

  // A binary load keeps its lists in an arena as well.
  Visitor again = load_binary_from_reader(save_binary_to_vec(target).value()).value();
  Visitor loaded = std::move(again);
  EXPECT_EQ(loaded.node(loaded.root_handle()).children.size(), 300u);
}

// Names made in a visitor live in its arena; a copy owns its bytes, so it outlives the visitor,
// and empty names, names of a word and longer ones behave alike.
TEST(Visitor, NamesCopiedOutOfAVisitorOwnTheirBytes) {
  for (size_t length : {0, 1, 15, 16, 17, 70}) {
    SCOPED_TRACE(length);
    std::string text(length, 'n');
    if (length) text.back() = 'z';
    VisitorField copied;
    VisitorName region_name;
    {
      Visitor v;
      auto region = v.enter_region(text).value();
      ASSERT_TRUE(v.add_field(text, FieldKind::scalar(FieldTag::U8, uint8_t{1})));
      const VisitorField& field = v.current_node().fields[0];
      copied = field;
      region_name = v.current_node().name;
      if (length) {
        EXPECT_NE(copied.name.data(), field.name.data());
        EXPECT_NE(region_name.data(), v.current_node().name.data());
      }
      // Moving hands the bytes over as they are, inside the visitor as well.
      VisitorName moved = std::move(v.current_node().name);
      EXPECT_EQ(moved, text);
      EXPECT_TRUE(v.current_node().name.empty());
      v.current_node().name = std::move(moved);
    }
    EXPECT_EQ(copied.name, text);
    EXPECT_EQ(region_name, text);
    // Assigned from its own bytes, a name keeps them.
    region_name = region_name.view();
    EXPECT_EQ(region_name, text);
    std::string printed = copied.name;
    EXPECT_EQ(printed, text);
  }
}

TEST(Visitor, NewVisitorAndRegions) {
  Visitor v;
  EXPECT_FALSE(v.is_reading());
  EXPECT_EQ(v.breadcrumbs(), "__ROOT__");
  EXPECT_EQ(v.version(), 0u);
  EXPECT_EQ(v.flags(), VisitorFlags::NONE);
  {
    auto a = v.enter_region("A").value();
    auto b = v.enter_region("B").value();
    EXPECT_EQ(v.breadcrumbs(), "__ROOT__ > A > B");
  }
  EXPECT_EQ(v.breadcrumbs(), "__ROOT__");
  EXPECT_TRUE(v.has_region("A"));
  EXPECT_FALSE(v.has_region("B"));
  auto again = v.enter_region("A");
  ASSERT_TRUE(again.is_err());
  EXPECT_EQ(again.error().to_string(), "region already exists A");
  EXPECT_EQ(v.breadcrumbs(), "__ROOT__");
  EXPECT_EQ(v.current_node().children.size(), 1u);
  {
    auto b = v.enter_region("B").value();
    EXPECT_TRUE(v.enter_region("A"));  // the same name under another parent
  }
}

// Writing a field whose name its region already holds is refused, however the fields got there:
// added before, added before a child region was written, or put into the node directly; many
// names in one region (whose summaries collide) are told apart exactly.
TEST(Visitor, WritingAFieldNameTwiceIsRefused) {
  struct Case {
    const char* what;
    std::function<void(Visitor&)> before;
    const char* name;
    bool refused;
  };
  auto add = [](Visitor& v, std::string_view name) { ASSERT_TRUE(v.add_field(name, FieldKind::scalar(FieldTag::U32, 1u))); };
  auto many = [&](Visitor& v) {
    for (uint32_t i = 0; i < 200; ++i) add(v, item_name(i));
  };
  const Case cases[] = {
      {"added before", [&](Visitor& v) { add(v, "A"), add(v, "B"); }, "A", true},
      {"another name", [&](Visitor& v) { add(v, "A"), add(v, "B"); }, "C", false},
      {"added before a child region",
       [&](Visitor& v) {
         add(v, "A");
         auto child = v.enter_region("Child").value();
         add(*child, "A");
       },
       "A", true},
      {"in the child only",
       [&](Visitor& v) {
         auto child = v.enter_region("Child").value();
         add(*child, "A");
       },
       "A", false},
      {"put into the node directly",
       [&](Visitor& v) {
         add(v, "B");
         v.current_node().fields.emplace_back("A", FieldKind::scalar(FieldTag::U32, 2u));
       },
       "A", true},
      {"the first of many", many, "Item0", true},
      {"the last of many", many, "Item199", true},
      {"one past many", many, "Item200", false},
  };
  for (const Case& c : cases) {
    Visitor v;
    auto region = v.enter_region("Region").value();
    c.before(v);
    VisitResult result = v.add_field(c.name, FieldKind::scalar(FieldTag::U32, 3u));
    EXPECT_EQ(result.is_err(), c.refused) << c.what;
    if (c.refused && result.is_err()) {
      EXPECT_EQ(result.error(), VisitError::field_already_exists(c.name)) << c.what;
    }
  }
  // Every name of a large region is refused a second time, and no other.
  Visitor v;
  many(v);
  for (uint32_t i = 0; i < 400; ++i)
    EXPECT_EQ(v.add_field(item_name(i), FieldKind::scalar(FieldTag::U32, 3u)).is_err(), i < 200) << i;
}

// Regions of one shape written one after another (the items of a list) take the names of the one
// before where theirs are the same, and make no copy of them; a name met again in such a region,
// as a field or as a region, is still refused, also after a region that held a name twice
// through a field put into it directly.
TEST(Visitor, RegionsOfOneShapeShareNamesAndStillRefuseNamesakes) {
  auto add = [](Visitor& v, std::string_view name) { return v.add_field(name, FieldKind::scalar(FieldTag::U32, 1u)); };
  Visitor v;
  auto write_item = [&](std::string_view name) {
    auto item = v.enter_region(name).value();
    EXPECT_TRUE(add(v, "A") && add(v, "B"));
    auto inner = v.enter_region("Inner").value();
    EXPECT_TRUE(add(v, "X"));
  };
  write_item("Item0");
  write_item("Item1");
  const VisitorNode& root = v.current_node();
  ASSERT_EQ(root.children.size(), 2u);
  const VisitorNode& first = v.node(root.children[0]);
  const VisitorNode& second = v.node(root.children[1]);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(first.fields[i].name.data(), second.fields[i].name.data()) << i;
  const VisitorNode& first_inner = v.node(first.children[0]);
  const VisitorNode& second_inner = v.node(second.children[0]);
  EXPECT_EQ(first_inner.name.data(), second_inner.name.data());
  EXPECT_EQ(first_inner.fields[0].name.data(), second_inner.fields[0].name.data());

  struct Case {
    const char* what;
    std::function<void(Visitor&)> write;
  };
  const Case cases[] = {
      {"a field again", [&](Visitor& v) { EXPECT_TRUE(add(v, "A")); EXPECT_EQ(add(v, "A").error(), VisitError::field_already_exists("A")); }},
      {"a field of the like's again",
       [&](Visitor& v) {
         EXPECT_TRUE(add(v, "A") && add(v, "B"));
         EXPECT_EQ(add(v, "A").error(), VisitError::field_already_exists("A"));
       }},
      {"a field put in directly",
       [&](Visitor& v) {
         EXPECT_TRUE(add(v, "A"));
         v.current_node().fields.emplace_back("B", FieldKind::scalar(FieldTag::U32, 2u));
         EXPECT_EQ(add(v, "B").error(), VisitError::field_already_exists("B"));
       }},
      {"a region again",
       [&](Visitor& v) {
         { auto inner = v.enter_region("Inner").value(); }
         EXPECT_EQ(v.enter_region("Inner").error(), VisitError::region_already_exists("Inner"));
       }},
  };
  for (const Case& c : cases) {
    auto item = v.enter_region(std::string("After ") + c.what).value();
    c.write(v);
  }
  // Regions of many children, past those found by their place.
  for (int i = 0; i < 2; ++i) {
    auto item = v.enter_region("Long" + std::to_string(i)).value();
    for (int c = 0; c < 20; ++c) EXPECT_TRUE(v.enter_region("C" + std::to_string(c)));
    for (const char* again : {"C3", "C17"})
      EXPECT_EQ(v.enter_region(again).error(), VisitError::region_already_exists(again)) << i << again;
  }
  // A region that holds a name twice, put in directly, is followed by one written the same way.
  for (int i = 0; i < 2; ++i) {
    auto item = v.enter_region("Twice" + std::to_string(i)).value();
    EXPECT_TRUE(add(v, "A"));
    if (i == 0) {
      v.current_node().fields.emplace_back("A", FieldKind::scalar(FieldTag::U32, 2u));
    } else {
      EXPECT_EQ(add(v, "A").error(), VisitError::field_already_exists("A"));
    }
  }
}

// The fields of numbers (added from their payload) that stand as their like's are made on a path
// of their own: they share the like's names and keep their values, and a name met again is
// refused as anywhere else, also a long one, and one the like's region was given in place.
TEST(Visitor, NumberFieldsOfOneShapeShareNamesAndStillRefuseNamesakes) {
  Visitor v;
  const std::string_view long_name = "A name longer than two words";
  auto add = [&](std::string_view name, uint32_t value) {
    return v.add_inline_field(name, FieldTag::U32, &value, sizeof value);
  };
  // A region of "A", "B" (renamed "C" in place when asked) and the long name: the like of the
  // region written next.
  auto write_like = [&](const std::string& name, uint32_t value, bool rename) {
    auto item = v.enter_region(name).value();
    EXPECT_TRUE(add("A", value) && add("B", 10 + value) && add(long_name, 20 + value));
    if (rename) v.current_node().fields[1].name = "C";
  };
  write_like("Item0", 0, false);
  write_like("Item1", 1, false);
  const VisitorNode& root = v.current_node();
  const VisitorNode& first = v.node(root.children[0]);
  const VisitorNode& second = v.node(root.children[1]);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(first.fields[i].name.data(), second.fields[i].name.data()) << i;
  EXPECT_EQ(second.fields[1].value, FieldKind::scalar(FieldTag::U32, 11u));
  EXPECT_EQ(second.fields[2].value, FieldKind::scalar(FieldTag::U32, 21u));

  struct Case {
    const char* what;
    std::vector<std::string_view> names;  // the last one is refused
  };
  const Case cases[] = {
      {"the first name again", {"A", "A"}},
      {"a name of the like's again", {"A", "C", "A"}},
      {"a long name again", {"A", "C", long_name, long_name}},
      {"a name given in place again", {"A", "C", "C"}},
  };
  for (const Case& c : cases) {
    write_like(std::string("Like ") + c.what, 1, true);
    auto item = v.enter_region(std::string("After ") + c.what).value();
    for (size_t i = 0; i + 1 < c.names.size(); ++i) EXPECT_TRUE(add(c.names[i], 1)) << c.what << i;
    EXPECT_EQ(add(c.names.back(), 2).error(), VisitError::field_already_exists(std::string(c.names.back()))) << c.what;
    EXPECT_EQ(v.current_node().fields.size(), c.names.size() - 1) << c.what;
  }
}

TEST(Visitor, ReadingRegionsAndFieldsByName) {
  Visitor r = read_text("[Title<u32:1>]{A[]{} Body[]{} Title[]{}}");
  EXPECT_TRUE(r.is_reading());
  {
    auto a = r.enter_region("A").value();
    EXPECT_EQ(r.enter_region("X").error().to_string(), "region does not exist: __ROOT__ > A > X");
  }
  {
    auto body = r.enter_region("Body").value();
    float speed = 0;
    EXPECT_EQ(visit(speed, "Speed", r).error().to_string(), "field does not exist: __ROOT__ > Body > Speed");
  }
  uint32_t title = 0;
  ASSERT_TRUE(visit(title, "Title", r));  // a field and a region may share a name
  EXPECT_TRUE(r.has_region("Title"));
  EXPECT_EQ(r.breadcrumbs(), "__ROOT__");
}

// A loaded tree may hold two regions of one name: every way of reaching one finds the first in
// stored order, also when it was just found another way or a sibling was entered between.
TEST(Visitor, RepeatedLookupsFindTheFirstOfTwoNamesakes) {
  Visitor r = read_text("[]{A[N<u32:1>]{} B[]{} A[N<u32:2>]{}}");
  auto first_n = [&] {
    auto a = r.enter_region("A").value();
    uint32_t n = 0;
    EXPECT_TRUE(visit(n, "N", r));
    return n;
  };
  EXPECT_TRUE(r.has_region("A"));
  EXPECT_EQ(first_n(), 1u);
  EXPECT_EQ(first_n(), 1u);
  { auto b = r.enter_region("B").value(); }
  EXPECT_EQ(first_n(), 1u);
  {
    auto b = r.enter_region("B").value();
    EXPECT_FALSE(r.has_region("A"));  // the region found last belongs to another parent
  }
}

// A region with a few children is walked from the child found last. Whatever the names (distinct,
// a namesake beside the one found, one far from it, the same bits of the name filter), whichever
// way the region is walked, and also once a child is put in directly, a lookup finds the first
// child of a name in stored order and none of a name the region lacks.
TEST(Visitor, ShortRegionsFindTheFirstOfEachName) {
  struct Case {
    const char* what;
    std::vector<std::string> children;
  };
  const Case cases[] = {
      {"distinct", {"A", "B", "C", "D", "E"}},
      {"a namesake after the one found", {"B", "A", "C", "A"}},
      {"a namesake before the one found", {"A", "C", "A", "B"}},
      {"namesakes far apart", {"Value", "Flags", "Other", "Tag", "Value"}},
      {"names of one length and ends", {"Aab", "Abb", "Acb", "Adb"}},
      {"a namesake among those", {"Aab", "Abb", "Acb", "Abb"}},
  };
  const std::vector<std::string> absent = {"F", "Ab", "Abbb", "ValuE", ""};
  auto check = [](Visitor& r, const std::vector<std::string>& order, const std::vector<std::string>& lookups,
                  const char* what) {
    for (const std::string& name : lookups) {
      auto first = std::find(order.begin(), order.end(), name);
      ASSERT_EQ(r.has_region(name), first != order.end()) << what << ": " << name;
      if (first == order.end()) continue;
      auto region = r.enter_region(name).value();
      uint32_t at = UINT32_MAX;
      ASSERT_TRUE(visit(at, "At", r));
      EXPECT_EQ(at, first - order.begin()) << what << ": " << name;
    }
  };
  for (const Case& c : cases) {
    // The position of each child in stored order is its "At" field; a binary save stores the
    // children last first, so the one read back is numbered again.
    std::string text = "[]{";
    for (size_t at = 0; at < c.children.size(); ++at)
      text += c.children[at] + "[At<u32:" + std::to_string(at) + ">]{} ";
    text += "}";
    std::vector<std::string> lookups = c.children;
    lookups.insert(lookups.end(), c.children.rbegin(), c.children.rend());
    lookups.insert(lookups.end(), absent.begin(), absent.end());
    lookups.insert(lookups.end(), c.children.begin(), c.children.end());
    Visitor from_text = read_text(text);
    check(from_text, c.children, lookups, c.what);

    std::vector<std::string> reversed(c.children.rbegin(), c.children.rend());
    std::string reversed_text = "[]{";
    for (size_t at = 0; at < reversed.size(); ++at)
      reversed_text += reversed[at] + "[At<u32:" + std::to_string(reversed.size() - 1 - at) + ">]{} ";
    reversed_text += "}";
    Visitor from_binary = load_binary_from_reader(save_binary_to_vec(read_text(reversed_text)).value()).value();
    check(from_binary, c.children, lookups, c.what);
  }
  // A child put in directly after the region was walked: a namesake right after the one found
  // last (a child of another region, never to be entered from here).
  Visitor r = read_text("[]{A[At<u32:0>]{} B[At<u32:1>]{} C[At<u32:2>]{ B[At<u32:3>]{} }}");
  check(r, {"A", "B", "C"}, {"A", "B", "C"}, "grown");
  VisitorNode& root = r.current_node();
  root.children.push_back(r.node(root.children[2]).children[0]);
  check(r, {"A", "B", "C", "B"}, {"C", "B", "A", "B", "C", "B"}, "grown");
}

// Regions of one shape read back one after another share their children's names, and what a
// lookup learns of one serves the next: a shape with a namesake stays one whose first child of a
// name is searched for, and a shape of as many children with other names is learnt apart.
TEST(Visitor, RegionsOfOneShapeFindTheFirstOfEachName) {
  const std::vector<std::vector<std::string>> shapes = {
      {"A", "B", "A", "C"}, {"A", "B", "D", "C"}, {"A", "B", "A", "C"}, {"C", "B", "A", "D"}};
  std::string text = "[]{Items[]{";
  for (size_t item = 0; item < 12; ++item) {
    const std::vector<std::string>& children = shapes[item / 3 % shapes.size()];
    text += item_name(item) + "[]{";
    // Written last first: the binary save stores children last first, so they are read back in
    // the shape's order, each numbered by its place there.
    for (size_t at = children.size(); at-- > 0;) text += children[at] + "[At<u32:" + std::to_string(at) + ">]{} ";
    text += "} ";
  }
  text += "}}";
  Visitor r = load_binary_from_reader(save_binary_to_vec(read_text(text)).value()).value();
  auto items = r.enter_region("Items").value();
  // The items of one shape share their children's names, which is what lets a lookup know them.
  auto child_name = [&](size_t item, size_t at) {
    const VisitorNode& region = r.node(r.current_node().children[11 - item]);
    return r.node(region.children[at]).name.storage();
  };
  for (size_t at = 0; at < 4; ++at) ASSERT_EQ(child_name(0, at), child_name(1, at)) << at;
  for (size_t item = 0; item < 12; ++item) {
    const std::vector<std::string>& order = shapes[item / 3 % shapes.size()];
    auto region = r.enter_region(item_name(item)).value();
    for (const char* name : {"C", "A", "B", "D", "A", "E"}) {
      auto first = std::find(order.begin(), order.end(), name);
      ASSERT_EQ(r.has_region(name), first != order.end()) << item << ": " << name;
      if (first == order.end()) continue;
      auto child = r.enter_region(name).value();
      uint32_t at = UINT32_MAX;
      ASSERT_TRUE(visit(at, "At", r));
      EXPECT_EQ(at, first - order.begin()) << item << ": " << name;
    }
  }
}

// What visits note of the regions of a shape stays known while other shapes are asked about by
// turns (a record and the list inside it), whatever addresses stand for the questions: each of
// the first shapes keeps two answers, and a third question of a shape gives way only in one.
TEST(Visitor, ShapeAnswersOfDifferentShapesAreKeptApart) {
  Visitor r = load_binary_from_reader(save_binary_to_vec(Visitor()).value()).value();
  constexpr uint32_t SHAPES = 16;
  // Neighbouring addresses, as the layouts of two types or two kinds' tables may be.
  const char questions[3][SHAPES] = {};
  for (uint32_t shape = 1; shape <= SHAPES; ++shape) {
    r.note_shape_answer(shape, &questions[0][shape - 1], shape);
    r.note_shape_answer(shape, &questions[1][shape - 1], 100 + shape);
  }
  for (uint32_t shape = 1; shape <= SHAPES; ++shape) {
    EXPECT_EQ(r.shape_answer(shape, &questions[0][shape - 1]), shape) << shape;
    EXPECT_EQ(r.shape_answer(shape, &questions[1][shape - 1]), 100 + shape) << shape;
    EXPECT_EQ(r.shape_answer(shape, &questions[0][shape % SHAPES]), 0u) << shape;  // another shape's question
  }
  // Noted again, an answer replaces its own; a third question takes the place of one of the two.
  r.note_shape_answer(3, &questions[0][2], 7);
  EXPECT_EQ(r.shape_answer(3, &questions[0][2]), 7u);
  EXPECT_EQ(r.shape_answer(3, &questions[1][2]), 103u);
  r.note_shape_answer(3, &questions[2][2], 9);
  EXPECT_EQ(r.shape_answer(3, &questions[2][2]), 9u);
  EXPECT_EQ(r.shape_answer(3, &questions[0][2]), 7u);
  EXPECT_EQ(r.shape_answer(4, &questions[1][3]), 104u);
}

// Entering a region only when it is there: one lookup, no error made when it is not, and nothing
// entered by a visitor that writes.
TEST(Visitor, ARegionIsEnteredIfPresent) {
  Visitor r = read_text("[]{A[N<u32:7>]{} B[]{}}");
  {
    std::optional<VisitRegionGuard> a = r.enter_region_if_present("A");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(r.breadcrumbs(), "__ROOT__ > A");
    uint32_t n = 0;
    EXPECT_TRUE(visit(n, "N", r));
    EXPECT_EQ(n, 7u);
    EXPECT_FALSE(r.enter_region_if_present("B").has_value());  // a sibling, not a child
  }
  EXPECT_EQ(r.breadcrumbs(), "__ROOT__");
  EXPECT_FALSE(r.enter_region_if_present("C").has_value());
  EXPECT_EQ(r.breadcrumbs(), "__ROOT__");
  Visitor w;
  EXPECT_FALSE(w.enter_region_if_present("A").has_value());
  EXPECT_TRUE(w.current_node().children.empty());
}

// A long region of a list's items is searched by the items' numbers. Whatever else stands among
// them (a namesake, another name), and in either order (as written, as read back), a lookup finds
// the first child of a name, in any order of lookups, and no child of a name the region lacks.
TEST(Visitor, LongRegionsOfItemsFindTheFirstOfEachName) {
  constexpr uint32_t ITEMS = 40;
  std::vector<std::string> items;
  for (uint32_t i = 0; i < ITEMS; ++i) items.push_back(item_name(i));
  auto with = [&](size_t at, std::string name) {
    std::vector<std::string> names = items;
    names.insert(names.begin() + at, std::move(name));
    return names;
  };
  struct Case {
    const char* what;
    std::vector<std::string> children;
  };
  std::vector<std::string> swapped = items;
  std::swap(swapped[20], swapped[21]);
  // Numbers of one, two and three digits; and the last one past the count, so that the children
  // are no list's items and a lookup of that name must not be told it lies beyond them.
  std::vector<std::string> past_a_hundred;
  for (uint32_t i = 0; i <= 100; ++i) past_a_hundred.push_back(item_name(i));
  std::vector<std::string> one_past_the_count = past_a_hundred;
  one_past_the_count.back() = item_name(101);
  // Two digits each, "Item00" to "Item39": no list names its items so, and none of them is "Item9".
  std::vector<std::string> leading_zeros;
  for (uint32_t i = 0; i < ITEMS; ++i) leading_zeros.push_back((i < 10 ? "Item0" : "Item") + std::to_string(i));
  const Case cases[] = {
      {"items only", items},
      {"a namesake after the item", with(30, "Item3")},
      {"a namesake before the item", with(0, "Item39")},
      {"another name", with(20, "Other")},
      {"an item out of its place", swapped},
      {"items past a hundred", past_a_hundred},
      {"an item numbered past the count", one_past_the_count},
      {"numbers with a leading zero", leading_zeros},
  };
  const std::vector<std::string> absent = {"Item40", "Item01", "Item", "Item-1", "Items", "Other2"};
  for (const Case& c : cases) {
    // The position of each child is its "At" field.
    std::string text = "[]{";
    for (size_t at = 0; at < c.children.size(); ++at)
      text += c.children[at] + "[At<u32:" + std::to_string(at) + ">]{} ";
    text += "}";
    Visitor from_text = read_text(text);
    Visitor from_binary = load_binary_from_reader(save_binary_to_vec(from_text).value()).value();
    std::vector<std::string> lookups = c.children;
    lookups.insert(lookups.end(), c.children.rbegin(), c.children.rend());
    lookups.insert(lookups.end(), absent.begin(), absent.end());
    // Children are stored last first: read back, the first of two namesakes is the later one.
    for (bool reversed : {false, true}) {
      Visitor& r = reversed ? from_binary : from_text;
      std::vector<std::string> order = c.children;
      if (reversed) std::reverse(order.begin(), order.end());
      for (const std::string& name : lookups) {
        auto first = std::find(order.begin(), order.end(), name);
        ASSERT_EQ(r.has_region(name), first != order.end()) << c.what << ": " << name;
        if (first == order.end()) continue;
        auto region = r.enter_region(name).value();
        uint32_t at = UINT32_MAX;
        ASSERT_TRUE(visit(at, "At", r));
        size_t expected = first - order.begin();
        EXPECT_EQ(at, reversed ? order.size() - 1 - expected : expected) << c.what << ": " << name;
      }
    }
    // Written, a name is refused where it stands and taken where it does not.
    if (c.children != items && c.children != with(20, "Other") && c.children != swapped) continue;
    Visitor w;
    for (const std::string& name : c.children) ASSERT_TRUE(w.enter_region(name).is_ok()) << name;
    for (const std::string& name : lookups) {
      bool present = std::find(c.children.begin(), c.children.end(), name) != c.children.end();
      EXPECT_EQ(w.enter_region(name).is_err(), present) << c.what << ": " << name;
    }
  }
}

// The items of a list made in order, "Item0", "Item1", ..., are taken with no lookup: a name is
// still refused wherever it stands, also once the items stop being the region's only children in
// order (an item skipped, a child put in directly, another name among them), and in a region that
// follows one of the same items.
TEST(Visitor, ItemsMadeInOrderStillRefuseNamesakes) {
  auto items = [](Visitor& v, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) ASSERT_TRUE(v.enter_region(item_name(i)).is_ok()) << i;
  };
  struct Case {
    const char* what;
    // Writes the region's children so far; the names are then tried in it.
    std::function<void(Visitor&)> before;
    std::vector<std::string> refused, taken;
    // Whether the region follows a sibling of the same 30 items, whose children it stands as.
    bool after_same = false;
  };
  const Case cases[] = {
      {"items only", [&](Visitor& v) { items(v, 0, 30); }, {"Item0", "Item15", "Item16", "Item29"}, {"Item30", "Item31"}},
      {"an item skipped",
       [&](Visitor& v) {
         items(v, 0, 5);
         items(v, 6, 8);
       },
       {"Item4", "Item6", "Item7"},
       {"Item5", "Item8"}},
      {"a child put in directly",
       [&](Visitor& v) {
         items(v, 0, 5);
         // The "Item5" made elsewhere in the tree, put among the items.
         v.current_node().children.push_back(v.node(v.node(v.root_handle()).children[0]).children[0]);
       },
       {"Item5", "Item0"},
       {"Item6", "Item7"}},
      {"another name among them",
       [&](Visitor& v) {
         items(v, 0, 3);
         ASSERT_TRUE(v.enter_region("Item03").is_ok());
         items(v, 3, 20);
       },
       {"Item03", "Item3", "Item19"},
       {"Item20"}},
      {"after a region of the same items", [&](Visitor& v) { items(v, 0, 30); },
       {"Item3", "Item20", "Item29"},
       {"Item30"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Visitor v;
    {
      auto other = v.enter_region("Other").value();
      auto stray = v.enter_region("Item5").value();
    }
    if (c.after_same) {
      auto same = v.enter_region("Same").value();
      items(v, 0, 30);
    }
    auto list = v.enter_region("List").value();
    c.before(v);
    for (const std::string& name : c.refused)
      EXPECT_EQ(v.enter_region(name).error(), VisitError::region_already_exists(name)) << name;
    for (const std::string& name : c.taken) EXPECT_TRUE(v.enter_region(name).is_ok()) << name;
    for (const std::string& name : c.taken)
      EXPECT_EQ(v.enter_region(name).error(), VisitError::region_already_exists(name)) << name;
  }
}

// A tree past the size from which the visitor takes its storage in huge pages (its records,
// list room and output all above it) is written and read back whole.
TEST(Visitor, ATreeInHugePagesRoundTrips) {
  Visitor w;
  constexpr uint32_t REGIONS = 200000, FIELDS = 6;
  for (uint32_t r = 0; r < REGIONS; ++r) {
    auto region = w.enter_region(item_name(r)).value();
    for (uint32_t f = 0; f < FIELDS; ++f) {
      uint32_t value = r * FIELDS + f;
      ASSERT_TRUE(visit(value, item_name(f), w));
    }
  }
  std::vector<uint8_t> bytes = save_binary_to_vec(w).value();
  ASSERT_GE(bytes.size(), HUGE_STORAGE_BYTES);
  Visitor r = load_binary_from_reader(bytes).value();
  for (uint32_t at : {0u, 1u, 99999u, REGIONS - 1}) {
    auto region = r.enter_region(item_name(at)).value();
    uint32_t value = 0;
    ASSERT_TRUE(visit(value, item_name(FIELDS - 1), r));
    EXPECT_EQ(value, at * FIELDS + FIELDS - 1);
  }
}

// Huge blocks given back are handed out again, cut to what is asked, to a request of more than half
// their size; one past the limit of what is kept is unmapped, and the oldest kept go first. The
// blocks are of sizes no other test uses, so that what they leave kept cannot be taken here.
TEST(Visitor, HugeBlocksGivenBackAreHandedOutAgain) {
  constexpr size_t BLOCK = 37 * HUGE_PAGE_BYTES;
  auto* first = static_cast<uint8_t*>(allocate_huge_block(BLOCK));
  ASSERT_NE(first, nullptr);
  first[0] = 1;
  first[BLOCK - 1] = 2;
  const size_t kept_before = kept_huge_block_bytes();
  free_huge_block(first, BLOCK);
  EXPECT_EQ(kept_huge_block_bytes(), kept_before + BLOCK);

  // Under half its size: a block of its own.
  void* small = allocate_huge_block(9 * HUGE_PAGE_BYTES);
  EXPECT_NE(small, first);
  free_huge_block(small, 9 * HUGE_PAGE_BYTES);

  const size_t kept_then = kept_huge_block_bytes();
  auto* again = static_cast<uint8_t*>(allocate_huge_block(BLOCK - HUGE_PAGE_BYTES));
  EXPECT_EQ(again, first);
  EXPECT_EQ(kept_huge_block_bytes(), kept_then - BLOCK);
  again[BLOCK - HUGE_PAGE_BYTES - 1] = 3;  // all of what was asked is there
  free_huge_block(again, BLOCK - HUGE_PAGE_BYTES);

  // Larger than all that may be kept: not kept.
  const size_t before_large = kept_huge_block_bytes();
  void* large = allocate_huge_block(KEPT_HUGE_BLOCK_BYTES + HUGE_PAGE_BYTES);
  ASSERT_NE(large, nullptr);
  free_huge_block(large, KEPT_HUGE_BLOCK_BYTES + HUGE_PAGE_BYTES);
  EXPECT_EQ(kept_huge_block_bytes(), before_large);

  // Two blocks of more than half the limit each: the second pushes out what was kept before it.
  constexpr size_t HALF = KEPT_HUGE_BLOCK_BYTES / 2 + HUGE_PAGE_BYTES;
  void* one = allocate_huge_block(HALF);
  void* two = allocate_huge_block(HALF);
  ASSERT_TRUE(one && two);
  free_huge_block(one, HALF);
  free_huge_block(two, HALF);
  EXPECT_EQ(kept_huge_block_bytes(), HALF);
  EXPECT_EQ(allocate_huge_block(HALF), two);
  EXPECT_EQ(kept_huge_block_bytes(), 0u);
  free_huge_block(two, HALF);
}

// Runs of the same work before heap_in_use is taken: see DroppingATreeFreesWhatItsItemsHold.
constexpr int WARM_RUNS = 8;

// The bytes held through operator new (counted below). The C library's own figures are no
// measure here: its per-thread cache of freed blocks counts as in use, and how full that cache
// is after the same work depends on how the heap was laid out before it.
size_t heap_in_use() {
#ifdef TESMO_THREAD_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  return live_new_bytes.load(std::memory_order_relaxed);
#endif
}

// Puts fields into the current region directly until its list has grown past the room it had
// (onto the heap, as no arena is given) and is full: the next field the visitor adds moves the
// list back into the visitor's arena.
void fill_past_room(Visitor& v) {
  ArenaList<VisitorField>& fields = v.current_node().fields;
  const size_t room = fields.capacity();
  for (uint32_t i = 0; fields.size() <= room || fields.size() < fields.capacity(); ++i)
    fields.emplace_back("A name of its own, past any short one " + std::to_string(i), FieldKind::scalar(FieldTag::U32, i));
}

// A tree whose items own nothing of their own is dropped without a walk over them. What gives an
// item memory of its own (a text asked for its bytes as a list, a field put into a region
// directly, a payload kept on the heap, written or loaded) is freed with the tree all the same.
TEST(Visitor, DroppingATreeFreesWhatItsItemsHold) {
  auto saved = [](bool heap_payloads) {
    Visitor w;
    for (uint32_t r = 0; r < 3; ++r) {
      auto region = w.enter_region(item_name(r)).value();
      EXPECT_TRUE(w.add_text_field("Name", "a text longer than any inline payload " + std::to_string(r)));
      EXPECT_TRUE(w.add_field("Id", FieldKind::scalar(FieldTag::U32, r)));
      if (heap_payloads) {
        float wide[16] = {1, 2, 3};
        EXPECT_TRUE(w.add_field("Blob", FieldKind::blob(std::vector<uint8_t>(64, 5))));
        EXPECT_TRUE(w.add_field("Pod", FieldKind::pod_array(PodArray{0, 1, std::vector<uint8_t>(64, 6)})));
        EXPECT_TRUE(w.add_field("Wide", FieldKind::from_inline(FieldTag::Matrix4, wide, sizeof wide)));
      }
    }
    return save_binary_to_vec(w).value();
  };
  struct Case {
    const char* what;
    std::function<void(Visitor&)> change;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](Visitor&) {}},
      {"a text's bytes asked for as a list",
       [](Visitor& v) {
         auto region = v.enter_region("Item1").value();
         const Visitor& reader = v;
         EXPECT_EQ(reader.current_node().find_field("Name")->value.bytes().size(), 39u);
       }},
      {"a field put in directly",
       [](Visitor& v) {
         v.current_node().fields.emplace_back("A name of its own, past any short one",
                                              FieldKind::blob(std::vector<uint8_t>(100, 7)));
       }},
      {"a field added",
       [](Visitor& v) { EXPECT_TRUE(v.add_field("Added", FieldKind::string("a text of its own, on the heap"))); }},
      {"fields put in directly past the room, then one added",
       [](Visitor& v) {
         auto region = v.enter_region("Item1").value();
         fill_past_room(v);
         EXPECT_TRUE(v.add_field("Added", FieldKind::scalar(FieldTag::U32, 1u)));
       }},
      {"a region renamed directly",
       [](Visitor& v) {
         auto region = v.enter_region("Item2").value();
         v.current_node().name = "A name of its own, past any short one";
       }},
  };
  for (bool heap_payloads : {false, true}) {
    const std::vector<uint8_t> bytes = saved(heap_payloads);
    for (const Case& c : cases) {
      auto load_and_drop = [&] {
        Visitor v = load_binary_from_reader(bytes).value();
        c.change(v);
      };
      // A few times first, for what is made once for good (the kinds' tables, the test's own
      // texts), and until the C library's per-thread cache of freed blocks (which it counts as in
      // use, and fills up to seven blocks of a size) is as the same work leaves it.
      for (int warm = 0; warm < WARM_RUNS; ++warm) load_and_drop();
      const size_t before = heap_in_use();
      load_and_drop();
      EXPECT_EQ(heap_in_use(), before) << c.what << (heap_payloads ? ", heap payloads" : "");
    }
  }
  // Written trees, through the visits and the calls that add fields.
  const std::vector<Case> written = {
      {"texts and numbers",
       [](Visitor& w) {
         std::string text = "a text longer than any inline payload";
         uint32_t id = 7;
         EXPECT_TRUE(visit(text, "Name", w));
         EXPECT_TRUE(visit(id, "Id", w));
       }},
      {"a text's bytes asked for as a list",
       [](Visitor& w) {
         EXPECT_TRUE(w.add_text_field("Name", "a text longer than any inline payload"));
         const Visitor& writer = w;
         EXPECT_EQ(writer.current_node().find_field("Name")->value.bytes().size(), 37u);
       }},
      {"a wide payload",
       [](Visitor& w) {
         glm::mat4 wide(2.0f);
         EXPECT_TRUE(visit(wide, "Wide", w));
       }},
      {"a blob added", [](Visitor& w) { EXPECT_TRUE(w.add_field("Blob", FieldKind::blob(std::vector<uint8_t>(64, 5)))); }},
      {"a field put in directly",
       [](Visitor& w) {
         w.current_node().fields.emplace_back("A name of its own, past any short one",
                                              FieldKind::blob(std::vector<uint8_t>(100, 7)));
       }},
      {"fields put in directly past the room, then one added",
       [](Visitor& w) {
         EXPECT_TRUE(w.add_field("First", FieldKind::scalar(FieldTag::U32, 1u)));
         fill_past_room(w);
         EXPECT_TRUE(w.add_field("Added", FieldKind::scalar(FieldTag::U32, 1u)));
       }},
      {"a region renamed directly", [](Visitor& w) { w.current_node().name = "A name of its own, past any short one"; }},
  };
  for (const Case& c : written) {
    auto write_and_drop = [&] {
      Visitor w;
      for (uint32_t r = 0; r < 3; ++r) {
        auto region = w.enter_region(item_name(r)).value();
        c.change(w);
      }
    };
    for (int warm = 0; warm < WARM_RUNS; ++warm) write_and_drop();
    const size_t before = heap_in_use();
    write_and_drop();
    EXPECT_EQ(heap_in_use(), before) << "written: " << c.what;
  }
}

TEST(Visitor, ErrorTexts) {
  EXPECT_EQ(VisitError::multiple({VisitError::no_active_node(), VisitError::invalid_name()}).to_string(),
            "multiple errors:[no active node;invalid name;]");
  EXPECT_EQ(VisitError::unknown_field_type(60).to_string(), "unknown field type 60");
  EXPECT_EQ(VisitError::user("Visitor must be in write mode!").to_string(),
            "user defined error: Visitor must be in write mode!");
  EXPECT_EQ(VisitError::type_mismatch("u8", "Invalid Type").to_string(),
            "type mismatch. expected: u8, actual: Invalid Type");
  EXPECT_EQ(VisitError::file_load_error({FileAccessError::Kind::Custom, "gone"}).to_string(),
            "file load error: Custom(\"gone\")");
  EXPECT_EQ(FileAccessError({FileAccessError::Kind::Io, "x"}).to_string(), "Io error: x");
  EXPECT_EQ(VisitError::poisoned_mutex().to_string(), "attempt to lock poisoned mutex");
  EXPECT_EQ(VisitError::ref_cell_already_mutable_borrowed().to_string(), "ref cell already mutable borrowed");
  EXPECT_EQ(VisitError::unexpected_rc_null_index().to_string(), "unexpected rc null index");
  EXPECT_EQ(VisitError::any("own text").to_string(), "own text");
  EXPECT_EQ(VisitError::field_already_exists("Speed").debug_text(), "FieldAlreadyExists(\"Speed\")");
  EXPECT_EQ(VisitError::field_type_does_not_match("FieldKind::U32", "F32(1.5)").debug_text(),
            "FieldTypeDoesNotMatch { expected: \"FieldKind::U32\", actual: \"F32(1.5)\" }");
}

TEST(Visitor, LeavingTheRootStops) {
  EXPECT_DEATH(
      {
        Visitor v;
        VisitRegionGuard stray(v);
      },
      "NoActiveNode");
}

TEST(Visitor, SharedObjectsAreNumberedOnce) {
  Visitor w;
  auto object = std::make_shared<int>(5);
  auto first = w.register_shared_for_write(object, "int");
  auto second = w.register_shared_for_write(object, "int");
  auto other = w.register_shared_for_write(std::make_shared<int>(6), "int");
  EXPECT_EQ(first.number, 1u);
  EXPECT_TRUE(first.first);
  EXPECT_EQ(second.number, 1u);
  EXPECT_FALSE(second.first);
  EXPECT_EQ(other.number, 2u);

  Visitor r = read_text("[]{}");
  EXPECT_EQ(r.find_shared_for_read(0, "int").error().kind(), VisitErrorKind::UnexpectedRcNullIndex);
  EXPECT_EQ(r.find_shared_for_read(1, "int").value(), nullptr);
  r.register_shared_for_read(1, object, "int");
  EXPECT_EQ(r.find_shared_for_read(1, "int").value(), object);
  EXPECT_EQ(r.find_shared_for_read(1, "float").error().to_string(), "type mismatch. expected: float, actual: int");
  r.unregister_shared(1);
  EXPECT_EQ(r.find_shared_for_read(1, "int").value(), nullptr);

  r.blackboard_insert(std::make_shared<std::string>("context"));
  EXPECT_EQ(*r.blackboard_get<std::string>(), "context");
  EXPECT_EQ(r.blackboard_get<int>(), nullptr);
  EXPECT_EQ(r.blackboard_find<int>(), nullptr);
  // One object per type: a second of a type takes the first one's place.
  r.blackboard_insert(std::make_shared<int>(4));
  r.blackboard_insert(std::make_shared<std::string>("later"));
  EXPECT_EQ(*r.blackboard_get<std::string>(), "later");
  EXPECT_EQ(r.blackboard_find<std::string>(), r.blackboard_get<std::string>().get());
  EXPECT_EQ(*r.blackboard_find<int>(), 4);
}

TEST(PrimitiveVisit, KindsAreNeverConverted) {
  Visitor w;
  float speed = 1.5f;
  ASSERT_TRUE(visit(speed, "Speed", w));
  speed = 9;
  EXPECT_EQ(visit(speed, "Speed", w).error().to_string(), "field already exists Speed");
  size_t count = 3;
  uint32_t small = 4;
  ASSERT_TRUE(visit(count, "Count", w) && visit(small, "Small", w));
  std::string empty;
  ASSERT_TRUE(visit(empty, "", w));
  ASSERT_TRUE(visit(small, "speed", w));  // case counts
  EXPECT_EQ(w.current_node().fields[1].value.tag(), FieldTag::U64);

  Visitor r = load_from_bytes(save_binary_to_vec(w).value()).value();
  double wide = 7;
  EXPECT_EQ(visit(wide, "Speed", r).error().to_string(),
            "field type does not match. expected: FieldKind::F64, actual: F32(1.5)");
  EXPECT_EQ(wide, 7);
  uint32_t as_u32 = 0;
  EXPECT_EQ(visit(as_u32, "Speed", r).error().to_string(),
            "field type does not match. expected: FieldKind::U32, actual: F32(1.5)");
  float back = 0;
  ASSERT_TRUE(visit(back, "Speed", r));
  EXPECT_EQ(back, 1.5f);
  size_t size = 0;
  EXPECT_EQ(visit(size, "Small", r).error().expected(), "FieldKind::U64");
  uint64_t again = 0;
  ASSERT_TRUE(visit(size, "Count", r) && visit(again, "Count", r));
  EXPECT_EQ(size, 3u);
  ASSERT_TRUE(visit(empty, "", r));
}

TEST(PrimitiveVisit, TextRegionForm) {
  struct Case {
    const char* tree;
    const char* expect;  // the text read, or an error
  };
  const Case cases[] = {
      {"[Title<str:\"field\">]{Title[Length<u32:3>Data<data:YWJj>]{}}", "abc"},
      {"[Title<str:\"field\">]{Title[Length<u32:0>Data<data:YWJj>]{}}", "abc"},
      {"[Title<str:\"field\">]{Title[Length<u32:3>Data<data:/w==>]{}}", "field"},
      {"[Title<str:\"field\">]{Title[Data<data:YWJj>]{}}", "field"},
      {"[Title<str:\"field\">]{Title[Length<u8:3>Data<data:YWJj>]{}}", "field"},
      {"[]{Title[Length<u32:3>Data<data:/w==>]{}}", "field does not exist: __ROOT__ > Title"},
  };
  for (const auto& c : cases) {
    Visitor r = read_text(c.tree);
    std::string text = "old";
    auto result = visit(text, "Title", r);
    EXPECT_EQ(result ? text : result.error().to_string(), c.expect) << c.tree;
    EXPECT_EQ(r.breadcrumbs(), "__ROOT__");
  }
}

TEST(PrimitiveVisit, FilePaths) {
  Visitor w;
  std::filesystem::path path = "C:\\dir\\a.png";
  ASSERT_TRUE(visit(path, "Path", w));
  EXPECT_EQ(save_ascii_to_string(w),
            "TTAX:0;\n__ROOT__[]\n{\n\tPath[Length<u32:12>Data<data:QzovZGlyL2EucG5n>]{}\n}\n");
  Visitor r = load_from_bytes(save_binary_to_vec(w).value()).value();
  std::filesystem::path back;
  ASSERT_TRUE(visit(back, "Path", r));
  EXPECT_EQ(back, "C:/dir/a.png");

  Visitor missing = read_text("[]{Path[Data<data:YWJj>]{}}");
  EXPECT_EQ(visit(back, "Path", missing).error().kind(), VisitErrorKind::FieldDoesNotExist);
  EXPECT_EQ(missing.breadcrumbs(), "__ROOT__");
  Visitor bad = read_text("[]{Path[Length<u32:1>Data<data:/w==>]{}}");
  EXPECT_EQ(visit(back, "Path", bad).error().kind(), VisitErrorKind::InvalidName);

  Visitor ill_formed;
  std::filesystem::path raw = std::string("a\xff") + "b";
  ASSERT_TRUE(visit(raw, "P", ill_formed));
  auto reread = load_from_bytes(save_binary_to_vec(ill_formed).value()).value();
  ASSERT_TRUE(visit(back, "P", reread));
  EXPECT_EQ(back.string(), "a\xEF\xBF\xBD" "b");
}

TEST(PrimitiveVisit, RotationsReadAsStored) {
  Visitor w;
  glm::quat q(2, 0, 0, 0);  // w, x, y, z: length 2
  UnitComplex c{0, 3};
  ASSERT_TRUE(visit(q, "Q", w) && visit(c, "C", w));
  EXPECT_EQ(save_ascii_to_string(w), "TTAX:0;\n__ROOT__[Q<quat:0; 0; 0; 2>C<complex:0; 3>]{}\n");
  // Reading a field takes it as stored; only the file readers normalise.
  Visitor::NodePool nodes;
  VisitorNode root = w.current_node();
  auto handle = nodes.spawn(std::move(root));
  Visitor r = Visitor::for_reading(std::move(nodes), handle, 0);
  glm::quat back;
  UnitComplex cb;
  ASSERT_TRUE(visit(back, "Q", r) && visit(cb, "C", r));
  EXPECT_EQ(back.w, 2.0f);
  EXPECT_EQ(cb.im, 3.0f);
}

}  // namespace
}  // namespace tesmo

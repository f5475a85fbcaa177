// Paths, walks, inheritable variables and the array, list, map and handle views.
#include <gtest/gtest.h>

#include "core/reflect/inheritance.hpp"
#include "core/reflect/path.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/tests/fixtures.hpp"

namespace tesmo {
namespace {

using fixture::Props;
using fixture::Ramp;
using fixture::Rgba;
using fixture::Stop;
using fixture::Tables;

// The count starts at 99 so that a table that never calls back is not taken for one with no
// fields.
size_t field_names_count(ReflectCRef v) {
  size_t n = 99;
  v.info->fields(v.ptr, [&](std::span<const FieldEntry> f) { n = f.size(); });
  return n;
}

// Locations 0, 0.5 and 1 with colours 1, 2 and 3 make each stop recognisable after a list has been
// shifted, copied or inherited.
Ramp three_stops() {
  return Ramp{{Stop{0.0f, {1, 1, 1, 1}}, Stop{0.5f, {2, 2, 2, 2}}, Stop{1.0f, {3, 3, 3, 3}}}};
}

// Resolves path; gives the address reached or the error.
Result<void*, PathError> resolve(ReflectRef root, std::string_view path) {
  // Held in an optional, so that a second callback is noticed and a missing one is seen after the
  // call.
  std::optional<Result<void*, PathError>> out;
  reflect_resolve_path_mut(root, path, [&](Result<ReflectRef, PathError> r) {
    EXPECT_FALSE(out.has_value());
    if (r.is_ok()) {
      // Keeps the address and drops the type; callers compare it with the address of the member
      // they expect.
      out.emplace(r.value().ptr);
    } else {
      out.emplace(Err{r.error()});
    }
  });
  EXPECT_TRUE(out.has_value());
  return std::move(*out);
}

TEST(Paths, SplitComponents) {
  using K = PathComponent::Kind;
  struct Case {
    std::string_view path;
    K kind;
    std::string_view text, rest;
  };
  // One leading dot is dropped, a dot after a name is used up, and a bracket stays with the rest.
  // In "..b" the first dot is dropped and the second ends an empty name, leaving "b". Dots inside
  // brackets do not split, and an unclosed bracket gives back the whole text.
  const Case cases[] = {
      {"a.b", K::Field, "a", "b"},       {".a", K::Field, "a", ""},
      {"a.", K::Field, "a", ""},         {"b[3]", K::Field, "b", "[3]"},
      {"[3].x", K::Index, "3", ".x"},    {"[1.5]", K::Index, "1.5", ""},
      {"[1", K::UnclosedBracket, "[1", ""}, {"", K::Field, "", ""},
      {"..b", K::Field, "", "b"},
  };
  for (const Case& c : cases) {
    PathComponent p = reflect_path_next_component(c.path);
    EXPECT_EQ(p.kind, c.kind) << c.path;
    EXPECT_EQ(p.text, c.text) << c.path;
    EXPECT_EQ(p.rest, c.rest) << c.path;
  }
}

TEST(Paths, ResolveAndErrors) {
  Ramp ramp = three_stops();
  ReflectRef root = reflect_ref(ramp);
  using K = PathError::Kind;
  // These all reach one colour: a leading dot, a trailing dot and a dot before a bracket change
  // nothing, and the index is read as a number, so +1 and 01 both mean 1.
  for (std::string_view path : {"points[1].color", ".points[1].color", "points[1].color.",
                                "points.[1].color", "points[+1].color", "points[01].color"}) {
    auto r = resolve(root, path);
    ASSERT_TRUE(r.is_ok()) << path;
    EXPECT_EQ(r.value(), &ramp.points[1].color) << path;
  }
  struct Case {
    std::string_view path;
    PathError error;
  };
  // The error carries the piece at fault, not the whole path. A well-formed index past the end is
  // NoItemForIndex, while text that is no unsigned number is InvalidIndexSyntax. The twenty-digit
  // index is above the largest 64-bit value, about 1.8e19, and so counts as bad syntax. An empty
  // path is a field with an empty name, not the root.
  const Case cases[] = {
      {"points[3]", {K::NoItemForIndex, "3"}},
      {"points[x]", {K::InvalidIndexSyntax, "x"}},
      {"points[-1]", {K::InvalidIndexSyntax, "-1"}},
      {"points[]", {K::InvalidIndexSyntax, ""}},
      {"points[ 1]", {K::InvalidIndexSyntax, " 1"}},
      {"points[99999999999999999999]", {K::InvalidIndexSyntax, "99999999999999999999"}},
      {"points[1", {K::UnclosedBrackets, "[1"}},
      {"points[0].location[0]", {K::NotAnArray, ""}},
      {"colour", {K::UnknownField, "colour"}},
      {"", {K::UnknownField, ""}},
      {"points[1].color.R", {K::UnknownField, "R"}},
  };
  for (const Case& c : cases) {
    auto r = resolve(root, c.path);
    ASSERT_TRUE(r.is_err()) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  // The offending text is printed quoted and escaped, whereas a kind without text prints its bare
  // name.
  EXPECT_EQ(debug_text(PathError{K::UnknownField, "a\"b"}), "UnknownField { s: \"a\\\"b\" }");
  EXPECT_EQ(debug_text(PathError{K::NotAnArray, {}}), "NotAnArray");
}

TEST(Paths, MapsAndNestedLists) {
  Tables t;
  t.by_name["wind"] = 2.5f;
  t.by_number[4] = Rgba{};
  t.grid = {{1, 2}, {3, 4}};
  ReflectRef root = reflect_ref(t);
  // Operator[] inserts nothing here because the key exists, so the address is that of the stored
  // value.
  EXPECT_EQ(resolve(root, "by_name[wind]").value(), &t.by_name["wind"]);
  EXPECT_EQ(resolve(root, "by_name[rain]").error(), (PathError{PathError::Kind::NoItemForIndex, "rain"}));
  // A map keyed by anything but text never matches an index text.
  EXPECT_EQ(resolve(root, "by_number[4]").error(), (PathError{PathError::Kind::NoItemForIndex, "4"}));
  EXPECT_EQ(resolve(root, "grid[1][0]").value(), &t.grid[1][0]);
  EXPECT_EQ(resolve(root, "triple[2]").value(), &t.triple[2]);
  EXPECT_EQ(resolve(root, "triple[3]").error(), (PathError{PathError::Kind::NoItemForIndex, "3"}));
}

TEST(Paths, MapsKeyedByInternedStrings) {
  std::unordered_map<ImmutableString, float> map;
  map[ImmutableString("wind")] = 1.0f;
  // Interned strings count as text, so the bracket text matches such a key just as it does a
  // std::string.
  EXPECT_EQ(resolve(reflect_ref(map), "[wind]").value(), &map[ImmutableString("wind")]);
  EXPECT_EQ(resolve(reflect_ref(map), "[rain]").error(), (PathError{PathError::Kind::NoItemForIndex, "rain"}));
  ImmutableString s("a\"b");
  EXPECT_EQ(debug_text(reflect_ref(s)), "\"a\\\"b\"");
  EXPECT_EQ(reflect_info<ImmutableString>().type_name(), "tesmo_core::sstorage::ImmutableString");
}

TEST(Walk, VisitsDepthFirstAndSkipsExcludedTypes) {
  Tables t;
  t.by_name["a"] = 1.0f;
  t.grid = {{1}, {2, 3}};
  std::vector<std::string> seen;
  reflect_walk_mut(reflect_ref(t), [&](ReflectRef v) { seen.emplace_back(v.info->path()); });
  // A container comes before its items, and the empty by_number gives just itself. For maps the
  // values are visited and the keys are not: by_name is followed by one f32 and no string.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "tesmo_test::Tables", "std::map<std::string, f32>", "f32",
                      "std::unordered_map<i32, tesmo_test::Rgba>", "std::vector<std::vector<i32>>",
                      "std::vector<i32>", "i32", "std::vector<i32>", "i32", "i32", "[u32; 3]",
                      "u32", "u32", "u32"}));
  seen.clear();
  // Leaves out the two inner lists and the three numbers in them, so 14 visits become 9.
  const TypeId ignored[] = {type_id_of<std::vector<int32_t>>()};
  reflect_walk_mut(reflect_ref(t), [&](ReflectRef v) { seen.emplace_back(v.info->path()); },
                   ignored);
  EXPECT_EQ(seen.size(), 9u);
  // Ignoring the root's own type ends the walk before the first call.
  const TypeId self[] = {type_id_of<Tables>()};
  int calls = 0;
  reflect_walk_mut(reflect_ref(t), [&](ReflectRef) { ++calls; }, self);
  EXPECT_EQ(calls, 0);
}

// The walk over variables meets the variables the full walk meets, in the same order, with
// those inside ignored types left out; plain types hold none (the next test).
TEST(Walk, TheVariablesWalkMeetsEveryVariableOfTheFullWalk) {
  Tables t;
  t.by_name["a"] = 1.0f;
  t.grid = {{1}, {2, 3}};
  Props props;
  // Sets the value without touching the flags, so the variable still counts as unmodified.
  props.ramp.set_value_silent(three_stops());
  std::vector<InheritableVariable<glm::vec3>> vectors(2);
  std::vector<InheritableVariable<std::vector<InheritableVariable<float>>>> nested(2);
  nested[1].set_value_silent(std::vector<InheritableVariable<float>>(3));
  const TypeId ramp[] = {type_id_of<InheritableVariable<Ramp>>()};
  // The reference result: asks every value of the full walk for its variable view, which is null
  // for anything that is not a variable.
  auto full_walk = [](ReflectRef root, std::span<const TypeId> ignored) {
    std::vector<const void*> met;
    reflect_walk_mut(
        root,
        [&](ReflectRef v) {
          v.info->as_inheritable_variable_mut(v.ptr, [&](VariableAccess* variable) {
            // Records the address of the value inside the variable. The other walk does the same,
            // so equal vectors mean the same variables in the same order.
            if (variable) met.push_back(variable->reflect().ptr);
          });
        },
        ignored);
    return met;
  };
  auto variables_walk = [](ReflectRef root, std::span<const TypeId> ignored) {
    std::vector<const void*> met;
    reflect_walk_variables_mut(root, [&](VariableAccess& variable) { met.push_back(variable.reflect().ptr); }, ignored);
    return met;
  };
  for (ReflectRef root : {reflect_ref(t), reflect_ref(props), reflect_ref(vectors), reflect_ref(nested)}) {
    SCOPED_TRACE(root.info->path());
    for (std::span<const TypeId> ignored : {std::span<const TypeId>{}, std::span<const TypeId>(ramp)})
      EXPECT_EQ(variables_walk(root, ignored), full_walk(root, ignored));
  }
  // Two outer variables, plus the three inside the second one's list; the first holds an empty
  // list.
  EXPECT_EQ(variables_walk(reflect_ref(nested), {}).size(), 5u);
  // With ramp left out, speed and list remain.
  EXPECT_EQ(variables_walk(reflect_ref(props), ramp).size(), 2u);
}

TEST(Walk, PlainTypesHoldNothingButPlainValues) {
  // A list is plain when its items are, so lists of floats and vectors are in this group, while
  // the list of Stop below is not.
  for (TypeId plain : {type_id_of<float>(), type_id_of<bool>(), type_id_of<std::string>(), type_id_of<Uuid>(),
                       type_id_of<ImmutableString>(), type_id_of<glm::vec3>(), type_id_of<glm::mat4>(),
                       type_id_of<glm::quat>(), type_id_of<std::vector<float>>(), type_id_of<std::vector<glm::vec2>>()})
    EXPECT_TRUE(is_plain_value_type(plain));
  for (TypeId other : {type_id_of<InheritableVariable<float>>(), type_id_of<std::optional<int32_t>>(),
                       type_id_of<Tables>(), type_id_of<Props>(), type_id_of<std::vector<Stop>>()})
    EXPECT_FALSE(is_plain_value_type(other));

  // Every table registered under a plain id: a full walk of its default value meets plain values
  // only, and no view.
  size_t swept = 0;
  for_each_registered_type([&](const TypeInfo& info) {
    if (!is_plain_value_type(info.type_id())) return;
    std::optional<ReflectBox> value = info.new_default();
    // A type without a default value cannot be walked here and is passed over without being
    // counted.
    if (!value) return;
    ++swept;
    reflect_walk_mut(value->get(), [&](ReflectRef v) {
      EXPECT_TRUE(is_plain_value_type(v.type_id())) << info.path() << " holds " << v.info->path();
      v.info->as_inheritable_variable_mut(v.ptr, [&](VariableAccess* variable) { EXPECT_FALSE(variable) << info.path(); });
      v.info->as_hash_map_mut(v.ptr, [&](HashMapAccess* map) { EXPECT_FALSE(map) << info.path(); });
    });
  });
  // Guards against an empty sweep: without it the test would pass even if the loop had skipped
  // every table.
  EXPECT_GE(swept, 20u);
}

VariableFlags flags_of(const InheritableVariable<float>& v) { return v.flags(); }
// What a variable holds after a mutable access has marked it.
constexpr VariableFlags BOTH = VariableFlags::MODIFIED | VariableFlags::NEED_SYNC;

TEST(Variables, EveryMutableAccessMarksEvenWhenItFails) {
  const TypeInfo& info = reflect_info<InheritableVariable<float>>();
  struct Case {
    const char* what;
    void (*act)(const TypeInfo&, void*);
    bool marks;
  };
  // Asking for mutable access marks the variable before it is known whether anything will change,
  // so a refused set, an unknown name and even a view that a float does not have all mark it.
  // Listing the fields with fields_mut and reading through field do not.
  const Case cases[] = {
      {"set of another type",
       [](const TypeInfo& i, void* p) { (void)i.set(p, ReflectBox::make(std::string("x"))); }, true},
      {"set_field unknown",
       [](const TypeInfo& i, void* p) {
         i.set_field(p, "nope", ReflectBox::make(1.0f), [](SetFieldResult) {});
       },
       true},
      {"field_mut unknown",
       [](const TypeInfo& i, void* p) { i.field_mut(p, "nope", [](std::optional<ReflectRef>) {}); },
       true},
      {"as_array_mut", [](const TypeInfo& i, void* p) { i.as_array_mut(p, [](ArrayAccess*) {}); },
       true},
      {"as_list_mut", [](const TypeInfo& i, void* p) { i.as_list_mut(p, [](ListAccess*) {}); }, true},
      {"fields_mut",
       [](const TypeInfo& i, void* p) { i.fields_mut(p, [](std::span<const FieldEntryMut>) {}); },
       false},
      {"field", [](const TypeInfo& i, void* p) { i.field(p, "self", [](std::optional<ReflectCRef>) {}); },
       false},
  };
  for (const Case& c : cases) {
    // A fresh variable for each case, so marks cannot carry over. None of the actions changes the
    // value, which is why 1.0 is expected throughout.
    InheritableVariable<float> v(1.0f);
    c.act(info, &v);
    EXPECT_EQ(flags_of(v), c.marks ? BOTH : VariableFlags::NONE) << c.what;
    EXPECT_EQ(v.get(), 1.0f) << c.what;
  }
  InheritableVariable<float> v(1.0f);
  SetResult ok = info.set(&v, ReflectBox::make(2.0f));
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(v.get(), 2.0f);
  // The box handed back holds the former float, not a variable around it.
  EXPECT_EQ(ok.value().type_id(), type_id_of<float>());
}

TEST(Variables, FieldsForwardToTheValue) {
  Props p;
  p.ramp.set_value_silent(three_stops());
  // The path has no step for the variable: "points" is looked up in the Ramp it wraps.
  EXPECT_EQ(resolve(reflect_ref(p), "ramp.points[2].location").value(),
            &p.ramp.get().points[2].location);
  EXPECT_TRUE(p.ramp.is_modified());  // reached for change through field_mut
  EXPECT_FALSE(p.speed.is_modified());
  bool equal = false;
  reflect_info<InheritableVariable<float>>().as_inheritable_variable(&p.speed, [&](const VariableAccess* a) {
    ASSERT_NE(a, nullptr);
    float same = 1.0f;
    double other = 1.0;
    // The types have to agree before values are compared, so the double 1.0 does not equal the
    // float 1.0 that speed starts with.
    equal = a->equals_value(reflect_ref(same)) && !a->equals_value(reflect_ref(other));
    InheritableVariable<float> var(1.0f);
    var.mark_modified();
    // A variable passed as the other side is compared by its value, and its modified mark plays no
    // part.
    equal = equal && a->equals_value(reflect_ref(var));
  });
  EXPECT_TRUE(equal);
}

TEST(Variables, InheritFrom) {
  InheritableVariable<float> parent(5.0f), child(1.0f), modified = InheritableVariable<float>::new_modified(2.0f);
  InheritableVariable<double> foreign(3.0);
  // The two views are handed out inside callbacks, so the calls are nested to have both at hand at
  // once. The parent comes as a type-erased reference, which lets the last case pass one of
  // another type.
  auto inherit = [](InheritableVariable<float>& c, ReflectCRef p) {
    std::optional<Result<std::optional<ReflectBox>, InheritanceError>> out;
    reflect_info<InheritableVariable<float>>().as_inheritable_variable_mut(&c, [&](VariableAccess* cv) {
      p.info->as_inheritable_variable(p.ptr, [&](const VariableAccess* pv) {
        out.emplace(cv->inherit_from(*pv, {}));
      });
    });
    return std::move(*out);
  };
  auto kept = inherit(modified, reflect_ref(parent));
  ASSERT_TRUE(kept.is_ok());
  // A modified child keeps its own value. That is a success, with no box because nothing was
  // replaced.
  EXPECT_FALSE(kept.value().has_value());
  EXPECT_EQ(modified.get(), 2.0f);
  EXPECT_EQ(modified.flags(), VariableFlags::MODIFIED);

  auto taken = inherit(child, reflect_ref(parent));
  ASSERT_TRUE(taken.is_ok());
  // An unmodified child takes the parent's 5.0 and hands back the 1.0 it held before.
  EXPECT_EQ(*taken.value()->get().cast<float>(), 1.0f);
  EXPECT_EQ(child.get(), 5.0f);
  // Inheriting must leave no mark. A child marked as modified would keep its value from then on
  // and no longer follow its parent.
  EXPECT_EQ(child.flags(), VariableFlags::NONE);

  auto wrong = inherit(child, reflect_ref(foreign));
  ASSERT_TRUE(wrong.is_err());
  // The message names the types of the values, not of the variables around them.
  EXPECT_EQ(wrong.error().message(), "Child type (f32) does not match parent type (f64)");
}

TEST(Variables, PropagateAndWalks) {
  Props parent, child;
  parent.speed.set_value_silent(9.0f);
  parent.ramp.set_value_silent(three_stops());
  parent.list.set_value_silent({1, 2});
  // Marked as modified, so this list has to survive while speed and ramp follow the parent.
  child.list = InheritableVariable<std::vector<int32_t>>::new_modified({7});
  ASSERT_TRUE(propagate_inheritance(reflect_ref(child), reflect_ref(parent)).is_ok());
  EXPECT_EQ(child.speed.get(), 9.0f);
  EXPECT_EQ(child.ramp.get().points.size(), 3u);
  EXPECT_EQ(child.list.get(), std::vector<int32_t>{7});

  // Excluded types are skipped with everything inside them.
  Props other;
  const TypeId ignored[] = {type_id_of<InheritableVariable<Ramp>>()};
  ASSERT_TRUE(propagate_inheritance(reflect_ref(other), reflect_ref(parent), ignored).is_ok());
  EXPECT_TRUE(other.ramp.get().points.empty());
  EXPECT_EQ(other.speed.get(), 9.0f);

  Ramp ramp;
  float f = 1;
  // The two roots are of different types, which is reported as an error instead of being skipped.
  auto mismatch = propagate_inheritance(reflect_ref(ramp), reflect_ref(f));
  ASSERT_TRUE(mismatch.is_err());
  EXPECT_EQ(mismatch.error().child_type_name, "tesmo_test::Ramp");

  // Lists of different lengths are left alone.
  std::vector<InheritableVariable<float>> a(2), b(3, InheritableVariable<float>(4.0f));
  ASSERT_TRUE(propagate_inheritance(reflect_ref(a), reflect_ref(b)).is_ok());
  // Nothing is copied, not even for the two indices that both lists have.
  EXPECT_EQ(a[0].get(), 0.0f);
  // Now both lists have two items, which pair up by index.
  b.pop_back();
  ASSERT_TRUE(propagate_inheritance(reflect_ref(a), reflect_ref(b)).is_ok());
  EXPECT_EQ(a[1].get(), 4.0f);

  mark_all_modified(reflect_ref(child), ignored);
  // Marking a variable by hand sets the same two flags as a mutable access.
  EXPECT_EQ(child.speed.flags(), BOTH);
  EXPECT_FALSE(child.ramp.is_modified());
  clear_all_modified(reflect_ref(child));
  // Clearing takes off MODIFIED alone; the request for a sync stays in place.
  EXPECT_EQ(child.speed.flags(), VariableFlags::NEED_SYNC);
  EXPECT_FALSE(child.list.is_modified());
}

TEST(Views, ListOperations) {
  std::vector<Stop> stops = three_stops().points;
  reflect_info<std::vector<Stop>>().as_list_mut(&stops, [&](ListAccess* list) {
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->len(), 3u);
    EXPECT_FALSE(list->item(3).has_value());
    EXPECT_EQ(list->item_mut(0)->ptr, &stops[0]);

    // A list takes items of its own type only. A refused item comes back in the error and the list
    // is unchanged.
    auto wrong = list->push(ReflectBox::make(1.0f));
    ASSERT_TRUE(wrong.is_err());
    EXPECT_EQ(*wrong.error().get().cast<float>(), 1.0f);
    // Index 1 is valid, so the refusal is down to the type.
    EXPECT_TRUE(list->insert(1, ReflectBox::make(Rgba{})).is_err());
    EXPECT_EQ(stops.size(), 3u);

    // The later items move down, leaving the stops at 0.5 and 1.0. Index 2 is then past the end
    // for remove, but equals the length and so is a valid place to insert.
    auto removed = list->remove(0);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->get().cast<Stop>()->location, 0.0f);
    EXPECT_EQ(stops[0].location, 0.5f);
    EXPECT_FALSE(list->remove(2).has_value());

    ASSERT_TRUE(list->insert(2, ReflectBox::make(Stop{2.0f, {}})).is_ok());  // at the length
    EXPECT_EQ(stops.back().location, 2.0f);
    ASSERT_TRUE(list->push(ReflectBox::make(Stop{3.0f, {}})).is_ok());
    EXPECT_EQ(list->pop()->get().cast<Stop>()->location, 3.0f);
  });
  std::vector<int32_t> empty;
  reflect_info<std::vector<int32_t>>().as_list_mut(&empty, [](ListAccess* list) {
    EXPECT_FALSE(list->pop().has_value());
    EXPECT_FALSE(list->item(0).has_value());
  });
  float number = 0;
  // A type without the view still calls back, with null.
  reflect_info<float>().as_list(&number, [](const ListAccess* l) { EXPECT_EQ(l, nullptr); });
  std::array<uint32_t, 3> arr{};
  // A fixed array cannot grow or shrink, so it offers the array view but not the list view.
  reflect_info<std::array<uint32_t, 3>>().as_list(&arr, [](const ListAccess* l) { EXPECT_EQ(l, nullptr); });
  reflect_info<std::array<uint32_t, 3>>().as_array(&arr, [](const ArrayAccess* a) {
    EXPECT_EQ(a->len(), 3u);
    EXPECT_TRUE(a->item(2).has_value());
    EXPECT_FALSE(a->item(3).has_value());
  });
}

TEST(ViewsDeathTest, ListInsertPastTheEndStops) {
  std::vector<int32_t> list{1, 2, 3};
  // With three items, 3 is the last valid place to insert. Unlike item and remove, which give none
  // past the end, insert stops the program.
  EXPECT_DEATH(reflect_info<std::vector<int32_t>>().as_list_mut(&list, [](ListAccess* l) {
    (void)l->insert(4, ReflectBox::make(int32_t{0}));
  }),
               "index \\(is 4\\) should be <= len \\(is 3\\)");
}

TEST(Views, MapOperations) {
  std::unordered_map<int32_t, Rgba> map;
  reflect_info<std::unordered_map<int32_t, Rgba>>().as_hash_map_mut(&map, [&](HashMapAccess* m) {
    ASSERT_NE(m, nullptr);
    // Insert returns the value it replaced, so a new key gives none.
    EXPECT_FALSE(m->insert(ReflectBox::make(int32_t{1}), ReflectBox::make(Rgba{1, 1, 1, 1})));
    EXPECT_EQ(m->len(), 1u);
    auto previous = m->insert(ReflectBox::make(int32_t{1}), ReflectBox::make(Rgba{2, 2, 2, 2}));
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->get().cast<Rgba>()->r, 1);
    EXPECT_EQ(m->len(), 1u);
    // A refused pair gives none and is not handed back.
    EXPECT_FALSE(m->insert(ReflectBox::make(uint32_t{2}), ReflectBox::make(Rgba{})));
    // Both the key and the value must be of the map's own types; the pair above fails on its key,
    // this one on its value.
    EXPECT_FALSE(m->insert(ReflectBox::make(int32_t{2}), ReflectBox::make(1.0f)));
    EXPECT_EQ(m->len(), 1u);

    int32_t key = 1;
    // The same number under another type. The lookup compares types first and finds nothing.
    uint32_t wrong_key = 1;
    m->get(reflect_ref(key), [&](std::optional<ReflectCRef> v) { EXPECT_EQ(v->ptr, &map[1]); });
    m->get(reflect_ref(wrong_key), [](std::optional<ReflectCRef> v) { EXPECT_FALSE(v); });
    // These take a position, not a key: the single entry has key 1 but sits at position 0.
    EXPECT_TRUE(m->value_at(0).has_value());
    EXPECT_FALSE(m->value_at(1).has_value());
    EXPECT_FALSE(m->entry_at(1).has_value());
    EXPECT_EQ(*m->entry_at(0)->first.cast<int32_t>(), 1);
    // The removed value comes back in a box, and removing the key a second time gives none.
    m->remove(reflect_ref(key), [](std::optional<ReflectBox> v) {
      ASSERT_TRUE(v);
      EXPECT_EQ(v->get().cast<Rgba>()->r, 2);
    });
    EXPECT_EQ(m->len(), 0u);
    m->remove(reflect_ref(key), [](std::optional<ReflectBox> v) { EXPECT_FALSE(v); });
  });
}

TEST(Views, Handles) {
  // Index 3, generation 2.
  Handle<Rgba> h(3, 2);
  EXPECT_EQ(reflect_info<Handle<Rgba>>().type_name(), "tesmo_core::pool::handle::Handle<tesmo_test::Rgba>");
  std::optional<SetFieldResult> r;
  // A typed handle names this field "Index"; the erased handle below names its own "index". As
  // lookup is exact, the two spellings are not interchangeable.
  reflect_info<Handle<Rgba>>().set_field(&h, "Index", ReflectBox::make(uint32_t{5}),
                                          [&](SetFieldResult x) { r.emplace(std::move(x)); });
  EXPECT_TRUE(r->is_ok());
  EXPECT_EQ(h, Handle<Rgba>(5, 2));
  reflect_info<Handle<Rgba>>().as_handle_mut(&h, [](HandleAccess* a) {
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->target_type_id(), type_id_of<Rgba>());
    EXPECT_EQ(a->target_type_name(), "tesmo_test::Rgba");
    EXPECT_EQ(a->to_erased(), ErasedHandle(5, 2));
    a->set_handle_index(0);
    // Index 0 is a valid place in a pool, so being set depends on the generation: it holds with
    // generation 2 and ends once that becomes 0.
    EXPECT_TRUE(a->is_set());
    a->set_handle_generation(0);
    EXPECT_FALSE(a->is_set());
  });
  // A handle forwards the derived types its target declares.
  EXPECT_TRUE(reflect_info<Handle<Rgba>>().derived_types().empty());
  ASSERT_EQ(reflect_info<Handle<fixture::Props>>().derived_types().size(), 1u);
  EXPECT_EQ(reflect_info<Handle<fixture::Props>>().derived_types()[0], type_id_of<fixture::Body>());

  ErasedHandle e(3, 2);
  reflect_info<ErasedHandle>().fields(&e, [](std::span<const FieldEntry> f) {
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].descriptor->name, "index");
    EXPECT_EQ(f[0].descriptor->display_name, "Index");
    EXPECT_TRUE(f[1].descriptor->read_only);
  });
  reflect_info<ErasedHandle>().set_field(&e, "index", ReflectBox::make(uint32_t{8}), [](SetFieldResult x) {
    EXPECT_TRUE(x.is_ok());
  });
  EXPECT_EQ(e.index, 8u);
  EXPECT_EQ(reflect_info<ErasedHandle>().doc(), " Type-erased handle.");
}

TEST(Views, VectorsShowTheirComponentsThroughStorage) {
  glm::vec3 v(1.0f, 2.0f, 3.0f);
  // "data" leads to the storage, "0" to its array of columns, [0] to the vector's sole column and
  // [1] to the second row, which is y.
  EXPECT_EQ(resolve(reflect_ref(v), "data.0[0][1]").value(), &v.y);
  EXPECT_EQ(resolve(reflect_ref(v), "data.0[1]").error(), (PathError{PathError::Kind::NoItemForIndex, "1"}));
  EXPECT_EQ(resolve(reflect_ref(v), "x").error(), (PathError{PathError::Kind::UnknownField, "x"}));
  // The vector itself offers no array view; its components are reached through data and 0.
  reflect_info<glm::vec3>().as_array(&v, [](const ArrayAccess* a) { EXPECT_EQ(a, nullptr); });
  glm::mat4 m(1.0f);
  // Row 1 of column 2.
  EXPECT_EQ(resolve(reflect_ref(m), "data.0[2][1]").value(), &m[2][1]);
  // Columns are fixed arrays of the rows.
  resolve(reflect_ref(m), "data.0[3]").value();
  glm::quat q(1.0f, 0.0f, 0.0f, 0.0f);
  // A rotation lists no fields, so its components have no entries of their own.
  EXPECT_EQ(field_names_count(reflect_ref(q)), 0u);
  EXPECT_EQ(debug_text_of(glm::vec2(1.0f, 2.0f)), "[[1.0, 2.0]]");
  EXPECT_EQ(debug_text_of(glm::mat2(1.0f)), "[[1.0, 0.0], [0.0, 1.0]]");
  // The constructor takes w first, whereas the text puts it last.
  EXPECT_EQ(debug_text_of(glm::quat(1.0f, 0.0f, 0.0f, 0.0f)), "[0.0, 0.0, 0.0, 1.0]");
  // The second argument asks for the spread-out form: one item on a line, four spaces for each
  // level, and a comma after the last item too.
  EXPECT_EQ(debug_text_of(glm::vec2(1.0f, 2.0f), true), "[\n    [\n        1.0,\n        2.0,\n    ],\n]");
  // A rotation equals its negation.
  InheritableVariable<glm::quat> var(q);
  reflect_info<InheritableVariable<glm::quat>>().as_inheritable_variable(&var, [&](const VariableAccess* a) {
    // Negation turns w from 1 into -1, so a comparison component by component would call the two
    // different.
    glm::quat negated = -q;
    EXPECT_TRUE(a->equals_value(reflect_ref(negated)));
  });
  // Setting a component through its path writes the vector.
  reflect_resolve_path_mut(reflect_ref(v), "data.0[0][2]", [](Result<ReflectRef, PathError> r) {
    ASSERT_TRUE(r.is_ok());
    (void)r.value().info->set(r.value().ptr, ReflectBox::make(9.0f));
  });
  EXPECT_EQ(v.z, 9.0f);
}

}  // namespace
}  // namespace tesmo

namespace tesmo {
namespace {

// Each vector and matrix shape down to its components: the matrix lists "data", the storage
// record "0", the column array holds the columns, each column the rows.
TEST(Views, MathShapesDownToTheirColumns) {
  // The expected shape of one value. The references point at the locals below, which must outlive
  // the table.
  struct Case {
    ReflectRef value;
    const char* columns_type;
    size_t columns;
    const char* column_type;
    size_t rows;
  };
  glm::vec2 v2(1.0f);
  glm::vec3 v3(1.0f);
  glm::vec4 v4(1.0f);
  glm::mat2 m2(1.0f);
  glm::mat3 m3(1.0f);
  glm::mat4 m4(1.0f);
  // A vector is treated as a matrix with a single column, so vec3 has one column of three rows. In
  // the type names the inner length is the rows and the outer one the columns.
  const Case cases[] = {
      {reflect_ref(v2), "[[f32; 2]; 1]", 1, "[f32; 2]", 2},
      {reflect_ref(v3), "[[f32; 3]; 1]", 1, "[f32; 3]", 3},
      {reflect_ref(v4), "[[f32; 4]; 1]", 1, "[f32; 4]", 4},
      {reflect_ref(m2), "[[f32; 2]; 2]", 2, "[f32; 2]", 2},
      {reflect_ref(m3), "[[f32; 3]; 3]", 3, "[f32; 3]", 3},
      {reflect_ref(m4), "[[f32; 4]; 4]", 4, "[f32; 4]", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns_type);
    // The references are copied out of the callbacks. They stay usable because they point into the
    // vector or matrix itself.
    std::optional<ReflectRef> storage, columns;
    c.value.info->fields(c.value.ptr, [&](std::span<const FieldEntry> f) {
      ASSERT_EQ(f.size(), 1u);
      EXPECT_EQ(f[0].descriptor->name, "data");
      EXPECT_EQ(f[0].descriptor->display_name, "Data");
    });
    // Listing the fields gives read access, so the way down goes through field_mut to get a
    // mutable reference.
    c.value.info->field_mut(c.value.ptr, "data", [&](std::optional<ReflectRef> r) { storage = r; });
    ASSERT_TRUE(storage);
    storage->info->fields(storage->ptr, [&](std::span<const FieldEntry> f) {
      ASSERT_EQ(f.size(), 1u);
      EXPECT_EQ(f[0].descriptor->name, "0");
      EXPECT_EQ(f[0].descriptor->display_name, "0");
    });
    storage->info->field_mut(storage->ptr, "0", [&](std::optional<ReflectRef> r) { columns = r; });
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->type_name(), c.columns_type);
    EXPECT_EQ(storage->info->assembly_name(), "tesmo-core");
    columns->info->as_array(columns->ptr, [&](const ArrayAccess* a) {
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->len(), c.columns);
      // The column count is the first index past the end.
      EXPECT_FALSE(a->item(c.columns));
      ASSERT_TRUE(a->item(0));
      EXPECT_EQ(a->item(0)->type_name(), c.column_type);
      a->item(0)->info->as_array(a->item(0)->ptr, [&](const ArrayAccess* column) {
        EXPECT_EQ(column->len(), c.rows);
      });
    });
    // A refused assignment reports the type of the field it reached.
    std::optional<SetFieldResult> r;
    storage->info->set_field(storage->ptr, "0", ReflectBox::make(1.0f),
                             [&](SetFieldResult x) { r.emplace(std::move(x)); });
    ASSERT_TRUE(r && r->is_err());
    EXPECT_EQ(std::get<FieldTypeMismatch>(r->error()).type_name, c.columns_type);
    // "Data" is the display name, and lookup goes by the field name alone.
    c.value.info->field(c.value.ptr, "Data", [](std::optional<ReflectCRef> f) { EXPECT_FALSE(f); });
  }
  std::optional<SetFieldResult> r;
  reflect_info<glm::mat2>().set_field(&m2, "data", ReflectBox::make(1.0f),
                                      [&](SetFieldResult x) { r.emplace(std::move(x)); });
  // One level further up the refused field is the storage as a whole, so its type is named instead
  // of the column array.
  EXPECT_EQ(std::get<FieldTypeMismatch>(r->error()).type_name, "tesmo_core::math::MatrixStorage<f32, 2, 2>");
  // The arguments fill column after column: 1 and 2 form the first column, 3 and 4 the second.
  EXPECT_EQ(debug_text_of(glm::mat2(1, 2, 3, 4)), "[[1.0, 2.0], [3.0, 4.0]]");
}

// Lists answer no name at all, not even "self"; fixed arrays answer "self".
TEST(Views, ListsAnswerNoName) {
  std::vector<glm::vec2> list{glm::vec2(1.0f)};
  const TypeInfo& info = reflect_info<std::vector<glm::vec2>>();
  info.field(&list, "self", [](std::optional<ReflectCRef> f) { EXPECT_FALSE(f); });
  std::optional<SetFieldResult> r;
  // The box holds the list's own type, so the refusal is due to the name and is reported as not
  // found. The list keeps its one item.
  info.set_field(&list, "self", ReflectBox::make(std::vector<glm::vec2>{}),
                 [&](SetFieldResult x) { r.emplace(std::move(x)); });
  ASSERT_TRUE(r && r->is_err());
  EXPECT_EQ(std::get<FieldNotFound>(r->error()).name, "self");
  EXPECT_EQ(list.size(), 1u);
  info.as_list_mut(&list, [](ListAccess* l) {
    // A vec3 offered to a list of vec2 comes back unchanged, still naming its own type.
    auto refused = l->push(ReflectBox::make(glm::vec3(1.0f)));
    ASSERT_TRUE(refused.is_err());
    EXPECT_EQ(refused.error().get().type_name(), "glm::vec<3, f32>");
    EXPECT_EQ(l->len(), 1u);
    EXPECT_FALSE(l->remove(1));
  });
  std::array<float, 3> fixed{};
  r.reset();
  reflect_info<std::array<float, 3>>().set_field(&fixed, "self", ReflectBox::make(int32_t{1}),
                                                 [&](SetFieldResult x) { r.emplace(std::move(x)); });
  // Here "self" is found, so the refusal is about the type and names the one the array wants.
  EXPECT_EQ(std::get<FieldTypeMismatch>(r->error()).type_name, "[f32; 3]");
}

}  // namespace
}  // namespace tesmo

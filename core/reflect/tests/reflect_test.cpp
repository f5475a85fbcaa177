/*
 * Tests the core of reflection: type paths and ids, the registry of tables, display names, field
 * listing and lookup, assignment, typed access to boxes, and cloning. Values are wrapped with
 * reflect_ref or ReflectBox::make and handled through their table, whose results mostly arrive in
 * callbacks. The helpers field_names, has_field and set_field turn those callbacks into plain
 * return values, and the last two also check that the callback ran once. Boxes own their value: an
 * assignment consumes one and gives one back, holding the former value on success or the refused
 * value on failure.
 */
#include "core/reflect/reflect.hpp"

#include <gtest/gtest.h>

#include "core/reflect/inheritance.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/tests/fixtures.hpp"

namespace tesmo {
namespace {

using fixture::Body;
using fixture::Props;
using fixture::Ramp;
using fixture::Rgba;
using fixture::Stop;
using fixture::Tables;

// Copies the names while the callback runs, as the span is handed to the callback alone. An empty
// result means no fields were listed.
std::vector<std::string> field_names(ReflectCRef value) {
  std::vector<std::string> out;
  value.info->fields(value.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& e : fields) out.emplace_back(e.descriptor->name);
  });
  return out;
}

// An unknown name must still call back, with none; the count tells that apart from a lookup that
// stays silent.
bool has_field(ReflectCRef value, std::string_view name) {
  bool found = false;
  int calls = 0;
  value.info->field(value.ptr, name, [&](std::optional<ReflectCRef> f) {
    ++calls;
    found = f.has_value();
  });
  EXPECT_EQ(calls, 1);
  return found;
}

// Moves the box in and carries the outcome out of the callback. The result owns a box either way,
// so a caller can check what came back.
SetFieldResult set_field(ReflectRef value, std::string_view name, ReflectBox box) {
  std::optional<SetFieldResult> out;
  value.info->set_field(value.ptr, name, std::move(box), [&](SetFieldResult r) {
    EXPECT_FALSE(out.has_value());
    out.emplace(std::move(r));
  });
  EXPECT_TRUE(out.has_value());
  return std::move(*out);
}

TEST(TypeNames, PathsAreComposedFromTheirArguments) {
  EXPECT_EQ(TypePath<InheritableVariable<float>>::value,
            "tesmo_core::variable::InheritableVariable<f32>");
  EXPECT_EQ((TypePath<std::array<uint32_t, 3>>::value), "[u32; 3]");
  EXPECT_EQ((TypePath<std::map<std::string, std::vector<Rgba>>>::value),
            "std::map<std::string, std::vector<tesmo_test::Rgba>>");
  // The wrapper is not its value: its own id, and its casts report its own path.
  EXPECT_NE(type_id_of<InheritableVariable<float>>(), type_id_of<float>());
  EXPECT_NE(type_id_of<std::optional<float>>(), type_id_of<float>());
  EXPECT_EQ(reflect_info<InheritableVariable<float>>().type_name(), "f32");
  Props props;
  reflect_ref(props).info->fields(&props, [](std::span<const FieldEntry> fields) {
    // The entry's own type_name is that of the declared member, while reflect() goes on to the
    // value inside the variable.
    EXPECT_EQ(fields[0].type_name(), "tesmo_core::variable::InheritableVariable<f32>");
    EXPECT_EQ(fields[0].reflect().type_name(), "f32");
  });
  // Ids are the hash of the path: stable for all builds and equal wherever computed.
  EXPECT_EQ(type_id_of<Rgba>(), type_id_from_path("tesmo_test::Rgba"));
  // The registry gives back the very table that reflect_info uses, so comparing addresses is
  // enough.
  EXPECT_EQ(find_type(type_id_of<Rgba>()), &reflect_info<Rgba>());
}

// Two distinct types under one path. As an id is the hash of the path, both would get the same id
// and a lookup by id could not tell them apart.
struct DuplicateA {};
struct DuplicateB {};
}  // namespace
}  // namespace tesmo
// The namespaces are closed above because an explicit instantiation has to stand in a namespace
// enclosing the template, which the unnamed one does not.
TESMO_DESCRIBE(tesmo::DuplicateA, "tesmo_test::Duplicate", "tesmo-test", "")
TESMO_DESCRIBE(tesmo::DuplicateB, "tesmo_test::Duplicate", "tesmo-test", "")
// Built on first use only (no start-up registration), so the clash happens inside the test.
template const ::tesmo::TypeInfo& ::tesmo::reflect_info<tesmo::DuplicateA>();
template const ::tesmo::TypeInfo& ::tesmo::reflect_info<tesmo::DuplicateB>();
namespace tesmo {
namespace {

TEST(TypeNamesDeathTest, TwoTypesWithOnePathStopAtRegistration) {
  // The block runs in a child process, so the table built for DuplicateA does not stay in this
  // run's registry.
  EXPECT_DEATH(
      {
        reflect_info<DuplicateA>();
        reflect_info<DuplicateB>();
      },
      "reflected type path registered twice: tesmo_test::Duplicate");
}

// Not asked for through reflect_info, so the table the test builds by hand is the sole one under
// its path.
struct Transient {};
}  // namespace
}  // namespace tesmo
TESMO_DESCRIBE(tesmo::Transient, "tesmo_test::Transient", "tesmo-test", "")
namespace tesmo {
namespace {

TEST(TypeNames, ATableThatGoesLeavesTheRegistry) {
  const TypeId id = type_id_from_path("tesmo_test::Transient");
  {
    // Construction enters the table in the registry and the closing brace takes it out again. If
    // it stayed, find_type would return a dangling pointer and the second table would be stopped
    // as a duplicate.
    RecordInfo<Transient> table;
    EXPECT_EQ(find_type(id), &table);
  }
  EXPECT_EQ(find_type(id), nullptr);
  RecordInfo<Transient> again;  // the path is free again
  EXPECT_EQ(find_type(id), &again);
}

TEST(DisplayNames, FollowTheRule) {
  // Text up to an @ is dropped, then words split at underscores, between letters and digits, and
  // where lower case turns to upper. Each word gets a capital and the rest in lower case:
  // physics2d splits into physics, 2 and d, giving "Physics 2 D".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"physics2d", "Physics 2 D"},     {"min_ccd_dt", "Min Ccd Dt"},
      {"Cubic@left_tangent", "Left Tangent"}, {"Some@0", "0"},
      {"0", "0"},                       {"body1", "Body 1"},
      {"local_position", "Local Position"}, {"camelCase", "Camel Case"},
      {"HDR", "Hdr"},                   {"a__b", "A B"},
  };
  for (auto [name, display] : cases) EXPECT_EQ(display_name_of(name), display) << name;
}

TEST(Fields, DescriptorsComeFromTheDescription) {
  Body body;
  // The order matters to the checks below, which pick fields by position.
  EXPECT_EQ(field_names(reflect_ref(body)),
            (std::vector<std::string>{"radius", "physics2d", "layer", "name", "id", "mode"}));
  reflect_ref(body).info->fields(&body, [&](std::span<const FieldEntry> fields) {
    const FieldDescriptor& radius = *fields[0].descriptor;
    EXPECT_EQ(radius.display_name, "Radius");
    // The text is kept as stored, with its leading space.
    EXPECT_EQ(radius.description, " Radius.");
    // The literals are doubles: a bound that had passed through float would differ in its last
    // digits and fail.
    EXPECT_EQ(radius.min_value, 0.001);
    EXPECT_EQ(radius.max_value, std::nullopt);
    EXPECT_EQ(radius.step, 0.05);
    EXPECT_EQ(fields[1].descriptor->display_name, "Physics 2 D");
    // Given in the description; the rule alone would turn "name" into "Name".
    EXPECT_EQ(fields[3].descriptor->display_name, "Body Name");
    EXPECT_TRUE(fields[3].descriptor->display_overridden);
    EXPECT_TRUE(fields[4].descriptor->read_only);
    // Entries point at the live member, not at a copy.
    EXPECT_EQ(fields[0].value, &body.radius);
    EXPECT_EQ(fields[0].type_id(), type_id_of<float>());
  });
  EXPECT_EQ(reflect_info<Ramp>().doc(), " A ramp of colours.");
  EXPECT_EQ(reflect_info<Ramp>().assembly_name(), "tesmo-test");
  EXPECT_TRUE(reflect_info<Ramp>().derived_types().empty());
  ASSERT_EQ(reflect_info<Props>().derived_types().size(), 1u);
  EXPECT_EQ(reflect_info<Props>().derived_types()[0], type_id_of<Body>());
}

TEST(Fields, LookupIsExact) {
  Body body;
  EXPECT_TRUE(has_field(reflect_ref(body), "radius"));
  EXPECT_FALSE(has_field(reflect_ref(body), "Radius"));
  EXPECT_FALSE(has_field(reflect_ref(body), "radiu"));
  EXPECT_FALSE(has_field(reflect_ref(body), "cache"));  // hidden
  EXPECT_FALSE(has_field(reflect_ref(body), ""));
  // "self" is the name under which a plain value answers for itself. The float, string, map and
  // fixed array below know it; a record, a list and a Uuid do not.
  EXPECT_FALSE(has_field(reflect_ref(body), "self"));
  float x = 1;
  EXPECT_TRUE(has_field(reflect_ref(x), "self"));
  EXPECT_FALSE(has_field(reflect_ref(x), "Self"));
  std::string s;
  EXPECT_TRUE(has_field(reflect_ref(s), "self"));
  std::vector<int32_t> list;
  EXPECT_FALSE(has_field(reflect_ref(list), "self"));
  Uuid id;
  EXPECT_FALSE(has_field(reflect_ref(id), "self"));
  std::map<std::string, float> map;
  EXPECT_TRUE(has_field(reflect_ref(map), "self"));
  std::array<uint32_t, 3> array{};
  EXPECT_TRUE(has_field(reflect_ref(array), "self"));
  // "self" can be looked up but is not listed, so a value without fields gives an empty list.
  EXPECT_TRUE(field_names(reflect_ref(x)).empty());
  EXPECT_TRUE(field_names(reflect_ref(list)).empty());
}

TEST(Fields, OptionalListsSomeOnlyWhileFilled) {
  std::optional<int32_t> value;
  EXPECT_TRUE(field_names(reflect_ref(value)).empty());
  EXPECT_FALSE(has_field(reflect_ref(value), "Some@0"));
  value = 5;
  EXPECT_EQ(field_names(reflect_ref(value)), std::vector<std::string>{"Some@0"});
  reflect_ref(value).info->fields(&value, [&](std::span<const FieldEntry> fields) {
    EXPECT_EQ(fields[0].descriptor->display_name, "0");
    // Points into the optional's own storage, so the entry is good only while the optional stays
    // filled.
    EXPECT_EQ(fields[0].value, &*value);
  });
}

TEST(Fields, EnumsListTheActiveVariantOnly) {
  // Alternative 0 is listed as Auto, the float at 1 as Manual, and monostate has no fields and
  // prints as Off.
  fixture::Exposure e = fixture::AutoExposure{};
  EXPECT_EQ(field_names(reflect_ref(e)),
            (std::vector<std::string>{"Auto@min_luminance", "Auto@max_luminance"}));
  reflect_ref(e).info->fields(&e, [&](std::span<const FieldEntry> fields) {
    EXPECT_EQ(fields[0].descriptor->display_name, "Min Luminance");
    EXPECT_EQ(fields[0].descriptor->step, 0.1);
    EXPECT_EQ(fields[1].value, &std::get<0>(e).max_luminance);
  });
  EXPECT_FALSE(has_field(reflect_ref(e), "Manual@0"));
  SetFieldResult r = set_field(reflect_ref(e), "Auto@max_luminance", ReflectBox::make(4.0f));
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(std::get<0>(e).max_luminance, 4.0f);

  e = 1.5f;
  EXPECT_EQ(field_names(reflect_ref(e)), std::vector<std::string>{"Manual@0"});
  EXPECT_FALSE(has_field(reflect_ref(e), "Auto@min_luminance"));
  // Naming a field of an inactive variant is refused and does not switch to that variant.
  EXPECT_TRUE(set_field(reflect_ref(e), "Auto@min_luminance", ReflectBox::make(1.0f)).is_err());
  e = std::monostate{};
  EXPECT_TRUE(field_names(reflect_ref(e)).empty());
  // Only a whole-value set changes the variant.
  ASSERT_TRUE(reflect_info<fixture::Exposure>().set(&e, ReflectBox::make(fixture::Exposure(2.0f))).is_ok());
  EXPECT_EQ(std::get<1>(e), 2.0f);
  EXPECT_EQ(debug_text(reflect_ref(e)), "Manual(2.0)");
  e = fixture::AutoExposure{};
  EXPECT_EQ(debug_text(reflect_ref(e)), "Auto { min_luminance: 0.1, max_luminance: 2.0 }");
  e = std::monostate{};
  EXPECT_EQ(debug_text(reflect_ref(e)), "Off");
}

TEST(Set, ReplacesOnlyWithTheSameType) {
  float x = 1.5f;
  SetResult ok = reflect_info<float>().set(&x, ReflectBox::make(2.5f));
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(x, 2.5f);
  // On success the box that comes back holds the value that was replaced.
  EXPECT_EQ(*take<float>(std::move(ok).value()), 1.5f);

  // A double literal, so the box holds an f64. No conversion is tried, although 7.0 would fit a
  // float.
  ReflectBox wrong = ReflectBox::make(7.0);
  // Taken before the move, to show that the refused box comes back as the same allocation and not
  // as a copy.
  const void* address = wrong.ptr();
  SetResult refused = reflect_info<float>().set(&x, std::move(wrong));
  ASSERT_TRUE(refused.is_err());
  EXPECT_EQ(refused.error().ptr(), address);
  EXPECT_EQ(*refused.error().get().cast<double>(), 7.0);
  EXPECT_EQ(x, 2.5f);
}

TEST(SetField, OutcomesHandTheValueBack) {
  Body body;
  ReflectRef ref = reflect_ref(body);

  SetFieldResult ok = set_field(ref, "radius", ReflectBox::make(2.0f));
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(body.radius, 2.0f);
  // 0.5 is the radius a default Body starts with.
  EXPECT_EQ(*take<float>(std::move(ok).value()), 0.5f);

  ReflectBox text = ReflectBox::make(std::string("wide"));
  const void* address = text.ptr();
  SetFieldResult mismatch = set_field(ref, "radius", std::move(text));
  ASSERT_TRUE(mismatch.is_err());
  auto& m = std::get<FieldTypeMismatch>(mismatch.error());
  // Names the type the field wants, not the one that was offered.
  EXPECT_EQ(m.type_name, "f32");
  EXPECT_EQ(m.value.ptr(), address);
  EXPECT_EQ(body.radius, 2.0f);

  // Wrong case, an empty name and a hidden field all end as not found, with the value handed back
  // untouched.
  for (std::string_view name : {"Radius", "", "cache"}) {
    SetFieldResult missing = set_field(ref, name, ReflectBox::make(1.0f));
    ASSERT_TRUE(missing.is_err());
    auto& nf = std::get<FieldNotFound>(missing.error());
    EXPECT_EQ(nf.name, name);
    EXPECT_EQ(*nf.value.get().cast<float>(), 1.0f);
  }

  // Read-only is a mark for editors: reflection still assigns.
  EXPECT_TRUE(set_field(ref, "id", ReflectBox::make(uint32_t{9})).is_ok());
  EXPECT_EQ(body.id, 9u);
}

TEST(SetField, SelfOnPlainValues) {
  uint8_t byte = 3;
  // An i8 has the size of a u8, but the ids differ and that decides.
  SetFieldResult wrong = set_field(reflect_ref(byte), "self", ReflectBox::make(int8_t{4}));
  ASSERT_TRUE(wrong.is_err());
  EXPECT_EQ(std::get<FieldTypeMismatch>(wrong.error()).type_name, "u8");
  EXPECT_EQ(byte, 3);
  SetFieldResult ok = set_field(reflect_ref(byte), "self", ReflectBox::make(uint8_t{4}));
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(byte, 4);
  EXPECT_EQ(*take<uint8_t>(std::move(ok).value()), 3);
  EXPECT_TRUE(set_field(reflect_ref(byte), "other", ReflectBox::make(uint8_t{1})).is_err());
}

// A table whose field_mut never calls back: set_field must report nothing and still free the box.
TEST(SetField, SilentFieldMutGivesNoResult) {
  int16_t value = 1;
  int calls = 0;
  struct Probe : TypeInfo {
    // Registered for the rest of the run, so it keeps the rules every registered type keeps.
    Probe() : TypeInfo(type_id_from_path("tesmo_test::Probe"), "tesmo_test::Probe", "tesmo-test", "") {}
    void format_debug(const void*, DebugFormatter&) const override {}
    std::optional<ReflectBox> clone_boxed(const void*) const override { return std::nullopt; }
    std::optional<ReflectBox> new_default() const override { return std::nullopt; }
    void drop(void*) const override {}
    SetResult set(void*, ReflectBox b) const override { return Err{std::move(b)}; }
    // Returns without calling back. Probe does not override set_field, so the call below runs the
    // inherited one, which has to cope with getting no field.
    void field_mut(void*, std::string_view,
                   FunctionRef<void(std::optional<ReflectRef>)>) const override {}
  };
  static const Probe probe;
  probe.set_field(&value, "x", ReflectBox::make(1.0f), [&](SetFieldResult) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(TypedAccess, TakeAndDowncastDecideOnTheOwnId) {
  auto f = take<float>(ReflectBox::make(1.25f));
  ASSERT_TRUE(f.is_ok());
  EXPECT_EQ(*f, 1.25f);

  ReflectBox d = ReflectBox::make(2.0);
  const void* address = d.ptr();
  auto back = take<float>(std::move(d));
  ASSERT_TRUE(back.is_err());
  EXPECT_EQ(back.error().ptr(), address);

  ReflectBox rgba = ReflectBox::make(Rgba{1, 2, 3, 4});
  address = rgba.ptr();
  auto boxed = downcast<Rgba>(std::move(rgba));
  ASSERT_TRUE(boxed.is_ok());
  // Downcasting hands over the allocation of the box itself; the object is not moved or copied.
  EXPECT_EQ(boxed.value().get(), address);
  EXPECT_EQ(boxed.value()->g, 2);

  // A boxed variable is not its value.
  auto var = take<float>(ReflectBox::make(InheritableVariable<float>(3.0f)));
  EXPECT_TRUE(var.is_err());
  const auto* held = var.error().get().cast<InheritableVariable<float>>();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->get(), 3.0f);
}

TEST(TypedAccess, DowncastRefCallsOnce) {
  int32_t n = 4;
  int calls = 0;
  // On a type mismatch the callback still runs, with null, so a caller has one place to handle
  // both outcomes.
  downcast_ref<float>(reflect_ref(n), [&](const float* p) {
    ++calls;
    EXPECT_EQ(p, nullptr);
  });
  downcast_ref<int32_t>(reflect_ref(n), [&](const int32_t* p) {
    ++calls;
    EXPECT_EQ(p, &n);
  });
  EXPECT_EQ(calls, 2);
  // Through a variable the value is what as_any presents.
  InheritableVariable<int32_t> var(8);
  downcast_ref<int32_t>(reflect_ref(var), [&](const int32_t* p) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 8);
  });
  downcast_mut<int32_t>(reflect_ref(var), [&](int32_t* p) { *p = 9; });
  EXPECT_EQ(var.get(), 9);
}

TEST(Clone, CopiesTheValue) {
  Rgba c{1, 2, 3, 4};
  auto copy = reflect_info<Rgba>().clone_boxed(&c);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->ptr(), &c);
  EXPECT_EQ(*copy->get().cast<Rgba>(), c);
  InheritableVariable<Rgba> var(c);
  auto inner = reflect_info<InheritableVariable<Rgba>>().clone_boxed(&var);
  ASSERT_TRUE(inner);
  // The clone is of the value inside the variable, so the wrapper and its flags are not part of
  // it.
  EXPECT_EQ(inner->type_id(), type_id_of<Rgba>());
}

}  // namespace
}  // namespace tesmo

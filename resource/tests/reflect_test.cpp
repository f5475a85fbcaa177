#include <gtest/gtest.h>

#include "resource/resource_reflect.hpp"
#include "resource/testing/fakes.hpp"

TESMO_REFLECT(tesmo::Resource<tesmo::test::TextData>)

namespace tesmo {
namespace {

using test::OtherData;
using test::TextData;

UntypedResource make_text(std::string text) {
  return UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::External,
                                 std::make_unique<TextData>(std::move(text)));
}

TEST(ResourceReflect, TableIdentity) {
  const TypeInfo& untyped = reflect_info<UntypedResource>();
  EXPECT_EQ(untyped.type_name(), "tesmo_resource::untyped::UntypedResource");
  EXPECT_EQ(untyped.assembly_name(), "tesmo-resource");
  EXPECT_TRUE(untyped.doc().starts_with(
      " Untyped resource is a universal way of storing arbitrary resource types."));

  const TypeInfo& typed = reflect_info<Resource<TextData>>();
  EXPECT_EQ(typed.type_name(), "tesmo_resource::Resource<tesmo_test::TextData>");
  EXPECT_EQ(typed.assembly_name(), "tesmo-resource");
  EXPECT_EQ(typed.doc().size(), 259u);
  EXPECT_TRUE(typed.doc().starts_with(
      " A resource of particular data type. It is a typed wrapper around [`UntypedResource`] "
      "which does type checks at runtime."));
  EXPECT_TRUE(typed.derived_types().empty());
  EXPECT_NE(typed.type_id(), untyped.type_id());
}

TEST(ResourceReflect, TypedReferenceListsAndFindsUntyped) {
  Resource<TextData> res(make_text("a"));
  ReflectRef r = reflect_ref(res);
  r.info->fields(r.ptr, [&](std::span<const FieldEntry> fields) {
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].descriptor->name, "untyped");
    EXPECT_EQ(fields[0].descriptor->display_name, "Untyped");
    EXPECT_TRUE(fields[0].descriptor->description.empty());
    EXPECT_FALSE(fields[0].descriptor->read_only);
    EXPECT_EQ(fields[0].value, &res.untyped());
    EXPECT_EQ(fields[0].type_id(), type_id_of<UntypedResource>());
  });
  for (std::string_view name : {"untyped", "Untyped", "untyped ", ""}) {
    int calls = 0;
    r.info->field(r.ptr, name, [&](std::optional<ReflectCRef> found) {
      ++calls;
      EXPECT_EQ(found.has_value(), name == "untyped") << name;
      if (found) {
        EXPECT_EQ(found->ptr, &res.untyped());
      }
    });
    EXPECT_EQ(calls, 1);
  }
}

TEST(ResourceReflect, SetFieldOutcomes) {
  UntypedResource first = make_text("first");
  Resource<TextData> res(first);
  ReflectRef r = reflect_ref(res);

  // Only the value's type is checked, not the data type behind it.
  UntypedResource other = UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::External,
                                                  std::make_unique<OtherData>());
  r.info->set_field(r.ptr, "untyped", ReflectBox::make(other), [&](SetFieldResult result) {
    ASSERT_TRUE(result.is_ok());
    Result<UntypedResource, ReflectBox> previous = take<UntypedResource>(std::move(result).value());
    ASSERT_TRUE(previous.is_ok());
    EXPECT_EQ(previous.value(), first);
  });
  EXPECT_EQ(res.untyped(), other);

  // A typed reference is not an untyped one.
  r.info->set_field(r.ptr, "untyped", ReflectBox::make(Resource<TextData>(first)),
                    [&](SetFieldResult result) {
                      ASSERT_TRUE(result.is_err());
                      auto* mismatch = std::get_if<FieldTypeMismatch>(&result.error());
                      ASSERT_NE(mismatch, nullptr);
                      EXPECT_EQ(mismatch->type_name, "tesmo_resource::untyped::UntypedResource");
                      EXPECT_EQ(mismatch->value.type_id(), type_id_of<Resource<TextData>>());
                    });
  EXPECT_EQ(res.untyped(), other);

  r.info->set_field(r.ptr, "Untyped", ReflectBox::make(first), [&](SetFieldResult result) {
    ASSERT_TRUE(result.is_err());
    auto* unknown = std::get_if<FieldNotFound>(&result.error());
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->name, "Untyped");
    EXPECT_EQ(unknown->value.type_id(), type_id_of<UntypedResource>());
  });
  EXPECT_EQ(res.untyped(), other);
}

TEST(ResourceReflect, CloneSharesAndSetReplacesWhole) {
  Resource<TextData> res(make_text("a"));
  const TypeInfo& info = reflect_info<Resource<TextData>>();
  std::optional<ReflectBox> copy = info.clone_boxed(&res);
  ASSERT_TRUE(copy);
  const auto* cloned = copy->get().cast<Resource<TextData>>();
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(*cloned, res);
  EXPECT_EQ(res.untyped().use_count(), 2);

  Resource<TextData> next(make_text("b"));
  SetResult refused = info.set(&res, ReflectBox::make(next.untyped()));
  EXPECT_TRUE(refused.is_err());
  SetResult set = info.set(&res, ReflectBox::make(next));
  ASSERT_TRUE(set.is_ok());
  EXPECT_EQ(res, next);
  EXPECT_EQ(*set.value().get().cast<Resource<TextData>>(), *cloned);
}

TEST(ResourceReflect, DebugTextNeverWaitsForTheHeaderLock) {
  Uuid id = Uuid::from_u128(0x0123456789ab4cdeull, 0x8f0123456789abcdull);
  Resource<TextData> res = Resource<TextData>::adopt(UntypedResource::new_pending(id, ResourceKind::External));
  const std::string header = "01234567-89ab-4cde-8f01-23456789abcd:Extern:Pending";
  EXPECT_EQ(debug_text(reflect_ref(res)), "Resource<tesmo_test::TextData>(" + header + ")");
  EXPECT_EQ(debug_text(reflect_ref(res.untyped())), "UntypedResource(" + header + ")");
  // The alternate form renders the template form on one line all the same.
  EXPECT_EQ(debug_text(reflect_ref(res), true), "Resource<tesmo_test::TextData>(" + header + ")");

  // Held by this very thread: the placeholder, at once.
  HeaderGuard held = res.untyped().lock();
  EXPECT_EQ(debug_text(reflect_ref(res)), "Resource<tesmo_test::TextData>(locked)");
  EXPECT_EQ(debug_text(reflect_ref(res.untyped())), "UntypedResource(locked)");
}

}  // namespace
}  // namespace tesmo

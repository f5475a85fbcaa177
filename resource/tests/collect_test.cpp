#include <gtest/gtest.h>

#include <optional>
#include <unordered_map>
#include <vector>

#include "resource/collect.hpp"
#include "resource/resource_reflect.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo::test {

// Resources in every place a scene value can keep them.
struct ResourceHolder {
  UntypedResource single;
  std::vector<Resource<TextData>> list;
  std::optional<UntypedResource> maybe;
  std::unordered_map<UntypedResource, UntypedResource> by_resource;
  std::vector<InheritableVariable<UntypedResource>> variables;
  std::vector<float> numbers;
};

}  // namespace tesmo::test

TESMO_DESCRIBE(tesmo::test::ResourceHolder, "tesmo_test::ResourceHolder", "tesmo-test", "",
               TESMO_FIELD(single), TESMO_FIELD(list), TESMO_FIELD(maybe),
               TESMO_FIELD(by_resource), TESMO_FIELD(variables), TESMO_FIELD(numbers))
TESMO_REFLECT(tesmo::test::ResourceHolder)

namespace tesmo::test {
namespace {

UntypedResource make_text(std::string text, Uuid uuid = Uuid::new_v4()) {
  return UntypedResource::new_ok(uuid, ResourceKind::External,
                                 std::make_unique<TextData>(std::move(text)));
}

ResourceSet collect(const ResourceHolder& holder) {
  ResourceSet out;
  collect_used_resources(reflect_ref(holder), out);
  return out;
}

TEST(CollectUsedResources, FindsResourcesInEveryShapeOnce) {
  UntypedResource a = make_text("a"), b = make_text("b"), c = make_text("c"), key = make_text("k"),
                  value = make_text("v"), inherited = make_text("i");
  ResourceHolder holder;
  holder.single = a;
  holder.list = {Resource<TextData>(b), Resource<TextData>(a)};
  holder.maybe = c;
  holder.by_resource.emplace(key, value);
  holder.variables.emplace_back(inherited);
  holder.numbers = {1.0f, 2.0f};

  ResourceSet found = collect(holder);
  EXPECT_EQ(found, (ResourceSet{a, b, c, key, value, inherited}));
  // The set holds counted references of its own.
  EXPECT_EQ(a.use_count(), 4);

  // Members already in the set stay; one that is met again is not added twice.
  UntypedResource earlier = make_text("earlier");
  ResourceSet out{earlier, a};
  collect_used_resources(reflect_ref(holder), out);
  EXPECT_EQ(out.size(), 7u);
  EXPECT_TRUE(out.contains(earlier));

  holder.maybe.reset();
  EXPECT_FALSE(collect(holder).contains(c));
}

TEST(CollectUsedResources, MembershipIsTheSharedResource) {
  Uuid same = Uuid::new_v4();
  ResourceHolder holder;
  holder.single = make_text("x", same);
  holder.maybe = make_text("y", same);  // same uuid, another resource
  holder.list = {Resource<TextData>(holder.single)};
  ResourceSet found = collect(holder);
  EXPECT_EQ(found.size(), 2u);
}

// A payload that itself refers to another resource, as a material refers to textures.
struct HolderData : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x3333333333334333ull, 0x8333333333333333ull);
  // What a typed handle would name it by; this test holds it untyped only.
  [[maybe_unused]] static constexpr std::string_view TYPE_NAME = "tesmo_test::HolderData";
  UntypedResource inner;
  std::string debug_text() const override { return "HolderData"; }
  VisitResult visit(std::string_view, Visitor&) override { return {}; }
  Uuid type_uuid() const override { return TYPE_UUID; }
  std::unique_ptr<ResourceData> try_clone_box() const override { return nullptr; }
};

TEST(CollectUsedResources, DoesNotSearchInsideAResource) {
  auto data = std::make_unique<HolderData>();
  data->inner = make_text("texture");
  ResourceHolder holder;
  holder.single = UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::External, std::move(data));
  ResourceSet found = collect(holder);
  EXPECT_EQ(found, ResourceSet{holder.single});
}

}  // namespace
}  // namespace tesmo::test

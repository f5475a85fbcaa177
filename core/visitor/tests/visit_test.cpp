#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "core/visitor/visit.hpp"

namespace tesmo_test {

struct Perspective {
  float fov = 1.3089969f, z_near = 0.025f, z_far = 2048.0f;
};
struct Orthographic {
  float z_near = 0.0f, z_far = 2048.0f, vertical_size = 5.0f;
};
struct AutoExposure {
  float min_luminance = 0.0f, max_luminance = 0.0f;
};
using Projection = std::variant<Perspective, Orthographic>;
using Exposure = std::variant<AutoExposure, float>;
enum class LightingSource { SkyBox, AmbientColor };
struct Shape;
using ShapeOrNone = std::variant<std::monostate, glm::vec3>;

struct Body {
  float speed = 0;
  uint32_t min_ccd_dt = 0;
  std::string name;
  std::optional<float> dt;
  std::vector<uint32_t> ids;
  std::vector<Perspective> views;
  std::array<float, 3> fractions{};
  std::map<std::string, int32_t> counts;
  tesmo::Handle<Body> parent;
  Projection projection;
  Exposure exposure;
  LightingSource source = LightingSource::SkyBox;
  ShapeOrNone shape;
  int32_t skipped = 0;
  int32_t maybe = 0;
  uint8_t renamed = 0;
};

// A type that saves itself its own way.
struct Custom {
  int32_t value = 0;
  tesmo::VisitResult visit(std::string_view name, tesmo::Visitor& visitor) {
    auto region = TESMO_TRY(visitor.enter_region(name));
    return tesmo::visit(value, "Custom", visitor);
  }
};

struct Holder {
  Custom custom;
  tesmo::Pool<Perspective> pool;
};

// A list item that makes its region twice, under the name it is given: the second is refused.
struct Twice {
  tesmo::VisitResult visit(std::string_view name, tesmo::Visitor& visitor) {
    { auto first = TESMO_TRY(visitor.enter_region(name)); }
    auto second = TESMO_TRY(visitor.enter_region(name));
    return {};
  }
};

// A member whose visit puts a field of its own choosing into its record's region.
struct Intruder {
  uint32_t value = 0;
  tesmo::VisitResult visit(std::string_view, tesmo::Visitor& visitor) { return tesmo::visit(value, "Later", visitor); }
};

// Members of every kind a record writes and reads in place, around ones it does not (a matrix is
// too wide, a list of records is regions).
struct Flat {
  float weight = 0;
  uint32_t id = 0;
  bool flag = false;
  std::string label;
  glm::vec3 position{};
  std::vector<float> values;
  std::vector<Perspective> views;
  uint8_t last = 0;
};
// A record of a text and a number, whose region mostly holds one child or none.
struct Labelled {
  std::string label;
  float weight = 0;
};
struct Intruded {
  float weight = 0;
  Intruder intruder;
  uint32_t later = 0;
};

}  // namespace tesmo_test

using namespace tesmo_test;

TESMO_DESCRIBE(Perspective, "tesmo_test::Perspective", "tesmo-test", "",
               TESMO_FIELD(fov), TESMO_FIELD(z_near), TESMO_FIELD(z_far))
TESMO_DESCRIBE(Orthographic, "tesmo_test::Orthographic", "tesmo-test", "",
               TESMO_FIELD(z_near), TESMO_FIELD(z_far), TESMO_FIELD(vertical_size))
TESMO_DESCRIBE(AutoExposure, "tesmo_test::AutoExposure", "tesmo-test", "",
               TESMO_FIELD(min_luminance), TESMO_FIELD(max_luminance))
TESMO_DESCRIBE_VARIANT(Projection, "tesmo_test::Projection", "tesmo-test", "", "Perspective", "Orthographic")
TESMO_DESCRIBE_VARIANT(Exposure, "tesmo_test::Exposure", "tesmo-test", "", "Auto", "Manual")
TESMO_DESCRIBE_VARIANT(ShapeOrNone, "tesmo_test::ShapeOrNone", "tesmo-test", "", "None", "Point")
TESMO_DESCRIBE_ENUM(LightingSource, "tesmo_test::EnvironmentLightingSource", "tesmo-test",
                    {LightingSource::SkyBox, "SkyBox"}, {LightingSource::AmbientColor, "AmbientColor"})
TESMO_DESCRIBE(Body, "tesmo_test::Body", "tesmo-test", "", TESMO_FIELD(speed), TESMO_FIELD(min_ccd_dt),
               TESMO_FIELD(name), TESMO_FIELD(dt), TESMO_FIELD(ids), TESMO_FIELD(views),
               TESMO_FIELD(fractions), TESMO_FIELD(counts), TESMO_FIELD(parent), TESMO_FIELD(projection),
               TESMO_FIELD(exposure), TESMO_FIELD(source), TESMO_FIELD(shape),
               TESMO_FIELD(skipped, .skip_visit = true), TESMO_FIELD(maybe, .optional = true),
               TESMO_FIELD(renamed, .key = "Other"))
TESMO_DESCRIBE(Holder, "tesmo_test::Holder", "tesmo-test", "", TESMO_FIELD(custom), TESMO_FIELD(pool))
TESMO_DESCRIBE(Flat, "tesmo_test::Flat", "tesmo-test", "", TESMO_FIELD(weight), TESMO_FIELD(id), TESMO_FIELD(flag),
               TESMO_FIELD(label), TESMO_FIELD(position), TESMO_FIELD(values), TESMO_FIELD(views),
               TESMO_FIELD(last))
TESMO_DESCRIBE(Labelled, "tesmo_test::Labelled", "tesmo-test", "", TESMO_FIELD(label), TESMO_FIELD(weight))
TESMO_DESCRIBE(Intruded, "tesmo_test::Intruded", "tesmo-test", "", TESMO_FIELD(weight), TESMO_FIELD(intruder),
               TESMO_FIELD(later))
// The generic visits of these types, which have no reflection tables.
TESMO_DESCRIBED_VISIT(Perspective)
TESMO_DESCRIBED_VISIT(Orthographic)
TESMO_DESCRIBED_VISIT(AutoExposure)
TESMO_DESCRIBED_VISIT(Projection)
TESMO_DESCRIBED_VISIT(Exposure)
TESMO_DESCRIBED_VISIT(ShapeOrNone)
TESMO_DESCRIBED_VISIT(Body)
TESMO_DESCRIBED_VISIT(Holder)
TESMO_DESCRIBED_VISIT(Flat)
TESMO_DESCRIBED_VISIT(Labelled)
TESMO_DESCRIBED_VISIT(Intruded)

namespace tesmo {
namespace {

using Bytes = std::span<const uint8_t>;
Bytes string_bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The tree of a write-mode visitor read back through each form.
std::vector<Visitor> reloaded(const Visitor& written) {
  std::vector<Visitor> out;
  out.push_back(load_from_bytes(string_bytes(save_ascii_to_string(written))).value());
  out.push_back(load_from_bytes(save_binary_to_vec(written).value()).value());
  return out;
}

Body sample_body() {
  Body b;
  b.speed = 2.5f;
  b.min_ccd_dt = 9;
  b.name = "ends in \\";
  b.dt = 0.125f;
  b.ids = {4, 5, 6};
  b.views = {Perspective{1, 2, 3}, Perspective{}};
  b.fractions = {0.1f, 0.2f, 0.3f};
  b.counts = {{"a", 1}, {"b", -2}};
  b.parent = Handle<Body>(3, 2);
  b.projection = Orthographic{1, 2, 3};
  b.exposure = 1.5f;
  b.source = LightingSource::AmbientColor;
  b.shape = glm::vec3(1, 2, 3);
  b.skipped = 77;
  b.maybe = 5;
  b.renamed = 8;
  return b;
}

TEST(GenericVisit, DescribedRecordRoundTripsThroughBothForms) {
  Body body = sample_body();
  Visitor w;
  ASSERT_TRUE(visit(body, "Body", w));
  for (Visitor& r : reloaded(w)) {
    Body back;
    back.skipped = -1;
    auto result = visit(back, "Body", r);
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(back.speed, 2.5f);
    EXPECT_EQ(back.min_ccd_dt, 9u);
    EXPECT_EQ(back.name, "ends in \\");
    EXPECT_EQ(back.dt, 0.125f);
    EXPECT_EQ(back.ids, body.ids);
    ASSERT_EQ(back.views.size(), 2u);
    EXPECT_EQ(back.views[0].z_far, 3.0f);
    EXPECT_EQ(back.fractions, body.fractions);
    EXPECT_EQ(back.counts, body.counts);
    EXPECT_EQ(back.parent, body.parent);
    ASSERT_EQ(back.projection.index(), 1u);
    EXPECT_EQ(std::get<1>(back.projection).vertical_size, 3.0f);
    EXPECT_EQ(std::get<1>(back.exposure), 1.5f);
    EXPECT_EQ(back.source, LightingSource::AmbientColor);
    EXPECT_EQ(std::get<1>(back.shape), glm::vec3(1, 2, 3));
    EXPECT_EQ(back.skipped, -1);
    EXPECT_EQ(back.maybe, 5);
    EXPECT_EQ(back.renamed, 8);
  }
}

TEST(GenericVisit, KeysAndShapes) {
  Body body = sample_body();
  body.projection = Perspective{};
  body.exposure = AutoExposure{0.5f, 2};
  body.shape = std::monostate{};
  Visitor w;
  ASSERT_TRUE(visit(body, "Body", w));
  std::string text = save_ascii_to_string(w);
  for (const char* part : {
           "Body[Speed<f32:2.5>MinCcdDt<u32:9>Name<str:\"ends in \\\\\">Maybe<i32:5>Other<u8:8>]",
           "Dt[IsSome<u8:1>Data<f32:0.125>]{}",
           "Ids[Length<u32:3>Item0<u32:4>Item1<u32:5>Item2<u32:6>]{}",
           "Item0[Fov<f32:1>ZNear<f32:2>ZFar<f32:3>]{}",
           "Fractions[Length<u32:3>]",
           "Item2[ItemData<f32:0.3>]{}",
           "Counts[Count<u32:2>]",
           "Item1[Key<str:\"b\">Value<i32:-2>]{}",
           "Parent[Index<u32:3>Generation<u32:2>]{}",
           "Projection[Id<u32:0>Fov<f32:1.3089969>ZNear<f32:0.025>ZFar<f32:2048>]{}",
           "Exposure[Id<u32:0>MinLuminance<f32:0.5>MaxLuminance<f32:2>]{}",
           "Source[Id<u32:1>]{}",
           "Shape[Id<u32:0>]{}",
       })
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_EQ(text.find("Skipped"), std::string::npos);

  body.exposure = 4.0f;
  Visitor manual;
  ASSERT_TRUE(visit(body.exposure, "Exposure", manual));
  EXPECT_EQ(save_ascii_to_string(manual), "TTAX:0;\n__ROOT__[]\n{\n\tExposure[Id<u32:1>0<f32:4>]{}\n}\n");
}

TEST(GenericVisit, UnknownIdNamesTheBareType) {
  struct Case {
    std::string_view path;
    const char* text;
  };
  const Case cases[] = {
      {"tesmo_impl::scene::camera::Projection", "Unknown ID for type `Projection`: `7`"},
      {"tesmo_animation::machine::event::Event<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>",
       "Unknown ID for type `Event`: `7`"},
      {"tesmo_core::pool::Pool<tesmo_impl::scene::node::Node, tesmo_impl::scene::node::container::NodeContainer>",
       "Unknown ID for type `Pool`: `7`"},
      {"Plain", "Unknown ID for type `Plain`: `7`"},
  };
  for (const Case& c : cases) EXPECT_EQ(unknown_id_error(c.path, 7).text(), c.text) << c.path;
}

TEST(GenericVisit, ReadingFailures) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"Projection[Id<u32:7>]{}", "user defined error: Unknown ID for type `Projection`: `7`"},
      {"Source[Id<u32:2>]{}", "user defined error: Unknown ID for type `EnvironmentLightingSource`: `2`"},
      {"Fractions[Length<u32:4>]{}", "user defined error: Not enough space in static array, got 4, needed 3!"},
      {"Ids[Length<u32:3>Item0<u32:1>Item1<u32:2>Item2<u8:3>]{}",
       "field type does not match. expected: FieldKind::U32, actual: U8(3)"},
      {"Parent[Index<u32:4>]{}", "field does not exist: __ROOT__ > Parent > Generation"},
  };
  for (const auto& c : cases) {
    auto r = load_from_bytes(string_bytes(std::string("TTAX:0;\n__ROOT__[]{") + c.text + "}")).value();
    Body body = sample_body();
    VisitResult result;
    std::string_view t = c.text;
    if (t.starts_with("Projection")) {
      result = visit(body.projection, "Projection", r);
      EXPECT_EQ(body.projection.index(), 1u) << "the value stays as it was";
    } else if (t.starts_with("Source")) {
      result = visit(body.source, "Source", r);
      EXPECT_EQ(body.source, LightingSource::AmbientColor);
    } else if (t.starts_with("Fractions")) {
      result = visit(body.fractions, "Fractions", r);
      EXPECT_EQ(body.fractions[0], 0.1f);
    } else if (t.starts_with("Ids")) {
      result = visit(body.ids, "Ids", r);
      EXPECT_EQ(body.ids, (std::vector<uint32_t>{1, 2})) << "items before the failing one stay";
    } else {
      result = visit(body.parent, "Parent", r);
      EXPECT_EQ(body.parent, Handle<Body>(4, 2)) << "the index is already replaced";
    }
    ASSERT_TRUE(result.is_err()) << c.text;
    EXPECT_EQ(result.error().to_string(), c.error);
    EXPECT_EQ(r.breadcrumbs(), "__ROOT__");
  }
}

TEST(GenericVisit, PartialArraysOptionalsAndDuplicateKeys) {
  auto r = load_from_bytes(string_bytes(std::string(
                               "TTAX:0;\n__ROOT__[]{Fractions[Length<u32:2>]{Item0[ItemData<f32:5>]{}"
                               "Item1[ItemData<f32:6>]{}} Dt[IsSome<u8:7>Data<f32:1>]{} None[IsSome<u8:0>]{}"
                               "Map[Count<u32:2>]{Item0[Key<u32:1>Value<u32:10>]{}Item1[Key<u32:1>Value<u32:20>]{}}"
                               "Huge[Length<u32:4000000000>]{}}")))
               .value();
  std::array<float, 3> f{1, 2, 3};
  ASSERT_TRUE(visit(f, "Fractions", r));
  EXPECT_EQ(f, (std::array<float, 3>{5, 6, 3}));
  std::optional<float> dt, none = 3.0f;
  ASSERT_TRUE(visit(dt, "Dt", r));
  EXPECT_EQ(dt, 1.0f);
  ASSERT_TRUE(visit(none, "None", r));
  EXPECT_FALSE(none);
  std::unordered_map<uint32_t, uint32_t> map{{9, 9}};
  ASSERT_TRUE(visit(map, "Map", r));
  EXPECT_EQ(map, (std::unordered_map<uint32_t, uint32_t>{{1, 20}}));
  // A stored length far beyond the items present fails on the first missing item, without
  // reserving for the stored count.
  std::vector<uint64_t> huge;
  EXPECT_EQ(visit(huge, "Huge", r).error().kind(), VisitErrorKind::FieldDoesNotExist);
}

TEST(GenericVisit, MemberVisitAndPoolRecords) {
  Holder h;
  h.custom.value = 12;
  auto a = h.pool.spawn(Perspective{1, 1, 1});
  auto b = h.pool.spawn(Perspective{2, 2, 2});
  h.pool.free(a);
  Visitor w;
  ASSERT_TRUE(visit(h, "Holder", w));
  std::string text = save_ascii_to_string(w);
  EXPECT_NE(text.find("Custom[Custom<i32:12>]{}"), std::string::npos) << text;
  EXPECT_NE(text.find("Item0[Generation<u32:1>]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Payload[IsSome<u8:0>]{}"), std::string::npos) << text;
  EXPECT_NE(text.find("FreeStack[Length<u32:1>Item0<u32:0>]{}"), std::string::npos) << text;
  for (Visitor& r : reloaded(w)) {
    Holder back;
    ASSERT_TRUE(visit(back, "Holder", r));
    EXPECT_EQ(back.custom.value, 12);
    EXPECT_FALSE(back.pool.is_valid(a));
    ASSERT_TRUE(back.pool.is_valid(b));
    EXPECT_EQ(back.pool.borrow(b).fov, 2.0f);
    auto c = back.pool.spawn(Perspective{});
    EXPECT_EQ(c.index, 0u);
    EXPECT_EQ(c.generation, 2u);
  }
}

// A list of records tells the visitor which item comes next; only the region made next is taken
// to be that item, so an item's region made twice is still refused, in a short list and a long
// one (whose items are then looked up by their order).
TEST(GenericVisit, AnItemMadeTwiceIsRefused) {
  for (size_t length : {1, 2, 40}) {
    SCOPED_TRACE(length);
    std::vector<Twice> list(length);
    Visitor w;
    VisitResult written = visit(list, "List", w);
    ASSERT_TRUE(written.is_err());
    EXPECT_EQ(written.error(), VisitError::region_already_exists("Item0"));
    std::vector<Custom> customs(length);
    ASSERT_TRUE(visit(customs, "Customs", w));
    for (Visitor& r : reloaded(w)) {
      std::vector<Custom> back;
      ASSERT_TRUE(visit(back, "Customs", r));
      EXPECT_EQ(back.size(), length);
    }
  }
}

TEST(GenericVisit, BadFreeStacksAreRefused) {
  auto pool_text = [](const char* free_items, uint32_t count) {
    return std::string("TTAX:0;\n__ROOT__[]{P[]{Records[Length<u32:2>]{"
                       "Item0[Generation<u32:1>]{Payload[IsSome<u8:1>]{Data[Fov<f32:1>ZNear<f32:1>ZFar<f32:1>]{}}}"
                       "Item1[Generation<u32:1>]{Payload[IsSome<u8:0>]{}}}"
                       "FreeStack[Length<u32:") +
           std::to_string(count) + ">" + free_items + "]{}}}";
  };
  struct Case {
    const char* items;
    uint32_t count;
    bool ok;
  };
  const Case cases[] = {
      {"Item0<u32:1>", 1, true},
      {"", 0, true},  // record 1 is vacant but not free: reserved (taken out), still legal
      {"Item0<u32:0>", 1, false},
      {"Item0<u32:2>", 1, false},
      {"Item0<u32:1>Item1<u32:1>", 2, false},
  };
  for (const auto& c : cases) {
    auto r = load_from_bytes(string_bytes(pool_text(c.items, c.count))).value();
    Pool<Perspective> pool;
    VisitResult result = visit(pool, "P", r);
    EXPECT_EQ(result.is_ok(), c.ok) << c.items;
    // Whatever was stored, spawning never stops the program.
    auto h = pool.spawn(Perspective{});
    EXPECT_TRUE(pool.is_valid(h));
    EXPECT_EQ(pool.record_count() >= 2, true);
  }
}

TEST(GenericVisit, ByteStorageAndBlobs) {
  std::vector<uint8_t> bytes = {7, 8, 9};
  Visitor w;
  ASSERT_TRUE(visit_byte_storage(bytes, "Raw", w));
  ASSERT_TRUE(visit_byte_storage(bytes, "Raw", w));  // the name is taken: the older region form
  ASSERT_TRUE(visit_blob_bytes(bytes, 2, "Blob", w));
  EXPECT_EQ(save_ascii_to_string(w),
            "TTAX:0;\n__ROOT__[Raw<podarray:0; 1; BwgJ>Blob<data:BwgJ>]\n{\n"
            "\tRaw[Length<u32:3>Item0<u8:7>Item1<u8:8>Item2<u8:9>]{}\n}\n");
  struct Case {
    const char* text;
    std::vector<uint8_t> expect;
    const char* error;
  };
  const Case cases[] = {
      {"Raw<podarray:0; 1; BwgJ>]{", {7, 8, 9}, nullptr},
      {"]{Raw[Length<u32:2>Item0<u8:1>Item1<u8:2>]{}", {1, 2}, nullptr},
      {"Raw<podarray:12; 1; BwgJ>]{Raw[Length<u32:1>Item0<u8:5>]{}", {5}, nullptr},
      {"Raw<podarray:0; 0; BwgJ>]{Raw[Length<u32:1>Item0<u8:5>]{}", {}, "user defined error: pod array with element size 0"},
      {"Raw<podarray:4; 4; BwgJ>]{", {}, "region does not exist: __ROOT__ > Raw"},
  };
  for (const auto& c : cases) {
    auto r = load_from_bytes(string_bytes(std::string("TTAX:0;\n__ROOT__[") + c.text + "}")).value();
    std::vector<uint8_t> got;
    VisitResult result = visit_byte_storage(got, "Raw", r);
    if (c.error) {
      ASSERT_TRUE(result.is_err()) << c.text;
      EXPECT_EQ(result.error().to_string(), c.error);
    } else {
      ASSERT_TRUE(result) << c.text << ": " << result.error().to_string();
      EXPECT_EQ(got, c.expect);
    }
  }
  // Whole elements only: 2,049 bytes of 8-byte records give 256 records' worth.
  Visitor big;
  std::vector<uint8_t> blob(2049, 1);
  ASSERT_TRUE(visit_blob_bytes(blob, 8, "B", big));
  auto r = load_from_bytes(save_binary_to_vec(big).value()).value();
  std::vector<uint8_t> back;
  ASSERT_TRUE(visit_blob_bytes(back, 8, "B", r));
  EXPECT_EQ(back.size(), 256u * 8);
}

TEST(GenericVisit, CamelCaseKeys) {
  EXPECT_EQ(camel_case_key("min_ccd_dt"), "MinCcdDt");
  EXPECT_EQ(camel_case_key("num_internal_pgs_iterations"), "NumInternalPgsIterations");
  EXPECT_EQ(camel_case_key("body1"), "Body1");
  EXPECT_EQ(camel_case_key("unwrapped_lut"), "UnwrappedLut");
  EXPECT_EQ(item_name(10), "Item10");
}

// The read loops step an item's name to the next one's: each carry, into a new digit too.
TEST(GenericVisit, ItemNamesStepAsTheyAreMade) {
  for (size_t start : {size_t{0}, size_t{999'990}, size_t{4'294'967'290}}) {
    ItemName name(start);
    for (size_t i = start; i < start + 20'000; ++i, name.next())
      ASSERT_EQ(std::string_view(name), item_name(i)) << "after stepping from " << start;
  }
}

// A list of numbers is made with its region at once. For numbers of every payload size, lists
// empty, short and past the names kept for good and a digit more, and the same lists again in a
// later region (named as the first's), it gives the bytes, text and size hint of the lists built
// field by field; a second list of one name in a region is refused as a second region is, and
// leaves the tree as it was.
TEST(GenericVisit, NumberListsMatchTheGeneralCalls) {
  struct Lists {
    std::vector<uint8_t> bytes;
    std::vector<int16_t> shorts;
    std::vector<glm::u8vec3> colours;
    std::vector<double> doubles;
    std::vector<glm::vec3> points;
    std::vector<glm::uvec4> quads;
  };
  auto general_list = [](Visitor& v, std::string_view name, const auto& list) {
    auto region = v.enter_region(name).value();
    uint32_t length = static_cast<uint32_t>(list.size());
    ASSERT_TRUE(visit(length, "Length", v));
    for (size_t i = 0; i < list.size(); ++i) {
      auto item = list[i];
      ASSERT_TRUE(visit(item, item_name(i), v));
    }
  };
  for (size_t count : {0, 3, 300, 1001}) {
    SCOPED_TRACE(count);
    Lists lists;
    for (size_t i = 0; i < count; ++i) {
      lists.bytes.push_back(static_cast<uint8_t>(i));
      lists.shorts.push_back(static_cast<int16_t>(-3 * static_cast<int>(i)));
      lists.colours.push_back({i, i + 1, i + 2});
      lists.doubles.push_back(0.25 * i);
      lists.points.push_back({1.0f * i, -2.0f, 0.5f});
      lists.quads.push_back({i, 7, 8, 9});
    }
    Visitor fast;
    Visitor general;
    for (const char* record : {"First", "Second"}) {
      {
        auto region = fast.enter_region(record).value();
        ASSERT_TRUE(visit(lists.bytes, "Bytes", fast));
        ASSERT_TRUE(visit(lists.shorts, "Shorts", fast));
        ASSERT_TRUE(visit(lists.colours, "Colours", fast));
        ASSERT_TRUE(visit(lists.doubles, "Doubles", fast));
        ASSERT_TRUE(visit(lists.points, "Points", fast));
        ASSERT_TRUE(visit(lists.quads, "Quads", fast));
      }
      auto region = general.enter_region(record).value();
      general_list(general, "Bytes", lists.bytes);
      general_list(general, "Shorts", lists.shorts);
      general_list(general, "Colours", lists.colours);
      general_list(general, "Doubles", lists.doubles);
      general_list(general, "Points", lists.points);
      general_list(general, "Quads", lists.quads);
    }
    const std::vector<uint8_t> bytes = save_binary_to_vec(general).value();
    EXPECT_EQ(save_binary_to_vec(fast).value(), bytes);
    EXPECT_EQ(save_ascii_to_string(fast), save_ascii_to_string(general));
    EXPECT_EQ(fast.binary_size_hint(), general.binary_size_hint());
    EXPECT_EQ(fast.binary_size_hint(), bytes.size());

    {
      auto second = fast.enter_region("Third").value();
      ASSERT_TRUE(visit(lists.doubles, "Doubles", fast));
      const std::vector<uint8_t> before = save_binary_to_vec(fast).value();
      const size_t hint = fast.binary_size_hint();
      VisitResult again = visit(lists.shorts, "Doubles", fast);
      ASSERT_TRUE(again.is_err());
      EXPECT_EQ(again.error(), VisitError::region_already_exists("Doubles"));
      EXPECT_EQ(save_binary_to_vec(fast).value(), before);
      EXPECT_EQ(fast.binary_size_hint(), hint);
    }
  }
}

// The records' in-place writes give the bytes and size hint of the same tree built field by field
// through the general calls, for lists of numbers empty, short, filling the names kept for good
// and past them.
TEST(GenericVisit, InPlaceWritesMatchTheGeneralCalls) {
  for (size_t count : {0, 1, 256, 300}) {
    SCOPED_TRACE(count);
    Flat flat;
    flat.weight = 1.5f;
    flat.id = 7;
    flat.flag = true;
    flat.label = "label";
    flat.position = {1, 2, 3};
    for (size_t i = 0; i < count; ++i) flat.values.push_back(0.5f * i);
    flat.views = {Perspective{1, 2, 3}};
    flat.last = 9;
    Visitor fast;
    ASSERT_TRUE(visit(flat, "Flat", fast));

    Visitor general;
    {
      auto region = general.enter_region("Flat").value();
      ASSERT_TRUE(visit(flat.weight, "Weight", general));
      ASSERT_TRUE(visit(flat.id, "Id", general));
      ASSERT_TRUE(visit(flat.flag, "Flag", general));
      ASSERT_TRUE(visit(flat.label, "Label", general));
      ASSERT_TRUE(visit(flat.position, "Position", general));
      {
        auto values = general.enter_region("Values").value();
        uint32_t length = static_cast<uint32_t>(count);
        ASSERT_TRUE(visit(length, "Length", general));
        for (size_t i = 0; i < flat.values.size(); ++i) ASSERT_TRUE(visit(flat.values[i], item_name(i), general));
      }
      {
        auto views = general.enter_region("Views").value();
        uint32_t length = 1;
        ASSERT_TRUE(visit(length, "Length", general));
        auto item = general.enter_region("Item0").value();
        ASSERT_TRUE(visit(flat.views[0].fov, "Fov", general));
        ASSERT_TRUE(visit(flat.views[0].z_near, "ZNear", general));
        ASSERT_TRUE(visit(flat.views[0].z_far, "ZFar", general));
      }
      ASSERT_TRUE(visit(flat.last, "Last", general));
    }
    EXPECT_EQ(save_binary_to_vec(fast).value(), save_binary_to_vec(general).value());
    EXPECT_EQ(save_ascii_to_string(fast), save_ascii_to_string(general));
    EXPECT_EQ(fast.binary_size_hint(), general.binary_size_hint());
    EXPECT_EQ(fast.binary_size_hint(), save_binary_to_vec(fast).value().size());

    for (const Visitor& r : reloaded(fast)) {
      Visitor copy = load_from_bytes(save_binary_to_vec(r).value()).value();
      Flat back;
      ASSERT_TRUE(visit(back, "Flat", copy));
      EXPECT_EQ(back.values, flat.values);
      EXPECT_EQ(back.label, flat.label);
      EXPECT_EQ(back.position, flat.position);
      EXPECT_EQ(back.last, 9);
    }
  }
}

// Once another member's visit has put a field into the record's region, the record's own keys are
// checked again: a key that is taken is refused, as by the general calls.
TEST(GenericVisit, AFieldPutThereByAnotherVisitIsStillRefused) {
  Intruded record{1.5f, {4}, 5};
  Visitor w;
  auto result = visit(record, "Record", w);
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().kind(), VisitErrorKind::FieldAlreadyExists);
  EXPECT_EQ(w.breadcrumbs(), "__ROOT__");
}

// Reading in place takes a field only where it is the first of its name; fields out of order,
// repeated, missing or of another kind, and texts stored as regions, read as the general path
// reads them.
TEST(GenericVisit, InPlaceReadsMatchTheGeneralPath) {
  struct Case {
    const char* fields;
    const char* expect;  // the record read, or the error
  };
  const Case cases[] = {
      {"Weight<f32:1>Id<u32:2>Flag<bool:true>Label<str:\"a\">Position<vec3f32:1; 2; 3>Last<u8:4>", "1 2 1 a 3 4"},
      {"Last<u8:4>Position<vec3f32:1; 2; 3>Label<str:\"a\">Flag<bool:true>Id<u32:2>Weight<f32:1>", "1 2 1 a 3 4"},
      {"Weight<f32:1>Weight<f32:9>Id<u32:2>Flag<bool:false>Label<str:\"a\">Position<vec3f32:1; 2; 3>Last<u8:4>",
       "1 2 0 a 3 4"},
      {"Id<u32:2>Weight<f32:1>Id<u32:8>Flag<bool:true>Label<str:\"a\">Position<vec3f32:1; 2; 3>Last<u8:4>",
       "1 2 1 a 3 4"},
      {"Weight<f32:1>Label<str:\"a\">Id<u32:2>Label<str:\"b\">Flag<bool:true>Position<vec3f32:1; 2; 3>Last<u8:4>",
       "1 2 1 a 3 4"},
      {"Weight<f32:1>Flag<bool:true>Label<str:\"a\">Position<vec3f32:1; 2; 3>Last<u8:4>",
       "field does not exist: __ROOT__ > Flat > Id"},
      {"Weight<f32:1>Id<u8:2>Flag<bool:true>Label<str:\"a\">Position<vec3f32:1; 2; 3>Last<u8:4>",
       "field type does not match. expected: FieldKind::U32, actual: U8(2)"},
  };
  const std::string lists = "Values[Length<u32:0>]{}Views[Length<u32:0>]{}";
  for (const auto& c : cases) {
    Visitor r = load_from_bytes(string_bytes("TTAX:0;\n__ROOT__[]{Flat[" + std::string(c.fields) + "]{" + lists + "}}"))
                    .value();
    Flat flat;
    auto result = visit(flat, "Flat", r);
    std::string got = result ? std::to_string(int(flat.weight)) + " " + std::to_string(flat.id) + " " +
                                   std::to_string(flat.flag) + " " + flat.label + " " +
                                   std::to_string(int(flat.position.z)) + " " + std::to_string(flat.last)
                             : result.error().to_string();
    EXPECT_EQ(got, c.expect) << c.fields;
    EXPECT_EQ(r.breadcrumbs(), "__ROOT__");
  }

  // A text stored as a region is read from it, also when a field of that name comes first.
  Visitor r = load_from_bytes(string_bytes(
                                  "TTAX:0;\n__ROOT__[]{Flat[Weight<f32:1>Id<u32:2>Flag<bool:true>Label<str:\"field\">"
                                  "Position<vec3f32:1; 2; 3>Last<u8:4>]{Label[Length<u32:3>Data<data:YWJj>]{}" +
                                  lists + "}}"))
                  .value();
  Flat flat;
  ASSERT_TRUE(visit(flat, "Flat", r));
  EXPECT_EQ(flat.label, "abc");

  // The items of a list of numbers: out of order, repeated, missing, of another kind, more than
  // its length.
  const Case items[] = {
      {"Length<u32:3>Item0<f32:1>Item1<f32:2>Item2<f32:3>", "1 2 3"},
      {"Length<u32:2>Item0<f32:1>Item1<f32:2>Item2<f32:3>", "1 2"},
      {"Length<u32:3>Item0<f32:1>Item1<f32:2>", "field does not exist: __ROOT__ > Values > Item2"},
      {"Length<u32:3>Item0<f32:1>Item1<u32:2>Item2<f32:3>",
       "field type does not match. expected: FieldKind::F32, actual: U32(2)"},
      {"Length<u32:3>Item0<f32:1>Item2<f32:3>Item1<f32:2>", "1 2 3"},
      {"Item2<f32:3>Item1<f32:2>Length<u32:3>Item0<f32:1>", "1 2 3"},
      {"Length<u32:3>Item0<f32:1>Item0<f32:7>Item1<f32:2>Item2<f32:3>", "1 2 3"},
      {"Length<u32:3>Item0<f32:1>Item2<f32:3>", "field does not exist: __ROOT__ > Values > Item1"},
  };
  auto read_values = [](const std::string& fields) {
    Visitor r = load_from_bytes(string_bytes("TTAX:0;\n__ROOT__[]{Values[" + fields + "]{}}")).value();
    std::vector<float> values;
    auto result = visit(values, "Values", r);
    std::string got;
    for (float v : values) got += (got.empty() ? "" : " ") + std::to_string(int(v));
    return result ? got : result.error().to_string();
  };
  for (const auto& c : items) EXPECT_EQ(read_values(c.fields), c.expect) << c.fields;

  // Lists longer than a short list's room, read into the list itself: whole, with an item of
  // another kind among them, and with a length past a thousand items stored.
  std::string long_list;
  std::string long_expect;
  for (size_t i = 0; i < 100; ++i) {
    long_list += item_name(i) + "<f32:" + std::to_string(i) + ">";
    long_expect += (i ? " " : "") + std::to_string(i);
  }
  EXPECT_EQ(read_values("Length<u32:100>" + long_list), long_expect);
  std::string wrong = long_list;
  wrong.replace(wrong.find("Item70<f32"), 10, "Item70<u32");
  EXPECT_EQ(read_values("Length<u32:100>" + wrong),
            "field type does not match. expected: FieldKind::F32, actual: U32(70)");
  EXPECT_EQ(read_values("Length<u32:1000>" + long_list), "field does not exist: __ROOT__ > Values > Item100");
}

// A list of records stored alike loads as regions of one shape, whose names and kinds the read
// visit checks once for all of them. One record that parts from the others, at the start, just
// after the first, in the middle or last, reads from the binary form (read by shapes) as from the
// text form (read field by field): the same records, or the same error.
TEST(GenericVisit, RecordsOfOneShapeReadAsWhenReadOneByOne) {
  constexpr size_t COUNT = 24;
  auto fields = [](size_t i) {
    const std::string n = std::to_string(i);
    return "Weight<f32:" + n + ">Id<u32:" + n + ">Flag<bool:true>Label<str:\"a" + n + "\">Position<vec3f32:1; 2; " + n +
           ">Last<u8:4>";
  };
  auto lists = [](size_t i) {
    return "Values[Length<u32:2>Item0<f32:" + std::to_string(i) + ">Item1<f32:7>]{}Views[Length<u32:0>]{}";
  };
  struct Case {
    const char* what;
    std::string fields;  // empty: as the others
    std::string lists;
  };
  const std::string usual_lists = lists(1);
  const Case cases[] = {
      {"the same", "", ""},
      {"fields in another order", "Id<u32:2>Weight<f32:1>Flag<bool:false>Label<str:\"b\">Position<vec3f32:1; 2; 3>Last<u8:4>",
       ""},
      {"a field of another kind", "Weight<f32:1>Id<u8:2>Flag<bool:true>Label<str:\"a\">Position<vec3f32:1; 2; 3>Last<u8:4>",
       ""},
      {"a field missing", "Weight<f32:1>Flag<bool:true>Label<str:\"a\">Position<vec3f32:1; 2; 3>Last<u8:4>", ""},
      {"a field more", fields(3) + "Extra<u32:9>", ""},
      {"a text stood for by a region", "", "Label[Length<u32:3>Data<data:YWJj>]{}" + usual_lists},
      {"a longer list", "", "Values[Length<u32:3>Item0<f32:1>Item1<f32:7>Item2<f32:8>]{}Views[Length<u32:0>]{}"},
      {"a list item of another kind", "", "Values[Length<u32:2>Item0<f32:1>Item1<f64:7>]{}Views[Length<u32:0>]{}"},
      {"a list item under another name", "", "Values[Length<u32:2>Item0<f32:1>Item2<f32:7>]{}Views[Length<u32:0>]{}"},
  };
  auto describe = [](const std::vector<Flat>& flats) {
    std::string out;
    for (const Flat& f : flats) {
      out += std::to_string(f.weight) + " " + std::to_string(f.id) + " " + std::to_string(f.flag) + " " + f.label + " " +
             std::to_string(f.position.z) + " " + std::to_string(f.last) + " [";
      for (float v : f.values) out += std::to_string(v) + " ";
      out += "]\n";
    }
    return out;
  };
  auto read = [&](Visitor& r) {
    std::vector<Flat> flats;
    VisitResult result = visit(flats, "Items", r);
    return result ? describe(flats) : result.error().to_string();
  };
  for (const Case& c : cases) {
    for (size_t odd : {size_t{0}, size_t{1}, COUNT / 2, COUNT - 1}) {
      std::string text = "TTAX:0;\n__ROOT__[]{Items[Length<u32:" + std::to_string(COUNT) + ">]{";
      for (size_t i = 0; i < COUNT; ++i) {
        const bool parts = i == odd;
        text += item_name(i) + "[" + (parts && !c.fields.empty() ? c.fields : fields(i)) + "]{" +
                (parts && !c.lists.empty() ? c.lists : lists(i)) + "}";
      }
      text += "}}";
      Visitor by_fields = load_from_bytes(string_bytes(text)).value();
      Visitor by_shapes = load_binary_from_reader(save_binary_to_vec(by_fields).value()).value();
      EXPECT_EQ(read(by_shapes), read(by_fields)) << c.what << ", record " << odd;
    }
  }
}

// Records of one shape whose regions hold one child each, or none: the one whose child stands
// for its text takes the text from that region, wherever it comes among the others.
TEST(GenericVisit, TheOneChildOfARecordOfKnownShapeMayStandForItsText) {
  constexpr size_t COUNT = 20;
  const char* const others[] = {"", "Spare[]{}", "Lab[]{}", "Labels[]{}"};
  for (const char* other : others) {
    for (size_t odd : {size_t{0}, size_t{1}, COUNT - 1}) {
      std::string text = "TTAX:0;\n__ROOT__[]{Items[Length<u32:" + std::to_string(COUNT) + ">]{";
      for (size_t i = 0; i < COUNT; ++i)
        text += item_name(i) + "[Label<str:\"a" + std::to_string(i) + "\">Weight<f32:" + std::to_string(i) + ">]{" +
                (i == odd ? "Label[Length<u32:3>Data<data:YWJj>]{}" : other) + "}";
      text += "}}";
      Visitor by_fields = load_from_bytes(string_bytes(text)).value();
      Visitor by_shapes = load_binary_from_reader(save_binary_to_vec(by_fields).value()).value();
      for (Visitor* r : {&by_fields, &by_shapes}) {
        std::vector<Labelled> read;
        ASSERT_TRUE(visit(read, "Items", *r));
        ASSERT_EQ(read.size(), COUNT);
        for (size_t i = 0; i < COUNT; ++i) {
          EXPECT_EQ(read[i].label, i == odd ? "abc" : "a" + std::to_string(i)) << other << ", record " << odd;
          EXPECT_EQ(read[i].weight, static_cast<float>(i));
        }
      }
    }
  }
}

// What a read visit learnt of a shape no longer holds for a tree changed through the visitor:
// a field given another kind after a record of its shape was read is read as it now stands.
TEST(GenericVisit, ARecordChangedAfterItsShapeWasReadIsReadAsItStands) {
  std::vector<Flat> flats(4);
  for (size_t i = 0; i < flats.size(); ++i) {
    flats[i].id = static_cast<uint32_t>(i);
    flats[i].values = {1.0f, 2.0f};
  }
  Visitor w;
  ASSERT_TRUE(visit(flats, "Items", w));
  Visitor r = load_binary_from_reader(save_binary_to_vec(w).value()).value();
  auto items = r.enter_region("Items").value();
  Flat flat;
  ASSERT_TRUE(visit(flat, "Item0", r));
  {
    auto item = r.enter_region("Item1").value();
    r.current_node().fields[1].value = FieldKind::scalar(FieldTag::U8, uint8_t{5});
    auto values = r.enter_region("Values").value();
    r.current_node().fields[2].value = FieldKind::scalar(FieldTag::F64, 2.0);
  }
  VisitResult changed = visit(flat, "Item1", r);
  ASSERT_TRUE(changed.is_err());
  EXPECT_EQ(changed.error().to_string(), "field type does not match. expected: FieldKind::U32, actual: U8(5)");
  {
    auto item = r.enter_region("Item1").value();
    r.current_node().fields[1].value = FieldKind::scalar(FieldTag::U32, uint32_t{6});
  }
  changed = visit(flat, "Item1", r);
  ASSERT_TRUE(changed.is_err());
  EXPECT_EQ(changed.error().to_string(), "field type does not match. expected: FieldKind::F32, actual: F64(2.0)");
  ASSERT_TRUE(visit(flat, "Item2", r));
  EXPECT_EQ(flat.id, 2u);
  EXPECT_EQ(flat.values, (std::vector<float>{1.0f, 2.0f}));
}

// A list's items are entered at the place their number gives while the children are known to be
// the items in order (a tree read from text) or last first (from the binary form), and are looked
// up by name otherwise. Lists whose stored items part from that read as when each item is looked
// up by its name in the same tree: the same records, or the same error. Each item holds a list of
// records of its own, whose items are entered by place inside it.
TEST(GenericVisit, ListItemsEnteredByPlaceReadAsWhenLookedUpByName) {
  // Past the children a region scans, so that the items are indexed.
  constexpr size_t COUNT = 20;
  auto item = [](std::string name, size_t data) {
    const std::string n = std::to_string(data);
    return name + "[Weight<f32:" + n + ">Id<u32:" + n + ">Flag<bool:true>Label<str:\"a" + n +
           "\">Position<vec3f32:1; 2; " + n + ">Last<u8:4>]{Values[Length<u32:1>Item0<f32:" + n +
           ">]{}Views[Length<u32:2>]{Item0[Fov<f32:" + n + ">ZNear<f32:1>ZFar<f32:2>]{}" +
           "Item1[Fov<f32:7>ZNear<f32:1>ZFar<f32:" + n + ">]{}}}";
  };
  struct Stored {
    std::string name;
    size_t data;
  };
  std::vector<Stored> in_order;
  for (size_t i = 0; i < COUNT; ++i) in_order.push_back({item_name(i), i});
  auto changed = [&](auto change) {
    std::vector<Stored> out = in_order;
    change(out);
    return out;
  };
  struct Case {
    const char* what;
    std::vector<Stored> items;
    size_t length = COUNT;
  };
  const Case cases[] = {
      {"as written", in_order},
      {"two swapped", changed([](auto& items) { std::swap(items[3], items[5]); })},
      {"one missing", changed([](auto& items) { items.erase(items.begin() + 7); })},
      {"one twice", changed([](auto& items) { items.push_back({item_name(4), 99}); })},
      {"one twice, the other first",
       changed([](auto& items) { items.insert(items.begin(), Stored{item_name(4), 99}); })},
      {"another region among them", changed([](auto& items) { items.insert(items.begin() + 9, Stored{"Other", 98}); })},
      {"another number in an item's place", changed([](auto& items) { items[6].name = item_name(60); })},
      {"the length past the items", in_order, COUNT + 1},
      {"the length short of the items", in_order, COUNT - 2},
  };
  auto describe = [](const std::vector<Flat>& flats) {
    std::string out;
    for (const Flat& f : flats) {
      out += std::to_string(f.id) + " " + f.label + " " + std::to_string(f.position.z) + " [";
      for (float v : f.values) out += std::to_string(v) + " ";
      for (const Perspective& p : f.views) out += std::to_string(p.fov) + "/" + std::to_string(p.z_far) + " ";
      out += "]\n";
    }
    return out;
  };
  auto by_place = [&](Visitor& r) {
    std::vector<Flat> flats;
    VisitResult result = visit(flats, "Items", r);
    return result ? describe(flats) : result.error().to_string();
  };
  auto by_name = [&](Visitor& r) -> std::string {
    auto items = r.enter_region("Items");
    if (items.is_err()) return items.error().to_string();
    uint32_t length = 0;
    if (VisitResult read = visit(length, "Length", r); read.is_err()) return read.error().to_string();
    std::vector<Flat> flats;
    for (uint32_t i = 0; i < length; ++i) {
      Flat flat;
      if (VisitResult read = visit(flat, item_name(i), r); read.is_err()) return read.error().to_string();
      flats.push_back(std::move(flat));
    }
    return describe(flats);
  };
  for (const Case& c : cases) {
    std::string text = "TTAX:0;\n__ROOT__[]{Items[Length<u32:" + std::to_string(c.length) + ">]{";
    for (const Stored& stored : c.items) text += item(stored.name, stored.data);
    text += "}}";
    const std::vector<uint8_t> binary = save_binary_to_vec(load_from_bytes(string_bytes(text)).value()).value();
    for (bool from_text : {true, false}) {
      auto load = [&] { return load_from_bytes(from_text ? string_bytes(text) : Bytes(binary)).value(); };
      Visitor placed = load();
      Visitor named = load();
      const std::string want = by_name(named);
      EXPECT_EQ(by_place(placed), want) << c.what << (from_text ? ", from text" : ", from binary");
      if (&c == &cases[0]) {
        EXPECT_EQ(want.find("does not exist"), std::string::npos);
      }
    }
  }

  // An item renamed in its node after the load, to a name of no item or to that of the next one.
  for (const char* renamed : {"Other", "Item6"}) {
    std::string text = "TTAX:0;\n__ROOT__[]{Items[Length<u32:" + std::to_string(COUNT) + ">]{";
    for (const Stored& stored : in_order) text += item(stored.name, stored.data);
    text += "}}";
    const std::vector<uint8_t> binary = save_binary_to_vec(load_from_bytes(string_bytes(text)).value()).value();
    auto load = [&] {
      Visitor r = load_binary_from_reader(binary).value();
      {
        auto items = r.enter_region("Items").value();
        auto fifth = r.enter_region("Item5").value();
        r.current_node().name = std::string_view(renamed);
      }
      return r;
    };
    Visitor placed = load();
    Visitor named = load();
    const std::string want = by_name(named);
    EXPECT_EQ(want, "region does not exist: __ROOT__ > Items > Item5");
    EXPECT_EQ(by_place(placed), want) << renamed;
  }
}

// A load shares the names of a region with the sibling read before it; bytes that only
// look alike are still checked, and regions of other layouts read back as written.
TEST(GenericVisit, LoadedRegionsOfOneKindShareNamesOnlyWhereAlike) {
  // Stored last first: the first region is read after one of its layout.
  const std::vector<std::vector<std::string>> layouts = {{"Ab", "Cd"}, {"Ab", "Cd"}, {"Cd", "Ab", "Ef"}, {"Ab"}};
  Visitor v;
  for (size_t i = 0; i < layouts.size(); ++i) {
    auto region = v.enter_region(item_name(i)).value();
    uint32_t n = static_cast<uint32_t>(i);
    for (const std::string& name : layouts[i]) ASSERT_TRUE(visit(n, name, v));
  }
  std::vector<uint8_t> bytes = save_binary_to_vec(v).value();
  Visitor back = load_binary_from_reader(bytes).value();
  for (size_t i = 0; i < layouts.size(); ++i) {
    auto region = back.enter_region(item_name(i)).value();
    std::vector<std::string> names;
    for (const VisitorField& field : back.current_node().fields) {
      names.push_back(field.name);
      EXPECT_EQ(field.value.as_scalar<uint32_t>(), i);
    }
    EXPECT_EQ(names, layouts[i]);
  }

  // The same tree with a name of the first region made invalid UTF-8, beside its valid twin.
  Visitor bad;
  for (size_t i = 0; i < layouts.size(); ++i) {
    auto region = bad.enter_region(item_name(i)).value();
    uint32_t n = static_cast<uint32_t>(i);
    for (const std::string& name : layouts[i]) ASSERT_TRUE(visit(n, i == 0 && name == "Cd" ? "C\xff" : name, bad));
  }
  auto refused = load_binary_from_reader(save_binary_to_vec(bad).value());
  ASSERT_TRUE(refused.is_err());
  EXPECT_EQ(refused.error().kind(), VisitErrorKind::InvalidName);
}

}  // namespace
}  // namespace tesmo

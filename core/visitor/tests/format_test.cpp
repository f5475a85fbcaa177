#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "core/visitor/impls.hpp"
#include "core/visitor/visitor.hpp"

namespace tesmo {
namespace {

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::vector<uint8_t> binary_of(const Visitor& v) { return save_binary_to_vec(v).value(); }
std::string item_name_for_test(uint32_t i) { return "Item" + std::to_string(i); }

TEST(VisitorFormat, EmptyVisitorBinaryIs28Bytes) {
  Visitor v;
  std::vector<uint8_t> bytes = binary_of(v);
  const uint8_t expected[] = {'T', 'B', 'A', 'F', 0, 0, 0, 0, 8, 0, 0, 0, '_', '_', 'R', 'O',
                              'O', 'T', '_', '_', 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, std::vector<uint8_t>(std::begin(expected), std::end(expected)));
}

TEST(VisitorFormat, FieldRecordLayout) {
  Visitor v;
  uint32_t index = 7;
  ASSERT_TRUE(visit(index, "Index", v));
  std::vector<uint8_t> bytes = binary_of(v);
  const uint8_t field[] = {5, 0, 0, 0, 'I', 'n', 'd', 'e', 'x', 5, 7, 0, 0, 0};
  ASSERT_GE(bytes.size(), 24 + sizeof field);
  EXPECT_EQ(0, std::memcmp(bytes.data() + 24, field, sizeof field));
}

// Every kind with a payload of its own size, under names of every length about the word sizes,
// as the last field of a save (nothing after it but the child count): each record is its
// name's length, the name, the type id and the payload, and nothing around it is touched.
TEST(VisitorFormat, NumericFieldRecordsForEveryKindAndNameLength) {
  for (const FieldKindInfo& info : FIELD_KIND_INFO) {
    const size_t size = FIELD_INLINE_SIZES[static_cast<size_t>(info.tag)];
    if (size == 0) continue;
    std::vector<uint8_t> payload(size);
    for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(i * 37 + 1);
    if (info.tag == FieldTag::Bool) payload[0] = 1;
    for (size_t length : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 40}) {
      std::string name(length, 'n');
      for (size_t i = 0; i < length; ++i) name[i] = static_cast<char>('a' + i % 26);
      Visitor v;
      ASSERT_TRUE(v.add_inline_field(name, info.tag, payload.data(), size));
      std::vector<uint8_t> expected = {'T', 'B', 'A', 'F', 0, 0, 0, 0, 8, 0, 0, 0, '_', '_', 'R', 'O', 'O', 'T', '_', '_', 1, 0, 0, 0};
      expected.insert(expected.end(), {static_cast<uint8_t>(length), 0, 0, 0});
      expected.insert(expected.end(), name.begin(), name.end());
      expected.push_back(info.binary_id);
      expected.insert(expected.end(), payload.begin(), payload.end());
      expected.insert(expected.end(), {0, 0, 0, 0});
      EXPECT_EQ(binary_of(v), expected) << info.name << ", name of " << length;
    }
  }
}

Visitor composed_example() {
  Visitor v;
  {
    auto root = v.enter_region("Root").value();
    uint32_t one = 1;
    EXPECT_TRUE(visit(one, "Index", v));
    EXPECT_TRUE(visit(one, "Generation", v));
  }
  {
    auto sample = v.enter_region("Sample").value();
    bool flag = false;
    std::string text = "two\nlines";
    EXPECT_TRUE(visit(flag, "Flag", v));
    EXPECT_TRUE(visit(text, "Text", v));
    auto color = v.enter_region("Color").value();
    uint8_t r = 255, g = 128, b = 0, a = 255;
    EXPECT_TRUE(visit(r, "R", v) && visit(g, "G", v) && visit(b, "B", v) && visit(a, "A", v));
  }
  return v;
}

TEST(VisitorFormat, ComposedTextExample) {
  EXPECT_EQ(save_ascii_to_string(composed_example()),
            "TTAX:0;\n"
            "__ROOT__[]\n"
            "{\n"
            "\tRoot[Index<u32:1>Generation<u32:1>]{}\n"
            "\tSample[Flag<bool:false>Text<str:\"two\\nlines\">]\n"
            "\t{\n"
            "\t\tColor[R<u8:255>G<u8:128>B<u8:0>A<u8:255>]{}\n"
            "\t}\n"
            "}\n");
}

TEST(VisitorFormat, ExampleFieldsRoundTrip) {
  const char* text =
      "TTAX:3;\n__ROOT__[Enabled<bool:true>Bias<i8:-3>Count<u64:18446744073709551615>"
      "Scale<f32:0.1>Angle<f64:-0>M<mat2:1; 0; 0; 1>N<mat3:0; 0; 7; 0; 0; 0; 0; 0; 0>"
      "Blob<data:AQID>Id<uuid:4b7d6e2a-93c1-4f0e-8a5d-2c6b9e1f7a30>Spin<complex:1; 0>"
      "Turn<quat:0; 0; 0; 1>Size<vec2u32:1280; 720>Offset<vec3f32:1; -2.25; 0>"
      "P<podarray:0; 1; BwgJ>E<str:\"\">D<data:>]{}\n";
  auto v = load_from_bytes(as_bytes(text));
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_EQ(v->version(), 3u);
  EXPECT_EQ(save_ascii_to_string(*v), text);
  // The same tree through the binary form.
  auto again = load_from_bytes(binary_of(*v));
  ASSERT_TRUE(again);
  EXPECT_EQ(save_ascii_to_string(*again), text);
}

TEST(VisitorFormat, BinaryChildrenComeBackReversed) {
  Visitor v;
  for (const char* name : {"A", "B", "C"}) {
    auto region = v.enter_region(name).value();
    uint32_t x = name[0];
    ASSERT_TRUE(visit(x, "X", v));
  }
  auto loaded = load_binary_from_reader(binary_of(v));
  ASSERT_TRUE(loaded);
  const VisitorNode& root = loaded->current_node();
  ASSERT_EQ(root.children.size(), 3u);
  EXPECT_EQ(loaded->node(root.children[0]).name, "C");
  EXPECT_EQ(loaded->node(root.children[2]).name, "A");
  auto b = loaded->enter_region("B").value();
  uint32_t x = 0;
  ASSERT_TRUE(visit(x, "X", *loaded));
  EXPECT_EQ(x, uint32_t{'B'});
  EXPECT_EQ(loaded->breadcrumbs(), "__ROOT__ > B");
}

// Regions without fields, as children, after siblings and nested, the first region of all
// included: the writer looks ahead at each next region's fields while it writes this one.
TEST(VisitorFormat, RegionsWithoutFieldsSaveAndLoad) {
  Visitor v;
  {
    auto empty = v.enter_region("Empty").value();
    auto inner = v.enter_region("Inner").value();
  }
  {
    auto full = v.enter_region("Full").value();
    uint32_t x = 5;
    ASSERT_TRUE(visit(x, "X", v));
    auto last = v.enter_region("Last").value();
  }
  const std::vector<uint8_t> bytes = binary_of(v);
  // The file header, then 20 bytes of root, 17 of Empty and of Inner, 26 of Full and 16 of Last.
  EXPECT_EQ(bytes.size(), 104u);
  auto loaded = load_binary_from_reader(bytes);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(binary_of(*loaded).size(), bytes.size());
  auto empty = loaded->enter_region("Empty").value();
  EXPECT_TRUE(loaded->current_node().fields.empty());
  auto inner = loaded->enter_region("Inner").value();
  EXPECT_TRUE(loaded->current_node().fields.empty());
  EXPECT_TRUE(loaded->current_node().children.empty());
}

TEST(VisitorFormat, BinaryReaderErrors) {
  std::vector<uint8_t> good = binary_of(composed_example());
  auto field_bytes = [](uint8_t id) {
    std::vector<uint8_t> b = {'T', 'B', 'A', 'F', 0, 0, 0, 0, 1, 0, 0, 0, 'R', 1, 0, 0, 0, 1, 0, 0, 0, 'x', id};
    return b;
  };
  EXPECT_EQ(load_binary_from_reader(field_bytes(0)).error().to_string(), "unknown field type 0");
  EXPECT_EQ(load_binary_from_reader(field_bytes(51)).error().to_string(), "unknown field type 51");
  EXPECT_EQ(load_binary_from_reader(field_bytes(5)).error().kind(), VisitErrorKind::Io);
  EXPECT_EQ(load_binary_from_reader(as_bytes("TTAX:0;")).error().kind(), VisitErrorKind::NotSupportedFormat);
  EXPECT_EQ(load_from_bytes(as_bytes("TBA")).error().kind(), VisitErrorKind::NotSupportedFormat);
  EXPECT_EQ(load_from_bytes(as_bytes("ABCD")).error().kind(), VisitErrorKind::NotSupportedFormat);

  auto with_payload = [&](uint8_t id, std::vector<uint8_t> payload) {
    auto b = field_bytes(id);
    for (uint8_t byte : payload) b.push_back(byte);
    for (int i = 0; i < 4; ++i) b.push_back(0);  // child count
    return b;
  };
  auto v = load_binary_from_reader(with_payload(15, {2}));
  ASSERT_TRUE(v);
  bool flag = false;
  ASSERT_TRUE(visit(flag, "x", *v));
  EXPECT_TRUE(flag);

  // A quaternion is scaled to length 1; four zeros give NaN.
  auto quat = [&](float w) {
    std::vector<uint8_t> p(16, 0);
    std::memcpy(p.data() + 12, &w, 4);
    auto loaded = load_binary_from_reader(with_payload(12, p)).value();
    glm::quat q;
    EXPECT_TRUE(visit(q, "x", loaded));
    return q;
  };
  EXPECT_EQ(quat(2.0f).w, 1.0f);
  EXPECT_TRUE(std::isnan(quat(0.0f).x));

  // A huge blob length with a few bytes behind it is Io, without allocating for it.
  auto huge = with_payload(14, {0xff, 0xff, 0xff, 0xff, 1, 2, 3});
  EXPECT_EQ(load_binary_from_reader(huge).error().kind(), VisitErrorKind::Io);
  // Invalid UTF-8 in a name or a text.
  auto bad_name = field_bytes(15);
  bad_name[21] = 0xff;
  bad_name.push_back(0);
  EXPECT_EQ(load_binary_from_reader(bad_name).error().kind(), VisitErrorKind::InvalidName);
  EXPECT_EQ(load_binary_from_reader(with_payload(50, {1, 0, 0, 0, 0xc3})).error().kind(),
            VisitErrorKind::InvalidName);
  // Trailing bytes are ignored.
  good.push_back(42);
  EXPECT_TRUE(load_binary_from_reader(good));
}

// Fields of every type id, whole and cut short at every byte, in regions of one shape (so that
// the later ones share the names read first) and of names that differ: each loads the value its
// kind stores, truth values made 0 or 1 and rotations normalised, or gives the one error the
// reader gives for it, whichever way the field is read.
// A region's header (name, field count) and its child count, cut or damaged anywhere: a cut is
// the end of the input, a name that is no text is refused as such even with nothing behind it,
// and a name longer than the input is the end of the input.
TEST(VisitorFormat, RegionHeadersCutOrDamagedGiveTheirError) {
  auto region = [](std::vector<uint8_t>& out, std::string_view name, uint32_t children) {
    auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    u32(0);
    u32(children);
  };
  std::vector<uint8_t> whole = {'T', 'B', 'A', 'F', 3, 0, 0, 0};
  region(whole, "Root", 1);
  region(whole, "ChildOfTheRoot", 0);
  auto loaded = load_binary_from_reader(whole);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded.value().node(loaded.value().root_handle()).children.size(), 1u);
  const std::string end_of_input = VisitError::io("failed to fill whole buffer").to_string();
  for (size_t n = 0; n < whole.size(); ++n)
    EXPECT_EQ(load_binary_from_reader(std::span(whole).first(n)).error().to_string(), end_of_input) << "cut at " << n;

  std::vector<uint8_t> bad_name = whole;
  const size_t child_name = 8 + 16 + 4;
  bad_name[child_name + 2] = 0xFF;
  std::vector<uint8_t> long_name = whole;
  long_name[child_name - 4] = 0x7F;
  struct Case {
    const char* what;
    const std::vector<uint8_t>& bytes;
    size_t keep;
    VisitErrorKind kind;
  };
  const Case cases[] = {
      {"bad name, whole", bad_name, bad_name.size(), VisitErrorKind::InvalidName},
      {"bad name, no field count", bad_name, child_name + 14, VisitErrorKind::InvalidName},
      {"bad name, part of a field count", bad_name, child_name + 16, VisitErrorKind::InvalidName},
      {"bad name, cut in the name", bad_name, child_name + 10, VisitErrorKind::Io},
      {"name past the end", long_name, long_name.size(), VisitErrorKind::Io},
  };
  for (const Case& c : cases) {
    auto refused = load_binary_from_reader(std::span(c.bytes).first(c.keep));
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error().kind(), c.kind) << c.what;
  }
}

TEST(VisitorFormat, EveryTypeIdLoadsItsValueOrItsError) {
  const std::string end_of_input = load_binary_from_reader(as_bytes("TBAF")).error().to_string();
  for (int id = 0; id < 256; ++id) {
    const FieldKindInfo* info = field_kind_by_binary_id(static_cast<uint8_t>(id));
    const size_t size = info ? FIELD_INLINE_SIZES[static_cast<size_t>(info->tag)] : 0;
    // Blobs, texts and pod arrays have payloads of their own layout, checked elsewhere; here
    // only their names.
    const bool numeric = size > 0;
    std::vector<uint8_t> payload(numeric ? size : 0);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 53 + id);
    for (const char* second_name : {"value", "other", "vals"}) {
      std::vector<uint8_t> b = {'T', 'B', 'A', 'F', 0, 0, 0, 0, 1, 0, 0, 0, 'R', 0, 0, 0, 0, 2, 0, 0, 0};
      std::vector<size_t> region_ends;
      for (std::string_view name : {std::string_view("value"), std::string_view(second_name)}) {
        b.insert(b.end(), {1, 0, 0, 0, 'I', 1, 0, 0, 0, static_cast<uint8_t>(name.size()), 0, 0, 0});
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(static_cast<uint8_t>(id));
        b.insert(b.end(), payload.begin(), payload.end());
        b.insert(b.end(), {0, 0, 0, 0});
        region_ends.push_back(b.size());
      }
      auto loaded = load_binary_from_reader(b);
      if (!info) {
        EXPECT_EQ(loaded.error().to_string(), "unknown field type " + std::to_string(id));
        continue;
      }
      if (!numeric) continue;
      ASSERT_TRUE(loaded) << id << " " << loaded.error().to_string();
      FieldKind expected = FieldKind::from_inline(info->tag, payload.data(), size);
      if (info->tag == FieldTag::Bool) expected = FieldKind::scalar(FieldTag::Bool, uint8_t{payload[0] != 0});
      if (info->tag == FieldTag::UnitQuaternion || info->tag == FieldTag::UnitComplex)
        expected.normalise_rotation();
      const VisitorNode& root = loaded->current_node();
      ASSERT_EQ(root.children.size(), 2u);
      for (size_t c = 0; c < 2; ++c) {
        const VisitorNode& item = loaded->node(root.children[c]);
        ASSERT_EQ(item.fields.size(), 1u);
        EXPECT_EQ(item.fields[0].name, c == 0 ? "value" : second_name);
        EXPECT_EQ(item.fields[0].value, expected) << id << " " << item.fields[0].value.debug_text();
      }
      for (size_t cut = 4; cut < b.size(); ++cut) {
        if (cut == region_ends[0]) continue;  // a whole region and the count of the next missing
        auto short_load = load_binary_from_reader(std::span(b.data(), cut));
        ASSERT_FALSE(short_load) << id << " " << cut;
        EXPECT_EQ(short_load.error().to_string(), end_of_input) << id << " " << cut;
      }
    }
    // A name that is no UTF-8 is refused before the type id is looked at, in the first region
    // of a shape and in one that follows a region whose name it nearly shares.
    for (size_t region : {0, 1}) {
      if (region == 1 && !numeric) continue;  // the first region would already be refused
      std::vector<uint8_t> b = {'T', 'B', 'A', 'F', 0, 0, 0, 0, 1, 0, 0, 0, 'R', 0, 0, 0, 0, 2, 0, 0, 0};
      for (size_t r = 0; r < 2; ++r) {
        b.insert(b.end(), {1, 0, 0, 0, 'I', 1, 0, 0, 0, 5, 0, 0, 0, 'v', 'a', 'l', 'u', r == region ? uint8_t{0xff} : uint8_t{'e'}});
        b.push_back(static_cast<uint8_t>(id));
        b.insert(b.end(), payload.begin(), payload.end());
        b.insert(b.end(), {0, 0, 0, 0});
      }
      EXPECT_EQ(load_binary_from_reader(b).error().kind(), VisitErrorKind::InvalidName) << id;
    }
  }
}

// As above, with the regions far from the end of the input (bytes after the root region are not
// read): fields that stand as those of the region read before are then checked and copied a word
// at a time. Names up to 16 bytes and past it, texts among the numbers, a truth stored as 2 and
// rotations to be made unit length, and a second region that parts from the first at each place,
// all load as they are stored.
TEST(VisitorFormat, FieldsAfterTheirLikeLoadAsStoredWithInputToSpare) {
  const std::vector<std::string> names = {"", "a", "abcdefgh", "abcdefghijklmnop", "abcdefghijklmnopq"};
  for (const FieldKindInfo& info : FIELD_KIND_INFO) {
    const size_t size = FIELD_INLINE_SIZES[static_cast<size_t>(info.tag)];
    if (size == 0) continue;
    // Each region holds, for each name, a field of this kind and then a text.
    auto region_bytes = [&](size_t region, size_t differ_at, std::vector<uint8_t>& b, std::vector<FieldKind>& expected) {
      const std::string region_name = "R" + std::to_string(region);
      b.insert(b.end(), {static_cast<uint8_t>(region_name.size()), 0, 0, 0});
      b.insert(b.end(), region_name.begin(), region_name.end());
      b.insert(b.end(), {static_cast<uint8_t>(names.size() * 2), 0, 0, 0});
      for (size_t f = 0; f < names.size(); ++f) {
        std::string name = names[f];
        if (f == differ_at) name += "x";
        b.insert(b.end(), {static_cast<uint8_t>(name.size()), 0, 0, 0});
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(info.binary_id);
        std::vector<uint8_t> payload(size);
        for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(i * 29 + f * 7 + region + 1);
        if (info.tag == FieldTag::Bool) payload[0] = 2;
        b.insert(b.end(), payload.begin(), payload.end());
        FieldKind value = FieldKind::from_inline(info.tag, payload.data(), size);
        if (info.tag == FieldTag::Bool) value = FieldKind::scalar(FieldTag::Bool, uint8_t{1});
        value.normalise_rotation();
        expected.push_back(std::move(value));
        const std::string text = "text " + std::to_string(region * 10 + f);
        b.insert(b.end(), {4, 0, 0, 0, 'T', 'e', 'x', 't', 50, static_cast<uint8_t>(text.size()), 0, 0, 0});
        b.insert(b.end(), text.begin(), text.end());
        expected.push_back(FieldKind::string(text));
      }
      b.insert(b.end(), {0, 0, 0, 0});
    };
    for (size_t differ_at = 0; differ_at <= names.size(); ++differ_at) {
      std::vector<uint8_t> b = {'T', 'B', 'A', 'F', 0, 0, 0, 0, 1, 0, 0, 0, 'R', 0, 0, 0, 0, 2, 0, 0, 0};
      std::vector<FieldKind> expected[2];
      region_bytes(0, names.size(), b, expected[0]);
      region_bytes(1, differ_at, b, expected[1]);
      b.insert(b.end(), 96, 0xAB);
      auto loaded = load_binary_from_reader(b);
      ASSERT_TRUE(loaded) << info.name << " " << loaded.error().to_string();
      const VisitorNode& root = loaded->current_node();
      ASSERT_EQ(root.children.size(), 2u);
      for (size_t r = 0; r < 2; ++r) {
        const VisitorNode& region = loaded->node(root.children[r]);
        ASSERT_EQ(region.fields.size(), expected[r].size()) << info.name;
        for (size_t f = 0; f < expected[r].size(); ++f) {
          const std::string name =
              f % 2 ? std::string("Text") : names[f / 2] + (r == 1 && f / 2 == differ_at ? "x" : "");
          EXPECT_EQ(region.fields[f].name, name) << info.name << " region " << r << " field " << f;
          EXPECT_EQ(region.fields[f].value, expected[r][f])
              << info.name << " region " << r << " field " << f << ": " << region.fields[f].value.debug_text();
        }
      }
    }
  }
}

using Fields = std::vector<std::pair<std::string, FieldKind>>;

// Writes three regions R0, R1, R2 holding `shape`, `row` and `shape`, loads them back and expects
// every field as written (and, with check_names, each region's name).
void expect_loads_as_written(const char* what, const Fields& shape, const Fields& row, bool check_names) {
  Visitor w;
  for (const Fields* fields : {&shape, &row, &shape}) {
    auto region = w.enter_region("R" + std::to_string(w.current_node().children.size())).value();
    for (const auto& [name, value] : *fields) ASSERT_TRUE(w.add_field(name, value)) << what;
  }
  auto loaded = load_binary_from_reader(binary_of(w));
  ASSERT_TRUE(loaded) << what << ": " << loaded.error().to_string();
  const VisitorNode& root = loaded->current_node();
  ASSERT_EQ(root.children.size(), 3u) << what;
  for (size_t i = 0; i < 3; ++i) {
    // Children come back last first.
    const Fields& expected = i == 1 ? row : shape;
    const VisitorNode& region = loaded->node(root.children[2 - i]);
    if (check_names) {
      EXPECT_EQ(region.name, "R" + std::to_string(i)) << what;
    }
    ASSERT_EQ(region.fields.size(), expected.size()) << what << ", region " << i;
    for (size_t f = 0; f < expected.size(); ++f) {
      EXPECT_EQ(region.fields[f].name, expected[f].first) << what << ", region " << i;
      EXPECT_EQ(region.fields[f].value, expected[f].second)
          << what << ", region " << i << ": " << region.fields[f].value.debug_text();
    }
  }
}

// Sibling regions with no like above them are read against the sibling read before them, which
// they most often repeat. Each row is a region between two of one shape, differing from them in one way (written
// after it and before it, so it is read after a region of that shape and the last one after it):
// every field loads as written, whichever way it is read.
TEST(VisitorFormat, RegionsUnlikeTheOneReadBeforeLoadAsWritten) {
  auto u32 = [](uint32_t v) { return FieldKind::scalar(FieldTag::U32, v); };
  auto f32 = [](float v) { return FieldKind::scalar(FieldTag::F32, v); };
  auto truth = [](bool v) { return FieldKind::scalar(FieldTag::Bool, uint8_t{v}); };
  const Fields shape = {{"A", u32(7)}, {"Bee", f32(1.5f)}, {"Cc", truth(true)}, {"Dddd", u32(9)}};
  float wide[16];
  for (int i = 0; i < 16; ++i) wide[i] = 0.25f * i;
  const std::vector<std::pair<const char*, Fields>> rows = {
      {"the same, other values", {{"A", u32(70)}, {"Bee", f32(-2.0f)}, {"Cc", truth(false)}, {"Dddd", u32(90)}}},
      {"a kind of the same size", {{"A", f32(7.0f)}, {"Bee", u32(15)}, {"Cc", truth(true)}, {"Dddd", u32(9)}}},
      {"a kind of another size",
       {{"A", FieldKind::scalar(FieldTag::U64, uint64_t{1} << 40)}, {"Bee", FieldKind::scalar(FieldTag::U8, uint8_t{3})},
        {"Cc", FieldKind::scalar(FieldTag::U16, uint16_t{2})}, {"Dddd", u32(9)}}},
      {"a name of the same length", {{"A", u32(7)}, {"Bex", f32(1.5f)}, {"Cd", truth(true)}, {"Dddx", u32(9)}}},
      {"names of other lengths", {{"AA", u32(7)}, {"Be", f32(1.5f)}, {"", truth(true)}, {"Ddddd", u32(9)}}},
      {"fewer fields", {{"A", u32(7)}}},
      {"more fields", {{"A", u32(7)}, {"Bee", f32(1.5f)}, {"Cc", truth(true)}, {"Dddd", u32(9)}, {"E", u32(11)}}},
      {"no fields", {}},
      {"texts and wide payloads",
       {{"A", FieldKind::string("seven")}, {"Bee", FieldKind::from_inline(FieldTag::Matrix4, wide, sizeof wide)},
        {"Cc", FieldKind::from_inline(FieldTag::Vector4F64, wide, 32)}, {"Dddd", FieldKind::blob({1, 2, 3})}}},
  };
  for (const auto& [what, row] : rows) expect_loads_as_written(what, shape, row, /*check_names=*/true);
}

// The regions after one that holds a text: a text field of the same name and kind is read after
// that one's record, anything else as any field is, and damage to it fails as it does anywhere.
TEST(VisitorFormat, TextsAfterATextRegionLoadAsWritten) {
  auto u32 = [](uint32_t v) { return FieldKind::scalar(FieldTag::U32, v); };
  const Fields shape = {{"Name", FieldKind::string("item 0")}, {"Id", u32(7)}};
  const std::vector<std::pair<const char*, Fields>> rows = {
      {"another text", {{"Name", FieldKind::string("a longer name, past a word or two")}, {"Id", u32(8)}}},
      {"an empty text", {{"Name", FieldKind::string("")}, {"Id", u32(9)}}},
      {"text that is not ASCII", {{"Name", FieldKind::string("caf\xC3\xA9")}, {"Id", u32(10)}}},
      {"a number under the text's name", {{"Name", u32(3)}, {"Id", u32(11)}}},
      {"a text under a name of the same length", {{"Namf", FieldKind::string("item 0")}, {"Id", u32(12)}}},
      {"a text under another name", {{"Id", FieldKind::string("item 0")}, {"Name", u32(13)}}},
  };
  for (const auto& [what, row] : rows) expect_loads_as_written(what, shape, row, /*check_names=*/false);

  // The second region read (children are stored last first, so R0) holds the marked text.
  Visitor w;
  for (const char* text : {"zzzz text", "item 1"}) {
    auto region = w.enter_region("R" + std::to_string(w.current_node().children.size())).value();
    ASSERT_TRUE(w.add_field("Name", FieldKind::string(text)));
  }
  const std::vector<uint8_t> bytes = binary_of(w);
  const size_t mark = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find("zzzz");
  ASSERT_NE(mark, std::string_view::npos);
  std::vector<uint8_t> not_utf8 = bytes;
  not_utf8[mark + 1] = 0xFF;
  EXPECT_EQ(load_binary_from_reader(not_utf8).error().to_string(), VisitError::invalid_name().to_string());
  for (size_t cut : {mark - 4, mark - 2, mark, mark + 5}) {
    std::vector<uint8_t> short_input(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(load_binary_from_reader(short_input).error().to_string(),
              VisitError::io("failed to fill whole buffer").to_string())
        << "cut at " << cut;
  }
  // A text longer than the rest of the input.
  std::vector<uint8_t> long_count = bytes;
  long_count[mark - 1] = 0x7F;
  EXPECT_EQ(load_binary_from_reader(long_count).error().to_string(),
            VisitError::io("failed to fill whole buffer").to_string());
}

// A region of the tree the tests below write: its fields, then its children.
struct TreeRegion {
  std::string name;
  Fields fields;
  std::vector<TreeRegion> children;
};

void write_tree(const TreeRegion& region, Visitor& w) {
  auto guard = w.enter_region(region.name).value();
  for (const auto& [name, value] : region.fields) ASSERT_TRUE(w.add_field(name, value)) << name;
  for (const TreeRegion& child : region.children) write_tree(child, w);
}

// Expects the loaded region `got` (whose children stand last first) to hold `want`, rotations
// scaled to length 1.
void expect_tree(const char* what, const TreeRegion& want, const Visitor& loaded, Visitor::NodeHandle got) {
  const VisitorNode& node = loaded.node(got);
  EXPECT_EQ(node.name, want.name) << what;
  ASSERT_EQ(node.fields.size(), want.fields.size()) << what << ", " << want.name;
  for (size_t f = 0; f < want.fields.size(); ++f) {
    FieldKind expected = want.fields[f].second;
    expected.normalise_rotation();
    EXPECT_EQ(node.fields[f].name, want.fields[f].first) << what << ", " << want.name;
    EXPECT_EQ(node.fields[f].value, expected) << what << ", " << want.name << ": " << node.fields[f].value.debug_text();
  }
  ASSERT_EQ(node.children.size(), want.children.size()) << what << ", " << want.name;
  for (size_t c = 0; c < want.children.size(); ++c)
    expect_tree(what, want.children[c], loaded, node.children[want.children.size() - 1 - c]);
}

// A short region name is copied with its length as the two lie in the input, when the input
// holds enough bytes past them: names of every length up to past that, each beside a sibling of
// its length that differs in its last byte and one a byte longer, and each the last region
// stored (children are stored last first), so that the input ends right after it, load as
// written. A short name that is no valid text is still refused.
TEST(VisitorFormat, RegionNamesOfEveryShortLengthLoadAsWritten) {
  const std::string letters = "Abcdefghijklmnopqrst";
  for (size_t length = 0; length <= 18; ++length) {
    const std::string name = letters.substr(0, length);
    std::string twin = name.empty() ? "z" : name;
    twin.back() = 'z';
    TreeRegion root{"__ROOT__", {}, {}};
    root.children.push_back({name, {}, {}});
    for (const std::string& sibling : {twin, name + "y"})
      root.children.push_back({sibling, {{"X", FieldKind::scalar(FieldTag::U8, uint8_t{7})}}, {}});
    Visitor w;
    for (const TreeRegion& child : root.children) write_tree(child, w);
    const std::vector<uint8_t> bytes = binary_of(w);
    Visitor loaded = load_binary_from_reader(bytes).value();
    expect_tree(name.c_str(), root, loaded, loaded.root_handle());
  }
  for (const char* bad : {"A\xff", "Abc\xff", "Abcdefg\xff", "Abcdefghijk\xff"}) {
    for (bool last : {true, false}) {
      Visitor w;
      if (!last) {
        ASSERT_TRUE(w.enter_region("Later"));
      }
      ASSERT_TRUE(w.enter_region(bad));
      auto refused = load_binary_from_reader(binary_of(w));
      ASSERT_TRUE(refused.is_err()) << bad;
      EXPECT_EQ(refused.error().kind(), VisitErrorKind::InvalidName) << bad;
    }
  }
}

// A region is read against the child at its place in its parent's like (the record before it),
// else against the sibling read before it. Each row is a record between two of one shape,
// differing from it in one way: the tree loads as written, whichever way each part is read.
TEST(VisitorFormat, RecordsUnlikeTheOneReadBeforeLoadAsWritten) {
  auto u8 = [](uint8_t v) { return FieldKind::scalar(FieldTag::U8, v); };
  auto u32 = [](uint32_t v) { return FieldKind::scalar(FieldTag::U32, v); };
  auto vec3 = [](float x) {
    const float c[3] = {x, 0, 1};
    return FieldKind::from_inline(FieldTag::Vector3F32, c, sizeof c);
  };
  auto quat = [](float x, float w) {
    const float c[4] = {x, 0, 0, w};
    return FieldKind::from_inline(FieldTag::UnitQuaternion, c, sizeof c);
  };
  auto record = [&](float x) {
    return TreeRegion{"Item",
                      {{"Id", u32(7)}},
                      {{"Transform",
                        {},
                        {{"Scale", {{"Value", vec3(x)}, {"Flags", u8(1)}}, {}},
                         {"Rotation", {{"Value", quat(0, 1)}, {"Flags", u8(1)}}, {}},
                         {"Position", {{"Value", vec3(-x)}, {"Flags", u8(1)}}, {}}}},
                       {"Tag", {{"Value", FieldKind::string("tag")}}, {}},
                       {"Children", {{"Length", u32(1)}}, {{"Item0", {{"Index", u32(3)}}, {}}}}}};
  };
  auto edit = [&](auto change) {
    TreeRegion r = record(2);
    change(r);
    return r;
  };
  auto transform = [](TreeRegion& r) -> std::vector<TreeRegion>& { return r.children[0].children; };
  const std::vector<std::pair<const char*, TreeRegion>> rows = {
      {"the same, other values", record(2)},
      {"a region renamed, the same length", edit([&](TreeRegion& r) { transform(r)[1].name = "Rotatioo"; })},
      {"a region renamed, another length", edit([&](TreeRegion& r) { transform(r)[0].name = "Scaling"; })},
      {"a region fewer", edit([&](TreeRegion& r) { transform(r).erase(transform(r).begin()); })},
      {"a region more", edit([&](TreeRegion& r) {
         TreeRegion offset = transform(r)[2];
         offset.name = "Offset";
         transform(r).insert(transform(r).begin() + 1, offset);
       })},
      {"regions in another order", edit([&](TreeRegion& r) { std::swap(transform(r)[0], transform(r)[2]); })},
      {"more items in a list",
       edit([&](TreeRegion& r) { r.children[2].children.push_back({"Item1", {{"Index", u32(4)}}, {}}); })},
      {"no children", edit([&](TreeRegion& r) { r.children.clear(); })},
      {"a rotation not of length 1", edit([&](TreeRegion& r) { transform(r)[1].fields[0].second = quat(3, 4); })},
      {"a rotation of length 0", edit([&](TreeRegion& r) { transform(r)[1].fields[0].second = quat(0, 0); })},
      {"a field of another kind", edit([&](TreeRegion& r) { transform(r)[0].fields[1].second = u32(1); })},
      {"a text for a number", edit([&](TreeRegion& r) { transform(r)[2].fields[0].second = FieldKind::string("x"); })},
      {"a number for a text", edit([&](TreeRegion& r) { r.children[1].fields[0].second = u8(5); })},
  };
  for (const auto& [what, row] : rows) {
    Visitor w;
    TreeRegion records[] = {record(1), row, record(3)};
    for (size_t i = 0; i < 3; ++i) {
      records[i].name = item_name_for_test(static_cast<uint32_t>(i));
      write_tree(records[i], w);
    }
    auto loaded = load_binary_from_reader(binary_of(w));
    ASSERT_TRUE(loaded) << what << ": " << loaded.error().to_string();
    const VisitorNode& root = loaded->current_node();
    ASSERT_EQ(root.children.size(), 3u) << what;
    for (size_t i = 0; i < 3; ++i) expect_tree(what, records[i], *loaded, root.children[2 - i]);
  }

  // A name made invalid UTF-8 in the second record read (written first: children are stored last
  // first), where it stands as its like's name does but for one byte.
  Visitor w;
  TreeRegion bad = edit([&](TreeRegion& r) { transform(r)[1].name = "Rotatio\xff"; });
  write_tree(bad, w);
  TreeRegion sound = record(1);
  sound.name = "Item1";
  write_tree(sound, w);
  EXPECT_EQ(load_binary_from_reader(binary_of(w)).error().to_string(), VisitError::invalid_name().to_string());
}

// Sibling regions of two kinds taking turns, past the shapes a load learns ahead of the regions
// read by them, then a long run of one kind with a region of a third kind in it: each region
// loads as written, whether read by a shape, against its like or field by field.
TEST(VisitorFormat, RegionsOfKindsTakingTurnsLoadAsWritten) {
  auto u32 = [](uint32_t v) { return FieldKind::scalar(FieldTag::U32, v); };
  auto f32 = [](float v) { return FieldKind::scalar(FieldTag::F32, v); };
  std::vector<TreeRegion> regions;
  for (uint32_t i = 0; i < 400; ++i) {
    TreeRegion r{item_name_for_test(i), {}, {}};
    if (i < 200 ? i % 2 == 0 : i != 300)
      r.fields = {{"Id", u32(i)}, {"Weight", f32(0.5f * i)}, {"Name", FieldKind::string("n" + std::to_string(i))}};
    else if (i < 200)
      r.fields = {{"Weight", f32(0.25f * i)}, {"Id", u32(i)}};
    else
      r.fields = {{"Id", f32(1.0f * i)}, {"Weight", f32(0.5f * i)}, {"Name", u32(i)}};
    r.children = {{"Part", {{"Id", u32(i + 1)}}, {}}};
    regions.push_back(std::move(r));
  }
  Visitor w;
  for (const TreeRegion& r : regions) write_tree(r, w);
  auto loaded = load_binary_from_reader(binary_of(w));
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  const VisitorNode& root = loaded->current_node();
  ASSERT_EQ(root.children.size(), regions.size());
  for (size_t i = 0; i < regions.size(); ++i)
    expect_tree("kinds taking turns", regions[i], *loaded, root.children[regions.size() - 1 - i]);
}

TEST(VisitorFormat, DeepNestingIsRefused) {
  std::string text = "TTAX:0;\n";
  for (int i = 0; i < 2000; ++i) text += "a[]{";
  auto v = load_from_bytes(as_bytes(text));
  ASSERT_TRUE(v.is_err());
  EXPECT_EQ(v.error().kind(), VisitErrorKind::User);

  std::vector<uint8_t> bin = {'T', 'B', 'A', 'F', 0, 0, 0, 0};
  for (int i = 0; i < 2000; ++i) bin.insert(bin.end(), {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
  EXPECT_EQ(load_from_bytes(bin).error().kind(), VisitErrorKind::User);
}

struct TextCase {
  const char* field;  // the text between the root's brackets
  const char* expect;  // the field rewritten, or the error text
};

TEST(VisitorFormat, TextReaderCases) {
  const TextCase cases[] = {
      {"A<u32: 12 >", "A<u32:12>"},
      {"A<u32:1 2>", "A<u32:1>"},
      {"my name<u32:1>", "my<u32:1>"},
      {"A<vec2f32:1;2>", "A<vec2f32:1; 2>"},
      {"A<bool:True>", "user defined error: bool must be either true or false, got True"},
      {"A<u8:+7>", "A<u8:7>"},
      {"A<u8:-1>", "unable to parse integer: invalid digit found in string"},
      {"A<u8:256>", "unable to parse integer: number too large to fit in target type"},
      {"A<i8:-129>", "unable to parse integer: number too small to fit in target type"},
      {"A<i8:-128>", "A<i8:-128>"},
      {"A<u8:>", "unable to parse integer: cannot parse integer from empty string"},
      {"A<f32:1e3>", "A<f32:1000>"},
      {"A<f64:NAN>", "A<f64:NaN>"},
      {"A<f64:-Infinity>", "A<f64:-inf>"},
      {"A<f32:x>", "unable to parse float: invalid float literal"},
      {"A<f32:-0>", "A<f32:-0>"},
      {"A<quat:0; 0; 0; 2>", "A<quat:0; 0; 0; 1>"},
      {"A<quat:0; 0; 0; 0>", "A<quat:NaN; NaN; NaN; NaN>"},
      {"A<data:>", "A<data:>"},
      {"A<data:AQI>", "base64 decoding error: "},
      {"A<uuid:{4B7D6E2A-93C1-4F0E-8A5D-2C6B9E1F7A30}>", "A<uuid:4b7d6e2a-93c1-4f0e-8a5d-2c6b9e1f7a30>"},
      {"A<uuid:4b7d6e2a-93c1-4f0e-8a5d-2c6b9e1f7a3>", "uuid error: "},
      {"A<str:\"a\\tb\">", "A<str:\"a\\\\tb\">"},
      {"A<str: x \"q\\\"\" y >", "A<str:\"q\\\"\">"},
      {"A<str:\"end\\\\\">", "A<str:\"end\\\\\">"},
      {"A<U8:1>", "user defined error: unexpected field type: U8"},
  };
  for (const auto& c : cases) {
    std::string text = std::string("TTAX:0;\n__ROOT__[") + c.field + "]{}\n";
    auto v = load_from_bytes(as_bytes(text));
    std::string got;
    if (v) {
      got = save_ascii_to_string(*v);
      got = got.substr(std::strlen("TTAX:0;\n__ROOT__["));
      got = got.substr(0, got.size() - std::strlen("]{}\n"));
    } else {
      got = v.error().to_string();
      if (got.starts_with("base64 decoding error: ")) got = "base64 decoding error: ";
      if (got.starts_with("uuid error: ")) got = "uuid error: ";
    }
    EXPECT_EQ(got, c.expect) << c.field;
  }
}

TEST(VisitorFormat, TextPassesOverStrayBytesAndTrailingData) {
  auto v = load_from_bytes(as_bytes("TTAX junk :7;\nTop[A<u8:1>] junk {\n B[]{} }second[]{}"));
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_EQ(v->version(), 7u);
  EXPECT_EQ(save_ascii_to_string(*v), "TTAX:7;\nTop[A<u8:1>]\n{\n\tB[]{}\n}\n");
  EXPECT_EQ(load_from_bytes(as_bytes("TTAX:0;\nTop[]{ B[]{}")).error().to_string(),
            "io error: failed to fill whole buffer");
}

TEST(VisitorFormat, FloatTextExtremes) {
  Visitor v;
  float big = 3.4028235e38f, tiny = std::numeric_limits<float>::denorm_min(), nz = -0.0f;
  ASSERT_TRUE(visit(big, "Big", v) && visit(tiny, "Tiny", v) && visit(nz, "Nz", v));
  std::string text = save_ascii_to_string(v);
  EXPECT_NE(text.find("Big<f32:340282350000000000000000000000000000000>"), std::string::npos);
  EXPECT_NE(text.find("Tiny<f32:0." + std::string(44, '0') + "1>"), std::string::npos);
  EXPECT_NE(text.find("Nz<f32:-0>"), std::string::npos);
}

TEST(VisitorFormat, NodeToAsciiString) {
  Visitor v;
  auto a = v.enter_region("A").value();
  EXPECT_EQ(node_to_ascii_string(v), "A[]{}\n\n");
}

TEST(VisitorFormat, SaveToFileReplacesAtomically) {
  auto dir = std::filesystem::temp_directory_path() / "tesmo_visitor_save";
  std::filesystem::create_directories(dir);
  Visitor v = composed_example();
  ASSERT_TRUE(save_text_to_file(v, dir / "a.txt"));
  ASSERT_TRUE(save_binary_to_file(v, dir / "a.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.bin.tmp"));
  EXPECT_EQ(std::filesystem::file_size(dir / "a.bin"), binary_of(v).size());
  EXPECT_EQ(save_binary_to_file(v, dir / "missing" / "a.bin").error().kind(), VisitErrorKind::Io);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tesmo

namespace tesmo {
namespace {

// A region with many children is searched through its name index: the first child of a name is
// the one found, in a loaded tree with repeated names as well, and children added after a search
// are found too.
TEST(VisitorFormat, LongRegionsFindTheFirstChildOfAName) {
  Visitor::NodePool nodes;
  VisitorNode root;
  root.name = "__ROOT__";
  std::vector<std::pair<std::string, uint32_t>> children;
  for (uint32_t i = 0; i < 300; ++i) children.emplace_back(item_name_for_test(i), i);
  children.emplace_back("Item5", 1000);  // a later child of a name already present
  for (const auto& [name, x] : children) {
    VisitorNode child;
    child.name = name;
    child.fields.emplace_back("X", FieldKind::scalar(FieldTag::U32, x));
    root.children.push_back(nodes.spawn(std::move(child)));
  }
  auto root_handle = nodes.spawn(std::move(root));
  for (auto child : nodes.borrow(root_handle).children) nodes.borrow_mut(child).parent = root_handle;
  Visitor r = Visitor::for_reading(std::move(nodes), root_handle, 0);
  for (uint32_t i : {0u, 5u, 63u, 64u, 299u}) {
    auto region = r.enter_region(item_name_for_test(i)).value();
    uint32_t x = 0;
    ASSERT_TRUE(visit(x, "X", r));
    EXPECT_EQ(x, i);
  }
  EXPECT_FALSE(r.has_region("Item300"));
  EXPECT_FALSE(r.has_region("Item"));

  Visitor w;
  for (uint32_t i = 0; i < 200; ++i) {
    ASSERT_TRUE(w.enter_region(item_name_for_test(i)));
    ASSERT_TRUE(w.has_region(item_name_for_test(i)));
  }
  for (uint32_t i = 0; i < 200; i += 37) EXPECT_TRUE(w.enter_region(item_name_for_test(i)).is_err());
  EXPECT_FALSE(w.has_region("Item200"));
}

// Items of a list are looked up one after another, and a binary save stores them last first:
// walking such a region in order, either way round, finds each item, and a later child bearing
// a name already present never stands in for the first of that name, also when it is the
// neighbour of the child found last, or one of only a few children.
TEST(VisitorFormat, RegionsWalkedInOrderFindTheFirstChildOfEachName) {
  struct Case {
    const char* what;
    std::vector<uint32_t> stored;  // item numbers in stored order; x is the position
    std::vector<uint32_t> walk;
  };
  std::vector<uint32_t> forward, backward;
  for (uint32_t i = 0; i < 40; ++i) forward.push_back(i), backward.push_back(39 - i);
  std::vector<uint32_t> namesake_after = forward;
  namesake_after.push_back(38);
  std::vector<uint32_t> namesake_before = backward;
  namesake_before.insert(namesake_before.begin(), 1);
  const Case cases[] = {
      {"forward", forward, forward},
      {"backward", backward, forward},
      {"a namesake after the last", namesake_after, {36, 37, 38, 39, 38, 37}},
      {"a namesake before the first", namesake_before, {0, 1, 2, 1, 0}},
      // Regions of a few children, which a record's regions mostly are, are scanned.
      {"one child", {4}, {4, 4}},
      {"two children", {4, 7}, {7, 4, 7}},
      {"two of one name", {3, 3}, {3, 3}},
      {"three with a namesake", {2, 5, 2}, {2, 5, 2}},
  };
  for (const Case& c : cases) {
    Visitor::NodePool nodes;
    VisitorNode root;
    root.name = "__ROOT__";
    for (uint32_t at = 0; at < c.stored.size(); ++at) {
      VisitorNode child;
      child.name = item_name_for_test(c.stored[at]);
      child.fields.emplace_back("X", FieldKind::scalar(FieldTag::U32, at));
      root.children.push_back(nodes.spawn(std::move(child)));
    }
    auto root_handle = nodes.spawn(std::move(root));
    for (auto child : nodes.borrow(root_handle).children) nodes.borrow_mut(child).parent = root_handle;
    Visitor r = Visitor::for_reading(std::move(nodes), root_handle, 0);
    for (uint32_t item : c.walk) {
      auto region = r.enter_region(item_name_for_test(item)).value();
      uint32_t x = 0;
      ASSERT_TRUE(visit(x, "X", r));
      auto first = std::find(c.stored.begin(), c.stored.end(), item) - c.stored.begin();
      EXPECT_EQ(x, first) << c.what << ": Item" << item;
    }
  }
}

// The visitor counts its binary size as regions and fields are added; fields changed in the
// nodes directly are not counted, and the save makes room for them as it goes.
TEST(VisitorFormat, SaveOfFieldsChangedDirectlyMatchesCountedSave) {
  std::vector<uint8_t> blob(100000);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7);
  Visitor counted;
  {
    auto region = counted.enter_region("Data").value();
    ASSERT_TRUE(counted.add_field("Bytes", FieldKind::blob(blob)));
    ASSERT_TRUE(counted.add_field("Name", FieldKind::string("long enough to need the heap")));
  }
  Visitor direct;
  {
    auto region = direct.enter_region("Data").value();
    direct.current_node().fields.emplace_back("Bytes", FieldKind::blob(blob));
    direct.current_node().fields.emplace_back("Name", FieldKind::string("long enough to need the heap"));
  }
  EXPECT_LT(direct.binary_size_hint(), 1000u);
  std::vector<uint8_t> bytes = binary_of(direct);
  EXPECT_EQ(bytes, binary_of(counted));
  EXPECT_EQ(bytes.size(), counted.binary_size_hint());
  auto back = load_binary_from_reader(bytes);
  ASSERT_TRUE(back);
  auto region = back->enter_region("Data").value();
  ASSERT_EQ(back->current_node().fields.size(), 2u);
  EXPECT_EQ(back->current_node().fields[0].value.bytes(), blob);
}

// The writer makes room for a run of small field records at once, and record by record where the
// sink's capacity is short of that (at the end of the form, or when fields were put in directly and
// not counted). A region of many fields of every sort, small ones around texts, a long name and wide
// payloads, is written the same either way, after bytes already in the sink too, and reads back.
TEST(VisitorFormat, ManyFieldsOfEverySortSaveTheSameIntoAnyRoom) {
  auto fill = [](Visitor& v, bool direct) {
    auto add = [&](std::string name, FieldKind value) {
      if (direct)
        v.current_node().fields.emplace_back(name, std::move(value));
      else
        EXPECT_TRUE(v.add_field(name, std::move(value)));
    };
    for (const char* region : {"Many", "Last"}) {
      auto entered = v.enter_region(region).value();
      for (uint32_t i = 0; i < 150; ++i) {
        const std::string name = "F" + std::to_string(i);
        switch (i % 7) {
          case 0: add(name, FieldKind::string(std::string(i % 40, 'x'))); break;
          case 1: add(name, FieldKind::scalar(FieldTag::Bool, uint8_t{2})); break;
          case 2: add(name + "_with_a_name_past_sixteen_bytes", FieldKind::scalar(FieldTag::F32, 0.5f * i)); break;
          case 3: {
            const float wide[16] = {1.0f * i};
            add(name, FieldKind::from_inline(FieldTag::Matrix4, wide, sizeof wide));
            break;
          }
          case 4: {
            const double v4[2] = {1.0 * i, -2.0};
            add(name, FieldKind::from_inline(FieldTag::Vector2F64, v4, sizeof v4));
            break;
          }
          default: add(name, FieldKind::scalar(FieldTag::U32, i));
        }
      }
    }
  };
  Visitor counted;
  fill(counted, false);
  Visitor direct;
  fill(direct, true);
  const std::vector<uint8_t> bytes = binary_of(counted);
  EXPECT_EQ(bytes.size(), counted.binary_size_hint());
  EXPECT_EQ(binary_of(direct), bytes);
  for (size_t before : {1, 3000}) {
    std::vector<uint8_t> sink(before, 0xAB);
    sink.shrink_to_fit();
    ASSERT_TRUE(save_binary_to_writer(counted, sink));
    EXPECT_EQ(std::vector<uint8_t>(sink.begin(), sink.begin() + before), std::vector<uint8_t>(before, 0xAB));
    EXPECT_EQ(std::vector<uint8_t>(sink.begin() + before, sink.end()), bytes) << before << " bytes before";
  }
  auto back = load_binary_from_reader(bytes);
  ASSERT_TRUE(back);
  for (const char* region : {"Many", "Last"}) {
    auto entered = back->enter_region(region).value();
    const auto& fields = back->current_node().fields;
    ASSERT_EQ(fields.size(), 150u);
    EXPECT_EQ(fields[0].value, FieldKind::string(""));
    EXPECT_EQ(fields[1].value.inline_data()[0], 1) << "a truth is stored as 0 or 1";
    EXPECT_EQ(fields[2].name, "F2_with_a_name_past_sixteen_bytes");
    EXPECT_EQ(fields[2].value.as_scalar<float>(), 1.0f);
    EXPECT_EQ(fields[145].value.as_scalar<uint32_t>(), 145u);
    EXPECT_EQ(fields[147].value, FieldKind::string(std::string(27, 'x')));
  }
}

}  // namespace
}  // namespace tesmo

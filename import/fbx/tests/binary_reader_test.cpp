// The binary reader: record layouts of both header widths, property codes, arrays plain and
// deflated, the end of the record lists, and the checks that keep damaged files from reading
// outside the buffer or allocating more than the file can back.
#include <gtest/gtest.h>

#include "raw_fbx.hpp"
#include "import/fbx/document/arrays.hpp"
#include "import/fbx/document/document.hpp"
#include "import/fbx/testing/binary_writer.hpp"
#include "import/fbx/testing/fixtures.hpp"
#include "import/fbx/testing/scene_text.hpp"

namespace tesmo {
namespace {

using test::RawFbx;

// Builds binary files byte by byte with RawFbx, reads them with FbxDocument::read and checks the
// tree or the error message. A builder opens a record with its property count, adds the
// properties, then nested records, and closes from the inside out; the flag given to close says
// whether a null record ends the nested list. A last null record normally ends the top level.
// Since the builder accepts wrong counts, lengths and end offsets, the same steps also make the
// damaged files, whose errors error_text turns into comparable strings.
std::vector<std::string> names(const FbxDocument& d, Handle<FbxNode> h) {
  std::vector<std::string> out;
  for (Handle<FbxNode> c : d.node(h).children) out.push_back(d.node(c).name);
  return out;
}

// A missing child makes at() throw, which fails the test instead of reading past the list. The
// reference points into d, so d has to outlive it.
const FbxNode& child(const FbxDocument& d, Handle<FbxNode> h, size_t i) { return d.node(d.node(h).children.at(i)); }

std::string error_text(const Result<FbxDocument, FbxError>& r) { return r.is_err() ? r.error().message() : "ok"; }

// "Outer" (an integer and a nested "Inner" holding a text), then "Leaf" with no nested list.
RawFbx two_records(int32_t version) {
  RawFbx f(version);
  // The count covers properties only: one for the integer. The nested record is not part of it.
  size_t outer = f.open("Outer", 1);
  f.int_property(7);
  size_t inner = f.open("Inner", 1);
  f.string_property("text");
  f.close(inner, false);
  f.close(outer, true);
  size_t leaf = f.open("Leaf", 0);
  f.close(leaf, false);
  f.null_record();
  return f;
}

TEST(FbxBinaryReader, BothHeaderWidthsReadTheSameTree) {
  for (int32_t version : {7100, 7400, 7500, 7700}) {
    SCOPED_TRACE(version);
    // The size expected below comes to 120 bytes for the narrow layout: 27 of file header, 5 * 13
    // for record headers and null records, and 28 for names and properties (the integer takes 1 +
    // 4, the text 1 + 4 + 4). The wide layout adds 5 * 12 and gives 180.
    RawFbx f = two_records(version);
    // Three record headers and two null records, each 12 bytes wider from 7500 on.
    EXPECT_EQ(f.bytes.size(), (version >= 7500 ? 27 + 3 * 12 + 2 * 12 : 27) + 3 * 13 + 2 * 13 + 5 + 5 + 9 + 4 + 5);
    auto doc = FbxDocument::read(f.bytes);
    ASSERT_TRUE(doc.is_ok()) << error_text(doc);
    EXPECT_EQ(doc->node(doc->root).name, "__ROOT__");
    EXPECT_EQ(doc->root, (Handle<FbxNode>{0, 1}));
    EXPECT_EQ(names(*doc, doc->root), (std::vector<std::string>{"Outer", "Leaf"}));
    const FbxNode& outer = child(*doc, doc->root, 0);
    EXPECT_EQ(outer.parent, doc->root);
    EXPECT_EQ(outer.attributes, std::vector{FbxAttribute::i32(7)});
    const FbxNode& inner = child(*doc, doc->node(doc->root).children[0], 0);
    EXPECT_EQ(inner.name, "Inner");
    EXPECT_EQ(inner.attributes, std::vector{FbxAttribute::string("text")});
    EXPECT_EQ(inner.parent, doc->node(doc->root).children[0]);
  }
}

TEST(FbxBinaryReader, HeaderAndVersion) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string expected;
  };
  // The version sits in bytes 23 to 26. Cutting the buffer to 23 and writing four new bytes allows
  // a value above the signed range: 2147483648 has only the top bit set and is reported as
  // -2147483648.
  auto with_version = [](uint32_t v) {
    RawFbx f(0);
    f.bytes.resize(23);
    f.put(v, 4);
    return f.bytes;
  };
  const std::vector<uint8_t> header = RawFbx(7400).bytes;
  std::vector<uint8_t> magic_only(header.begin(), header.begin() + 18);
  std::vector<uint8_t> short_by_one(header.begin(), header.begin() + 26);
  // The first two buffers stop at 18 and at 26 of the 27 header bytes. The "ok" rows hold a header
  // and nothing else, so a file without records is a valid, empty document.
  const Case cases[] = {
      {magic_only, "FBX: Io error: failed to fill whole buffer"},
      {short_by_one, "FBX: Io error: failed to fill whole buffer"},
      {with_version(7099), "FBX: Version is not supported: 7099"},
      {with_version(7000), "FBX: Version is not supported: 7000"},
      {with_version(2147483648u), "FBX: Version is not supported: -2147483648"},
      {with_version(7100), "ok"},
      {with_version(7500), "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(FbxDocument::read(c.bytes)), c.expected);
}

TEST(FbxBinaryReader, PropertyCodes) {
  RawFbx f(7400);
  size_t r = f.open("P", 8);
  f.scalar('Y', int16_t(-2));
  // A byte of 2 must read as true: the value is tested for being non-zero, not for being 1.
  f.scalar('C', uint8_t(2));
  f.scalar('I', int32_t(-70000));
  f.scalar('F', 1.5f);
  f.scalar('D', 0.1);
  f.scalar('L', int64_t(1) << 40);
  // "Cube", a zero byte, a byte 1, "Model": the part before the zero is the text.
  f.string_property(std::string_view("Cube\0\x01Model", 11));
  // Raw data is written by hand as code, four-byte length and content. Its 0xFF and zero byte must
  // come back untouched, with neither the UTF-8 check nor the cut at a zero that strings get.
  f.bytes.push_back('R');
  f.put(3, 4);
  f.bytes.insert(f.bytes.end(), {0xFF, 0x00, 0x41});
  f.close(r, false);
  f.null_record();
  auto doc = FbxDocument::read(f.bytes);
  ASSERT_TRUE(doc.is_ok()) << error_text(doc);
  EXPECT_EQ(child(*doc, doc->root, 0).attributes,
            (std::vector{FbxAttribute::i32(-2), FbxAttribute::boolean(true), FbxAttribute::i32(-70000),
                         FbxAttribute::f32(1.5f), FbxAttribute::f64(0.1), FbxAttribute::i64(int64_t(1) << 40),
                         FbxAttribute::string("Cube"), FbxAttribute::raw({0xFF, 0x00, 0x41})}));
}

// Skipping an unknown code's byte would read its payload as the next properties and records: a
// code the reader does not know ends the reading, naming the code and its record.
TEST(FbxBinaryReader, UnknownPropertyCodesAreRefused) {
  struct Case {
    uint8_t code;
    std::string expected;
  };
  // The message adds the character for the two letters but gives the code 1 as a number alone.
  const Case cases[] = {
      {'Z', "FBX: Unknown or unsupported attribute type 90 ('Z') in record \"Props\""},
      {'x', "FBX: Unknown or unsupported attribute type 120 ('x') in record \"Props\""},
      {0x01, "FBX: Unknown or unsupported attribute type 1 in record \"Props\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    RawFbx f(7500);
    size_t r = f.open("Props", 2);
    // A valid property comes first, so the reader meets the unknown code in the middle of a
    // record.
    f.int_property(1);
    f.bytes.push_back(c.code);
    f.put(4, 4);
    f.close(r, false);
    f.null_record();
    auto doc = FbxDocument::read(f.bytes);
    ASSERT_TRUE(doc.is_err());
    EXPECT_EQ(doc.error().kind, FbxError::Kind::UnknownAttributeType);
    EXPECT_EQ(doc.error().message(), c.expected);
  }
}

// Exporters that write a thumbnail store its pixels as an array of bytes (code 'c'); the file
// reads, the bytes become the array's values and the scene is the one the text form gives.
TEST(FbxBinaryReader, ByteArrays) {
  const std::string header = "FBXHeaderExtension:  {\n";
  std::string text = test::fbx_cube_file();
  // The cube text has to contain the header line exactly, two blanks included, because the result
  // of find is used as a position right away.
  text.insert(text.find(header) + header.size(), R"(	Thumbnail:  {
		Version: 100
		Format: 0
		Size: 2, 2
		Encoding: 0
		ImageData: *16 {
			a: 0,1,2,127,128,200,254,255,
			9,8,7,6,5,4,3,2
		}
	}
)");
  // The text form is the reference: both binary forms made from the same text must describe the
  // same scene.
  const std::string expected = test::describe_fbx_scene(test::read_fbx_scene(test::bytes_of(text)).value());
  for (bool deflate : {false, true}) {
    SCOPED_TRACE(deflate);
    test::FbxWriteOptions options;
    options.version = 7500;
    options.deflate_arrays = deflate;
    options.byte_arrays = {"ImageData"};
    const std::vector<uint8_t> bytes = test::ascii_to_binary(text, options);
    auto doc = FbxDocument::read(bytes);
    ASSERT_TRUE(doc.is_ok()) << error_text(doc);
    auto pixels = find_array(*doc, doc->root, "ImageData");
    ASSERT_TRUE(pixels.is_ok());
    auto values = fbx_read_i32_array(*pixels);
    ASSERT_TRUE(values.is_ok());
    // The values from 128 up show that bytes are taken as unsigned; read as signed, 200 would come
    // back as -56.
    EXPECT_EQ(*values, (std::vector<int32_t>{0, 1, 2, 127, 128, 200, 254, 255, 9, 8, 7, 6, 5, 4, 3, 2}));
    auto scene = test::read_fbx_scene(bytes);
    ASSERT_TRUE(scene.is_ok()) << scene.error().message();
    EXPECT_EQ(test::describe_fbx_scene(*scene), expected);
  }
}

TEST(FbxBinaryReader, NamesAndStringsMustBeUtf8BeforeTheirZeroByte) {
  auto file = [](std::string_view record_name, std::string_view text) {
    RawFbx f(7400);
    size_t r = f.open(record_name, 1);
    f.string_property(text);
    f.close(r, false);
    f.null_record();
    return f.bytes;
  };
  // The length is given because the literal holds a zero byte, at which a plain conversion would
  // stop. The 0xFF behind that zero is cut off with the rest, so it raises no error.
  const std::string bad_after_zero("ok\0\xFF", 4);
  // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte.
  EXPECT_EQ(error_text(FbxDocument::read(file("N", "\xC3\x28"))), "FBX: A string has invalid content (non UTF8-compliant)");
  EXPECT_EQ(error_text(FbxDocument::read(file("\xFF", "x"))), "FBX: A string has invalid content (non UTF8-compliant)");
  auto doc = FbxDocument::read(file("N", bad_after_zero));
  ASSERT_TRUE(doc.is_ok());
  EXPECT_EQ(child(*doc, doc->root, 0).attributes[0], FbxAttribute::string("ok"));
}

TEST(FbxBinaryReader, ArraysBecomeChildRecordsBeforeNestedOnes) {
  for (bool deflate : {false, true}) {
    SCOPED_TRACE(deflate);
    RawFbx f(7500);
    size_t r = f.open("Holder", 3);
    f.double_array({1.0, -2.5, 3.25}, deflate);
    f.int_property(4);
    // The bytes are copied as they lie in memory, so this input is right only on a little-endian
    // host, the byte order of the format.
    std::vector<uint8_t> ints(8);
    int32_t values[2] = {-1, 2};
    std::memcpy(ints.data(), values, 8);
    // A plain array's compressed-length field is not used: a wrong one changes nothing.
    f.raw_array('i', 2, ints, deflate, deflate ? UINT32_MAX : 999);
    size_t nested = f.open("Nested", 0);
    f.close(nested, false);
    f.close(r, true);
    f.null_record();
    auto doc = FbxDocument::read(f.bytes);
    ASSERT_TRUE(doc.is_ok()) << error_text(doc);
    Handle<FbxNode> holder = doc->node(doc->root).children[0];
    EXPECT_EQ(names(*doc, holder), (std::vector<std::string>{"a", "a", "Nested"}));
    // Arrays count among the record's three properties but leave no attribute behind. Only the
    // integer between them stays on the holder, while each array turns into a child named "a", as
    // in the text form.
    EXPECT_EQ(doc->node(holder).attributes, std::vector{FbxAttribute::i32(4)});
    EXPECT_EQ(child(*doc, holder, 0).attributes,
              (std::vector{FbxAttribute::f64(1.0), FbxAttribute::f64(-2.5), FbxAttribute::f64(3.25)}));
    EXPECT_EQ(child(*doc, holder, 0).parent, holder);
    EXPECT_EQ(child(*doc, holder, 1).attributes, (std::vector{FbxAttribute::i32(-1), FbxAttribute::i32(2)}));
  }
}

TEST(FbxBinaryReader, EveryArrayElementKind) {
  RawFbx f(7400);
  size_t r = f.open("A", 4);
  // The 7 must become true like the 1.
  f.raw_array('b', 3, {0, 1, 7}, true);
  std::vector<uint8_t> floats(8);
  float fv[2] = {0.5f, -8.0f};
  std::memcpy(floats.data(), fv, 8);
  f.raw_array('f', 2, floats, false);
  std::vector<uint8_t> longs(8);
  int64_t lv = -(int64_t(1) << 50);
  std::memcpy(longs.data(), &lv, 8);
  f.raw_array('l', 1, longs, true);
  // An array with no elements still makes its child record; dropping it would shift the children
  // that follow.
  f.raw_array('i', 0, {}, false);
  f.close(r, false);
  f.null_record();
  auto doc = FbxDocument::read(f.bytes);
  ASSERT_TRUE(doc.is_ok()) << error_text(doc);
  Handle<FbxNode> a = doc->node(doc->root).children[0];
  EXPECT_EQ(child(*doc, a, 0).attributes,
            (std::vector{FbxAttribute::boolean(false), FbxAttribute::boolean(true), FbxAttribute::boolean(true)}));
  EXPECT_EQ(child(*doc, a, 1).attributes, (std::vector{FbxAttribute::f32(0.5f), FbxAttribute::f32(-8.0f)}));
  EXPECT_EQ(child(*doc, a, 2).attributes, std::vector{FbxAttribute::i64(lv)});
  EXPECT_TRUE(child(*doc, a, 3).attributes.empty());
}

TEST(FbxBinaryReader, DeflatedArraysAreCheckedAgainstTheirCount) {
  std::vector<uint8_t> three_doubles(24, 0);
  struct Case {
    const char* name;
    uint32_t count;
    std::vector<uint8_t> payload;
    std::string expected;
  };
  // The payload is deflated first, so the count is compared with what comes out of the stream.
  // Three doubles need 24 bytes: the "shorter" stream yields 16 and fails, while a count of 2
  // takes 16 of the 24.
  const Case cases[] = {
      {"exact", 3, three_doubles, "ok"},
      // Bytes beyond the count are ignored.
      {"longer", 2, three_doubles, "ok"},
      {"shorter", 3, std::vector<uint8_t>(16, 0), "FBX: Io error: failed to fill whole buffer"},
      // A count of four billion behind a tiny stream: an error, not a 32 GB allocation.
      {"huge count", 0xFFFFFFFFu, three_doubles, "FBX: Io error: failed to fill whole buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawFbx f(7400);
    size_t r = f.open("A", 1);
    f.raw_array('d', c.count, c.payload, true);
    f.close(r, false);
    f.null_record();
    EXPECT_EQ(error_text(FbxDocument::read(f.bytes)), c.expected);
  }

  RawFbx bad(7400);
  size_t r = bad.open("A", 1);
  bad.bytes.push_back('d');
  bad.put(3, 4);
  bad.put(1, 4);
  bad.put(4, 4);
  // These four bytes stand where a zlib stream should begin. zlib wants the first two, read as one
  // big-endian number, to be divisible by 31; 0x1234 is 4660 and leaves 10, which gives zlib's own
  // message below.
  bad.bytes.insert(bad.bytes.end(), {0x12, 0x34, 0x56, 0x78});
  bad.close(r, false);
  bad.null_record();
  auto result = FbxDocument::read(bad.bytes);
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().kind, FbxError::Kind::Custom);
  EXPECT_EQ(result.error().message(), "FBX: An error has occurred: incorrect header check");

  // A stream cut inside its data.
  RawFbx cut(7400);
  r = cut.open("A", 1);
  std::vector<uint8_t> ramp(400);
  // A varied pattern keeps the packed stream from shrinking to a few bytes, so that half of it
  // still ends inside the data.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i * 31 + i / 7);
  uLongf length = compressBound(uLong(ramp.size()));
  std::vector<uint8_t> packed(length);
  compress(packed.data(), &length, ramp.data(), uLong(ramp.size()));
  // compress has replaced the bound in length by the real size, so this keeps the first half of
  // the stream.
  packed.resize(length / 2);
  // The bytes are already packed, so they go in as a plain array; asking for deflate here would
  // pack the cut stream a second time. The count of 50 doubles matches the 400 bytes before
  // packing.
  cut.raw_array('d', 50, packed, false);
  // Encoding and compressed length, four bytes each, stand right before the payload, so stepping
  // back over the payload and 8 more bytes lands on the encoding's low byte.
  cut.bytes[cut.bytes.size() - packed.size() - 8] = 1;  // the encoding field: deflated after all
  cut.close(r, false);
  cut.null_record();
  result = FbxDocument::read(cut.bytes);
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().kind, FbxError::Kind::Custom) << result.error().message();
}

TEST(FbxBinaryReader, PlainArrayCountIsCheckedAgainstTheBytesLeft) {
  RawFbx f(7400);
  size_t r = f.open("A", 1);
  // A million 64-bit values would need 8 MB, but only 16 bytes of data are there.
  f.raw_array('l', 1000000, std::vector<uint8_t>(16, 0), false);
  f.close(r, false);
  f.null_record();
  EXPECT_EQ(error_text(FbxDocument::read(f.bytes)), "FBX: Io error: failed to fill whole buffer");
}

TEST(FbxBinaryReader, NullRecords) {
  // A non-zero byte in the null record that ends a nested list.
  RawFbx f(7400);
  size_t outer = f.open("Outer", 0);
  size_t inner = f.open("Inner", 0);
  f.close(inner, false);
  f.close(outer, true);
  // The buffer ends with the 13-byte null record that close wrote for Outer, so the fifth byte
  // from the end lies inside it. This has to happen before the top-level null record is added.
  f.bytes[f.bytes.size() - 5] = 1;
  f.null_record();
  EXPECT_EQ(error_text(FbxDocument::read(f.bytes)), "FBX: Corrupted null record of binary FBX");

  // A top-level null record ends the reading; what follows is never looked at.
  RawFbx g(7500);
  size_t first = g.open("First", 0);
  g.close(first, false);
  g.null_record();
  g.bytes.insert(g.bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3});
  auto doc = FbxDocument::read(g.bytes);
  ASSERT_TRUE(doc.is_ok()) << error_text(doc);
  EXPECT_EQ(names(*doc, doc->root), std::vector<std::string>{"First"});

  // A null record inside a nested list ends that record and every enclosing one as null.
  RawFbx h(7400);
  size_t kept = h.open("Kept", 0);
  h.close(kept, false);
  // The null record inside Cut makes Cut itself null, and the top-level list takes that as its own
  // end. Late, After and Cut are therefore all missing from the result, and only Kept is left.
  size_t cut = h.open("Cut", 0);
  h.null_record();
  size_t late = h.open("Late", 0);
  h.close(late, false);
  h.close(cut, true);
  size_t after = h.open("After", 0);
  h.close(after, false);
  h.null_record();
  doc = FbxDocument::read(h.bytes);
  ASSERT_TRUE(doc.is_ok()) << error_text(doc);
  EXPECT_EQ(names(*doc, doc->root), std::vector<std::string>{"Kept"});

  // A nested list that runs up to its record's end offset has no null record to read.
  for (int32_t version : {7400, 7500}) {
    RawFbx m(version);
    size_t parent = m.open("Parent", 0);
    size_t first = m.open("First", 1);
    m.int_property(1);
    m.close(first, false);
    size_t second = m.open("Second", 0);
    m.close(second, false);
    // With false, Parent's end offset falls exactly where Second ends. Sibling then shows that
    // reading goes on at the right place and one level up.
    m.close(parent, false);
    size_t sibling = m.open("Sibling", 0);
    m.close(sibling, false);
    m.null_record();
    doc = FbxDocument::read(m.bytes);
    ASSERT_TRUE(doc.is_ok()) << error_text(doc);
    EXPECT_EQ(names(*doc, doc->root), (std::vector<std::string>{"Parent", "Sibling"}));
    EXPECT_EQ(names(*doc, doc->node(doc->root).children[0]), (std::vector<std::string>{"First", "Second"}));
  }

  // A record that ends before the file does, with no nested list, needs no null record.
  RawFbx k(7400);
  size_t leaf = k.open("Leaf", 1);
  k.int_property(1);
  // No null record is added here: the buffer stops at the end of Leaf.
  k.close(leaf, false);
  doc = FbxDocument::read(k.bytes);
  ASSERT_TRUE(doc.is_ok()) << error_text(doc);
  EXPECT_EQ(names(*doc, doc->root), std::vector<std::string>{"Leaf"});
}

TEST(FbxBinaryReader, EndOffsetsLieInsideTheFileAndPastTheRecordStart) {
  struct Case {
    const char* name;
    uint64_t end;  // 0: leave the right one
    std::string expected;
  };
  // An empty builder holds just the file header, so its size, 27, is where the first record
  // starts.
  RawFbx probe(7400);
  const size_t start = probe.bytes.size();
  const Case cases[] = {
      {"behind the file", 1u << 30, "FBX: An error has occurred: a record ends at 1073741824, behind the end of the file"},
      {"at its own start", start, "FBX: An error has occurred: a record ends at 27, before its start at 27"},
      {"before its start", 5, "FBX: An error has occurred: a record ends at 5, before its start at 27"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawFbx f(7400);
    size_t r = f.open("A", 0);
    f.close(r, false);
    // The wrong offset is written after close, which has already filled in the right one.
    f.patch(r, c.end);
    f.null_record();
    const std::string text = error_text(FbxDocument::read(f.bytes));
    // Only the beginning is compared, so the message may carry more text after the expected part.
    EXPECT_EQ(text.substr(0, c.expected.size()), c.expected);
  }
}

TEST(FbxBinaryReader, NestingIsBounded) {
  auto nested = [](size_t depth) {
    RawFbx f(7400);
    std::vector<size_t> open;
    for (size_t i = 0; i < depth; ++i) open.push_back(f.open("N", 0));
    // Closes from the innermost record outwards. Only the innermost has no nested list and gets
    // false: for a depth of 3 the calls are 2 with false, then 1 and 0 with true. The test before
    // the decrement keeps the unsigned index from wrapping below zero.
    for (size_t i = depth; i-- > 0;) f.close(open[i], i + 1 < depth);
    f.null_record();
    return f.bytes;
  };
  auto deepest = FbxDocument::read(nested(FBX_MAX_NESTING));
  ASSERT_TRUE(deepest.is_ok()) << error_text(deepest);
  // One node per level plus the root. The limit itself is allowed; one level more is refused.
  EXPECT_EQ(deepest->nodes.alive_count(), FBX_MAX_NESTING + 1);
  EXPECT_EQ(error_text(FbxDocument::read(nested(FBX_MAX_NESTING + 1))),
            "FBX: An error has occurred: records are nested deeper than 256 levels");
}

}  // namespace
}  // namespace tesmo

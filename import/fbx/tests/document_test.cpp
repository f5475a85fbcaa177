// The document's values and lookups: attribute conversions, searches by name, attribute
// access, the typed array readers, and the error texts of the whole import.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "import/fbx/document/arrays.hpp"
#include "import/fbx/document/document.hpp"
#include "import/fbx/testing/binary_writer.hpp"

namespace tesmo {
namespace {

using A = FbxAttribute;

// Turns a result into one string, so that values and errors can stand side by side in the same
// table column. The "ok: " and "error: " prefixes keep a failure from ever comparing equal to a
// value.
template <class T>
std::string text(const Result<T, std::string>& r) {
  if (r.is_err()) return "error: " + r.error();
  // Floats are widened to double and printed by the attribute's own as_string, since
  // std::to_string would cut them to six decimals. That makes the rounding of a narrower type
  // visible: -3.9 read as f32 prints as -3.9000000953674316, read as f64 as -3.9.
  if constexpr (std::is_floating_point_v<T>) return "ok: " + A::f64(double(*r)).as_string();
  else return "ok: " + std::to_string(*r);
}

// Puts one attribute through all four numeric conversions per row. Doubles too large for an
// integer type stop at its limit, NaN becomes 0 and fractions are cut toward zero, but an i64 read
// as i32 keeps its low 32 bits.
TEST(FbxAttribute, Conversions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    A attribute;
    std::string f32, f64, i32, i64;
  };
  // 4294967297 is 2^32 + 1: as i32 the low bits leave 1, and as f32 the last unit is lost, because
  // a float has 24 significant bits. Strings are parsed for the type asked for, so "1.5" is a
  // number for the float readers and an error for the integer ones, and 3000000000 fits i64 but
  // not i32.
  const Case cases[] = {
      {A::f64(3.9e10), "ok: 38999998464", "ok: 39000000000", "ok: 2147483647", "ok: 39000000000"},
      {A::f64(-3.9), "ok: -3.9000000953674316", "ok: -3.9", "ok: -3", "ok: -3"},
      {A::f64(nan), "ok: NaN", "ok: NaN", "ok: 0", "ok: 0"},
      {A::f64(-1e300), "ok: -inf", "ok: -1" + std::string(300, '0'), "ok: -2147483648", "ok: -9223372036854775808"},
      {A::f32(2.5f), "ok: 2.5", "ok: 2.5", "ok: 2", "ok: 2"},
      {A::i32(-7), "ok: -7", "ok: -7", "ok: -7", "ok: -7"},
      {A::i64(4294967297), "ok: 4294967296", "ok: 4294967297", "ok: 1", "ok: 4294967297"},
      {A::boolean(true), "ok: 1", "ok: 1", "ok: 1", "ok: 1"},
      {A::string("+12"), "ok: 12", "ok: 12", "ok: 12", "ok: 12"},
      {A::string("-0.5e1"), "ok: -5", "ok: -5", "error: Unable to convert string -0.5e1 to i32",
       "error: Unable to convert string -0.5e1 to i64"},
      {A::string("1.5"), "ok: 1.5", "ok: 1.5", "error: Unable to convert string 1.5 to i32",
       "error: Unable to convert string 1.5 to i64"},
      {A::string("3000000000"), "ok: 3000000000", "ok: 3000000000", "error: Unable to convert string 3000000000 to i32",
       "ok: 3000000000"},
      {A::string("+-5"), "error: Unable to convert string +-5 to f32", "error: Unable to convert string +-5 to f64",
       "error: Unable to convert string +-5 to i32", "error: Unable to convert string +-5 to i64"},
      {A::string(""), "error: Unable to convert string  to f32", "error: Unable to convert string  to f64",
       "error: Unable to convert string  to i32", "error: Unable to convert string  to i64"},
      {A::raw({1, 2}), "error: Unable to convert raw data to f32", "error: Unable to convert raw data to f64",
       "error: Unable to convert raw data to i32", "error: Unable to convert raw data to i64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute.as_string());
    EXPECT_EQ(text(c.attribute.as_f32()), c.f32);
    EXPECT_EQ(text(c.attribute.as_f64()), c.f64);
    EXPECT_EQ(text(c.attribute.as_i32()), c.i32);
    EXPECT_EQ(text(c.attribute.as_i64()), c.i64);
  }
}

// Numbers print as the shortest text for their own type: the float 0.1f gives "0.1", not the
// longer digits it would show once widened to double.
TEST(FbxAttribute, AsString) {
  EXPECT_EQ(A::f64(1.0).as_string(), "1");
  EXPECT_EQ(A::f64(0.1).as_string(), "0.1");
  EXPECT_EQ(A::f32(0.1f).as_string(), "0.1");
  // The cast comes before the shift because a 32-bit int cannot be shifted by 40 places. The value
  // is -(2^40).
  EXPECT_EQ(A::i64(-(int64_t(1) << 40)).as_string(), "-1099511627776");
  EXPECT_EQ(A::boolean(false).as_string(), "false");
  EXPECT_EQ(A::string("as is").as_string(), "as is");
  // 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, whose three UTF-8 bytes are EF BF BD.
  // The valid bytes before it stay as they are.
  EXPECT_EQ(A::raw({'o', 'k', 0xFF}).as_string(), "ok\xEF\xBF\xBD");
}

// Root -> Objects(Model(Properties70(P)), Model) -> Connections, with a second "P" later.
FbxDocument tree() {
  auto doc = read_ascii(test::bytes_of(R"(Objects: {
	Model: 1, "Model::A" {
		Properties70: {
			P: "x", "", "", "", 1, 2, "three"
		}
	}
	Model: 2
}
P: "later"
)"));
  return std::move(doc).value();
}

// Searches return the first match in file order and look inside a record before going on to its
// next sibling. The fixture has two records named P and two named Model, so a change in the order
// of the walk shows up in the values found.
TEST(FbxNode, SearchIsDepthFirstFromTheStartItself) {
  FbxDocument doc = tree();
  auto objects = FbxNode::find_child_handle_by_name(doc, doc.root, "Objects");
  ASSERT_TRUE(objects.is_ok());
  // The start record is itself a candidate, so searching for Objects from Objects gives the same
  // handle back and not an error.
  EXPECT_EQ(FbxNode::find_child_handle_by_name(doc, *objects, "Objects").value(), *objects);
  // The P inside the first model comes before the top-level one behind Objects.
  auto p = FbxNode::find_child_by_name(doc, doc.root, "P");
  ASSERT_TRUE(p.is_ok());
  EXPECT_EQ((*p)->attributes[0].as_string(), "x");
  // Both models match; the one with identifier 1 comes first in the text and is returned.
  auto model = FbxNode::find_child_by_name(doc, *objects, "Model");
  EXPECT_EQ(model.value()->attributes[0].as_string(), "1");
  // Nothing at or below Objects has this name, and the error text quotes the name that was
  // searched for.
  EXPECT_EQ(FbxNode::find_child_by_name(doc, *objects, "Connections").error(),
            "FBX DOM: Unable to find Connections node");
}

// The P record has seven attributes, numbered 0 to 6: "x", three empty strings, 1, 2 and "three".
// The expected errors below follow from these positions.
TEST(FbxNode, AttributeAccess) {
  FbxDocument doc = tree();
  // The reference is to the record inside doc, so doc must outlive it.
  const FbxNode& p = *FbxNode::find_child_by_name(doc, doc.root, "P").value();
  EXPECT_EQ(p.get_attrib(6).value()->as_string(), "three");
  EXPECT_EQ(p.get_attrib(7).error(), "Unable to get 7' attribute because index out of bounds.");
  // The argument is the index of the first component. Starting at 3, the empty string fails at
  // once; starting at 4, the values 1 and 2 convert and "three" fails as the last component.
  EXPECT_EQ(p.get_vec3_f32(3).error(), "Unable to convert string  to f32");
  EXPECT_EQ(p.get_vec3_f32(4).error(), "Unable to convert string three to f32");
  // Each component is converted by itself, so an integer, a double and a numeric string can
  // together make one vector.
  FbxNode q{"Q", {A::i32(1), A::f64(2.5), A::string("-3")}, {}, {}};
  EXPECT_EQ(q.get_vec3_f32(0).value(), Vector3(1.0f, 2.5f, -3.0f));
  // Components come from indices 1, 2 and 3. The error names index 3, the one that is absent, and
  // not the index the caller passed.
  EXPECT_EQ(q.get_vec3_f32(1).error(), "Unable to get 3' attribute because index out of bounds.");
}

// The list readers convert value by value and group the results. An incomplete group at the end is
// dropped silently, while a value that belongs to a complete group and does not convert fails the
// whole read.
TEST(FbxArrays, TypedLists) {
  const std::vector<A> five = {A::string("1"), A::f64(2), A::i32(3), A::i64(4), A::string("x")};
  // An empty list is a valid list without elements, not an error.
  EXPECT_TRUE(fbx_read_i32_array({}).value().empty());
  EXPECT_TRUE(fbx_read_vec2_array({}).value().empty());
  EXPECT_TRUE(fbx_read_vec3_array({}).value().empty());
  // The fifth value is never converted: it has no partner.
  EXPECT_EQ(fbx_read_vec2_array(five).value(), (std::vector<Vector2>{{1, 2}, {3, 4}}));
  // Four values hold one triple; the 4 is left over and dropped.
  EXPECT_EQ(fbx_read_vec3_array(std::span(five).first(4)).value(), (std::vector<Vector3>{{1, 2, 3}}));
  // Here each value is an element of its own, so the list is cut to four to keep the "x" out.
  EXPECT_EQ(fbx_read_i32_array(std::span(five).first(4)).value(), (std::vector<int32_t>{1, 2, 3, 4}));

  // The bad value is third: an element of the integer list, and the first half of the second pair
  // for the vectors. No partial list comes back in either case.
  const std::vector<A> third_bad = {A::i32(1), A::i32(2), A::string("x"), A::i32(4)};
  EXPECT_EQ(fbx_read_i32_array(third_bad).error().message(),
            "FBX: An error has occurred: Unable to convert string x to i32");
  // The text names f32 because vector components are read as floats, whatever type the caller had
  // in mind.
  EXPECT_EQ(fbx_read_vec2_array(third_bad).error(), FbxError::custom("Unable to convert string x to f32"));
}

// The readers find a record by name and take the values of the "a" record inside it.
TEST(FbxArrays, FoundByName) {
  // The stated count *3 does not limit the values: five are listed, so the integer reader gives
  // five and the vector reader one triple with two left over.
  auto doc = read_ascii(test::bytes_of("G: {\n Vertices: *3 {\n  a: 1,2,3,4,5\n }\n Empty: {\n }\n}\n")).value();
  EXPECT_EQ(read_vec3_array_opt(doc, doc.root, "Vertices").value(), (std::vector<Vector3>{{1, 2, 3}}));
  // The optional reader tells a missing record from a broken one. No Normals record is a success
  // holding nullopt; the Empty record exists but has no value list, which is an error.
  EXPECT_EQ(read_vec3_array_opt(doc, doc.root, "Normals").value(), std::nullopt);
  // The "a" in this message is the name of the missing value record, set into the same text as
  // "Unable to find Indexes node".
  EXPECT_EQ(read_vec3_array_opt(doc, doc.root, "Empty").error(), FbxError::custom("FBX DOM: Unable to find a node"));
  EXPECT_EQ(read_i32_array(doc, doc.root, "Vertices").value(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // Without the _opt suffix, a missing record is an error.
  EXPECT_EQ(read_i32_array(doc, doc.root, "Indexes").error(),
            FbxError::custom("FBX DOM: Unable to find Indexes node"));
}

// Pins both texts of an error: message() is the readable sentence and debug_text() the kind with
// its payload. The geometry reader's warnings carry the debug form behind "Reason:", so a change
// here also shows in the geometry tests.
TEST(FbxError, Texts) {
  using K = FbxError::Kind;
  struct Case {
    FbxError error;
    const char* message;
    const char* debug;
  };
  // The attribute type is printed as a number, 'Z' being 90. In the debug form the payload is
  // quoted and its inner quotes are escaped, while message() leaves them alone.
  const Case cases[] = {
      {FbxError::end_of_data(), "FBX: Io error: failed to fill whole buffer", "Io(\"failed to fill whole buffer\")"},
      {FbxError::unknown_attribute_type('Z'), "FBX: Unknown or unsupported attribute type 90", "UnknownAttributeType(90)"},
      {FbxError::of(K::InvalidNullRecord), "FBX: Corrupted null record of binary FBX", "InvalidNullRecord"},
      {FbxError::of(K::InvalidString), "FBX: A string has invalid content (non UTF8-compliant)", "InvalidString"},
      {error_from_message("no \"x\""), "FBX: An error has occurred: no \"x\"", "Custom(\"no \\\"x\\\"\")"},
      {FbxError::unsupported_version(7000), "FBX: Version is not supported: 7000", "UnsupportedVersion(7000)"},
      {FbxError::of(K::InvalidPoolHandle), "FBX: Internal handle is invalid.", "InvalidPoolHandle"},
      {FbxError::of(K::UnexpectedType), "FBX: Internal invalid cast.", "UnexpectedType"},
      {FbxError::of(K::IndexOutOfBounds), "FBX: Index is out-of-bounds.", "IndexOutOfBounds"},
      {FbxError::of(K::UnableToFindBone), "FBX: Vertex references non existing bone.", "UnableToFindBone"},
      {FbxError::of(K::UnableToRemapModelToNode), "FBX: There is no corresponding scene node for a FBX model.",
       "UnableToRemapModelToNode"},
      {FbxError::of(K::InvalidMapping), "FBX: Unknown or unsupported mapping.", "InvalidMapping"},
      {FbxError::of(K::InvalidReference), "FBX: Unknown or unsupported reference.", "InvalidReference"},
      {FbxError::file_load({FileAccessError::Kind::Io, "No such file"}), "FBX: File load error Io(\"No such file\").",
       "FileLoadError(Io(\"No such file\"))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug_text(), c.debug);
  }
}

}  // namespace
}  // namespace tesmo

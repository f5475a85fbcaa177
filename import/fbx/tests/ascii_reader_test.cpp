// The text reader: lines, quotes, blanks, comments, names and values, braces, and the texts it
// refuses.
#include <gtest/gtest.h>

#include "import/fbx/document/document.hpp"
#include "import/fbx/testing/binary_writer.hpp"

namespace tesmo {
namespace {

using test::bytes_of;

// Feeds short texts to the document reader and compares the tree they give, or the error message,
// with an expected string. Text goes through read as bytes; shape_of then flattens the parsed tree
// with shape, or returns the message behind "error: ", so a table row needs only an input and one
// line of output. The later tests look at single values, at refused texts and at a tree too deep
// for a recursive walk.
Result<FbxDocument, FbxError> read(std::string_view text) { return FbxDocument::read(bytes_of(text)); }

// The tree as text: name[attribute|attribute]{children} for every record below the root.
std::string shape(const FbxDocument& d, Handle<FbxNode> h) {
  std::string out;
  for (Handle<FbxNode> c : d.node(h).children) {
    const FbxNode& n = d.node(c);
    out += n.name + "[";
    // The bar stands before every value but the first, so an empty value still shows: 1, nothing,
    // 2 gives "1||2". A record with no value and one with a single empty value both print "[]".
    for (size_t i = 0; i < n.attributes.size(); ++i) out += (i ? "|" : "") + n.attributes[i].as_string();
    out += "]";
    if (!n.children.empty()) out += "{" + shape(d, c) + "}";
  }
  return out;
}

std::string shape_of(std::string_view text) {
  auto doc = read(text);
  if (doc.is_err()) return "error: " + doc.error().message();
  return shape(*doc, doc->root);
}

TEST(FbxAsciiReader, Shapes) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // Some rows pin down results that look odd. In "a closing brace does not flush" the 1 is still
  // pending when the brace arrives: A closes with no value, and the 1 is joined to the next value
  // read, so B gets "12".
  const Case cases[] = {
      {"comments and blank lines", "; FBX 7.4.0 project file\n\n   \t\n  ; indented comment\n", ""},
      {"one value flushed by the line end", "Version: 232\n", "Version[232]"},
      {"no final line feed", "Version: 232", "Version[232]"},
      {"continuation lines", "a: 1,2,\n3,4\n", "a[1|2|3|4]"},
      {"continuation starting with a minus", "a: 1,\n-2\n", "a[1|-2]"},
      // Embedded content in base64, one quoted piece per line: no piece is a record's name.
      {"continuation starting with a quoted text", "Video: 1 {\nContent: ,\n\t\"iVBO\",\n\t\"Rw0+/w==\"\n}\nNext: 1\n",
       "Video[1]{Content[|iVBO|Rw0+/w==]}Next[1]"},
      {"two commas give an empty value", "Key: 1,,2\n", "Key[1||2]"},
      {"carriage returns leave no trace", "A: 1,2\r\nB: 3\r\n", "A[1|2]B[3]"},
      {"quotes keep blanks and go", "Name: \"a b\", \" c \"\n", "Name[a b| c ]"},
      {"a comma inside quotes still splits", "Pair: \"x,y\"\n", "Pair[x|y]"},
      {"a colon inside a value is a value byte", "Model: \"Model::Cube\", \"Mesh\" {\n}\n", "Model[Model::Cube|Mesh]"},
      {"property line", "P: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",-90,0,0\n",
       "P[Lcl Rotation|Lcl Rotation||A|-90|0|0]"},
      {"array holder", "Vertices: *6 {\n\ta: 1,2,3,\n4,5,6\n}\nNext: 1\n", "Vertices[*6]{a[1|2|3|4|5|6]}Next[1]"},
      {"closing brace returns to the enclosing record",
       "Outer: {\n Inner: 1 {\n  Deep: 2\n }\n Sibling: 3\n}\nTop: 4\n",
       "Outer[]{Inner[1]{Deep[2]}Sibling[3]}Top[4]"},
      {"a closing brace does not flush", "Outer: {\nA: 1}\nB: 2\n", "Outer[]{A[]}B[12]"},
      {"a name without a colon ends as a value", "X: 1 {\nabc\n}\n", "X[1|c]"},
      {"short data is text too", "V: 1", "V[1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(shape_of(c.text), c.expected) << c.name;
}

TEST(FbxAsciiReader, EveryValueIsAText) {
  auto doc = read("Numbers: 1, -2.5, 1e3, true\n");
  ASSERT_TRUE(doc.is_ok());
  const FbxNode& n = doc->node(doc->node(doc->root).children[0]);
  for (const FbxAttribute& a : n.attributes) EXPECT_EQ(a.kind(), FbxAttribute::Kind::String);
  // -2.5 has an exact binary form, so plain equality is enough. The attribute stays a text until a
  // typed value is asked for, and as_i32 refuses the exponent form.
  EXPECT_EQ(n.attributes[1].as_f32().value(), -2.5f);
  EXPECT_EQ(n.attributes[2].as_i32().error(), "Unable to convert string 1e3 to i32");
}

TEST(FbxAsciiReader, RefusedTexts) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::string no_record = "FBX: An error has occurred: a value or a brace comes before the first record's name";
  const std::string utf8 = "FBX: A string has invalid content (non UTF8-compliant)";
  // 0xFF can start no UTF-8 sequence, and 0xC0 0xAF is an overlong form of a slash, which UTF-8
  // forbids.
  const Case cases[] = {
      {"a value before any name", "1,2\n", no_record},
      {"a brace before any name", "{\nA: 1\n", no_record},
      {"a line without a colon first", "abc\n", no_record},
      {"more closing braces than opening", "A: {\n}\n}\nB: 1\n", "FBX: An error has occurred: a closing brace has no opening brace"},
      {"a name that is not UTF-8", "\xFF\xFE: 1\n", utf8},
      {"a value that is not UTF-8", "A: \"\xC0\xAF\"\n", utf8},
  };
  for (const Case& c : cases) {
    auto doc = read(c.text);
    ASSERT_TRUE(doc.is_err()) << c.name;
    EXPECT_EQ(doc.error().message(), c.expected) << c.name;
  }
}

TEST(FbxAsciiReader, DeepNestingIsSearchedWithoutRecursion) {
  std::string text;
  constexpr int DEPTH = 200000;
  // No brace is ever closed, and the text must still read as a valid document. shape is not usable
  // here, as it calls itself once per level.
  for (int i = 0; i < DEPTH; ++i) text += "N: {\n";
  text += "Deepest: 1\n";
  auto doc = read(text);
  ASSERT_TRUE(doc.is_ok());
  auto found = FbxNode::find_child_by_name(*doc, doc->root, "Deepest");
  ASSERT_TRUE(found.is_ok());
  EXPECT_EQ((*found)->attributes[0].as_string(), "1");
  EXPECT_EQ(FbxNode::find_child_by_name(*doc, doc->root, "Missing").error(), "FBX DOM: Unable to find Missing node");
}

}  // namespace
}  // namespace tesmo

#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace tesmo {
namespace {

TEST(Utf8, IllFormedSequencesAreFoundAndEachBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string repaired;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\x80\x80", r + r},                      // stray continuation bytes, one each
      {"\xC0\xAF", r + r},                      // overlong lead is never valid
      {"\xE0\x80\x80", r + r + r},              // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},              // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},      // above U+10FFFF
      {"\xE2\x82" "x", r + "x"},                // cut sequence: one for the valid prefix
      {"\xF0\x9F\x98", r},                      // cut at the end of input
      {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},  // the breaking byte starts anew
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"0123456789abcdef\xFF", "0123456789abcdef" + r},  // past the eight-byte ASCII skip
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(decode_utf8_lossy(std::string_view(c.in)), c.repaired);
    EXPECT_EQ(is_valid_utf8(c.in), c.repaired == c.in);
    EXPECT_TRUE(is_valid_utf8(c.repaired));
  }
  EXPECT_EQ(find_invalid_utf8("ab\xC3\xA9\xFF"), 4u);
}

TEST(Utf8, DecodeAndAppendRoundTrip) {
  for (char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
    std::string text;
    append_utf8(text, c);
    size_t pos = 0;
    EXPECT_EQ(decode_utf8(text, pos), static_cast<int32_t>(c));
    EXPECT_EQ(pos, text.size());
  }
  size_t pos = 1;
  EXPECT_EQ(decode_utf8("a\xE2\x82", pos), -1);
  EXPECT_EQ(pos, 1u);
}

}  // namespace
}  // namespace tesmo

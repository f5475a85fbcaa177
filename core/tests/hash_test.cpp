#include "core/hash.hpp"

#include <gtest/gtest.h>

namespace tesmo {
namespace {

TEST(FxHash, KnownValuesOverEveryTailLength) {
  struct Case {
    std::string_view text;
    uint64_t hash;
  } cases[] = {
      {"", 0x2b44f56ffae88a6bULL},  // the end marker alone: 0xFF times the seed
      {"a", 0xaa44c3c5b8e22affULL},
      {"abc", 0xd4c9208d4fc8c00fULL},
      {"abcd", 0x65fab557a3117e21ULL},
      {"12345678", 0x87562f1434440a6aULL},
      {"123456789abc", 0xf0156e95fa01785aULL},
      {"hello world!!", 0xfcb760db8ac45f4aULL},
      {"tesmo_core::color::Color", 0x6a936bad22b28edaULL},
  };
  for (const auto& c : cases) EXPECT_EQ(fx_hash_text(c.text), c.hash) << c.text;
  EXPECT_EQ(fx_hash_text(""), fx_mix(0, 0xFF));
  // Bytes above 0x7F are mixed as unsigned.
  EXPECT_EQ(fx_hash_text("\xC3"), fx_mix(fx_mix(0, 0xC3), 0xFF));
  EXPECT_NE(fx_hash_text("abc"), fx_hash_text("ABC"));
}

}  // namespace
}  // namespace tesmo

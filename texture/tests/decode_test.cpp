#include "texture/decode.hpp"

#include <gtest/gtest.h>

namespace tesmo {
TEST(Decode, Smoke) { EXPECT_TRUE(load_texture_from_memory({}, {}).is_err()); }
}

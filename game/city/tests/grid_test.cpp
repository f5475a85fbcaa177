// The grid's streams: fixed values for one seed, independence of salts and cells, and the
// districts of the rows.
#include <gtest/gtest.h>

#include <set>

#include "game/city/grid.hpp"

namespace ravonta {
namespace {

// Pins the numbers that a seed, a column, a row and a salt produce, so that a change to the hash
// or the generator shows up at once. Fixed values come first, then the influence of the key on the
// stream, the ranges of the draws and the row limits of the districts. The tests build their own
// generators from a key or a state, so none depends on draws made in another.
TEST(CityGrid, KnownValuesOfOneCell) {
  EXPECT_EQ((cell_hash(1987, 0, 0, SALT_SIGNAL) | 1) % 1000, 637u);
  // This agrees with the value above: 637 thousandths of 24 are 15.288.
  EXPECT_FLOAT_EQ(signal_phase(1987, 0, 0), 15.288f);
  CellRng main(1987, 0, 0, SALT_MAIN);
  EXPECT_FLOAT_EQ(main.next_float(), 0.21213013f);
  EXPECT_FLOAT_EQ(main.next_float(), 0.86006999f);
  EXPECT_FLOAT_EQ(main.next_float(), 0.19172525f);
  EXPECT_EQ((cell_hash(1987, 0, 0, SALT_ALLEY_FENCE) | 1) % 10, 1u);
}

TEST(CityGrid, StreamsAreAPureFunctionOfTheirKey) {
  auto draws = [](uint64_t seed, int64_t c, int64_t r, uint64_t salt) {
    CellRng rng(seed, c, r, salt);
    std::vector<uint64_t> v;
    for (int i = 0; i < 8; ++i) v.push_back(rng.next());
    return v;
  };
  EXPECT_EQ(draws(7, -1, 12, SALT_MAIN), draws(7, -1, 12, SALT_MAIN));
  // Every changed part of the key gives another stream.
  const std::vector<uint64_t> base = draws(7, -1, 12, SALT_MAIN);
  // The last key swaps column and row, which a hash that merely added the two could not tell
  // apart.
  for (const auto& other : {draws(8, -1, 12, SALT_MAIN), draws(7, 0, 12, SALT_MAIN), draws(7, -1, 13, SALT_MAIN),
                            draws(7, -1, 12, SALT_ALLEY_FENCE), draws(7, 12, -1, SALT_MAIN)}) {
    for (size_t i = 0; i < base.size(); ++i) EXPECT_NE(base[i], other[i]);
  }
}

TEST(CityGrid, SignedKeysEnterAsTwosComplement) {
  EXPECT_EQ(cell_hash(5, -1, 3, 1), cell_hash(5, static_cast<int64_t>(0xffffffffffffffffull), 3, 1));
  EXPECT_NE(cell_hash(5, -1, 3, 1), cell_hash(5, 1, 3, 1));
}

TEST(CityGrid, DrawRanges) {
  CellRng top = CellRng::from_state(0);  // zero would stay zero; it becomes one
  EXPECT_NE(top.next(), 0u);
  CellRng rng(1, 2, 3, SALT_MAIN);
  std::set<uint64_t> bits;
  for (int i = 0; i < 20000; ++i) {
    const float f = rng.next_float();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
    // An empty range yields index 0, so a caller must check for an empty list before using the
    // index.
    ASSERT_EQ(rng.next_index(0), 0u);
    ASSERT_LT(rng.next_index(7), 7u);
    // The argument works as a mask of three bits: 20000 draws should reach all eight values from 0
    // to 7.
    bits.insert(rng.next_bits(7));
  }
  EXPECT_EQ(bits.size(), 8u);
  // The largest float: every one of the 24 kept bits set.
  EXPECT_LT(static_cast<float>((~0ull) >> 40) * 5.960464477539063e-08f, 1.0f);
  for (int64_t row = 0; row < 300; ++row) {
    const float p = signal_phase(99, 1, row);
    EXPECT_GE(p, 0.0f);
    EXPECT_LT(p, 24.0f);
  }
}

TEST(CityGrid, Districts) {
  struct Case {
    int64_t row;
    District district;
  };
  // Rows stand in pairs around each border, such as 14 and 15, so a limit moved by one row fails
  // here.
  for (const Case& c : {Case{0, District::Downtown}, Case{14, District::Downtown}, Case{15, District::Midtown},
                        Case{32, District::Midtown}, Case{33, District::Uptown}, Case{50, District::Uptown},
                        Case{51, District::River}, Case{53, District::River}, Case{54, District::Suburbs},
                        Case{9000, District::Suburbs}}) {
    EXPECT_EQ(district_of_row(c.row), c.district) << c.row;
  }
  EXPECT_EQ(district_name(District::River), "THE RIVER");
  EXPECT_EQ(district_name(District::Suburbs), "THE SUBURBS");
}

}  // namespace
}  // namespace ravonta

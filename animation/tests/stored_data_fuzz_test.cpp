// Damaged stored machines and animation players, read and run: whatever the bytes, the program
// goes on. Each run mutates the seeds with a fixed generator, so a failure repeats; set
// TESMO_FUZZ_RUNS for a longer search and TESMO_FUZZ_SEED for another one (the sanitizer build is
// where it pays).
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "animation/nodes/animation_player.hpp"
#include "animation/nodes/blending_state_machine.hpp"
#include "animation/testing/fixtures.hpp"

namespace tesmo {
namespace {

using Bytes = std::vector<uint8_t>;

size_t runs() {
  if (const char* text = std::getenv("TESMO_FUZZ_RUNS")) return std::strtoull(text, nullptr, 10);
  return 4000;
}

uint32_t seed() {
  if (const char* text = std::getenv("TESMO_FUZZ_SEED")) return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
  return 20250117;
}

// Numbers a stored value turns into: ids just past their tables, counts and indices at their
// limits, and the special floats.
const char* const INTERESTING[] = {"0",   "1",          "2",    "3",   "4",          "5",     "6",
                                   "9",   "46",         "255",  "256", "65535",      "-1",    "4294967295",
                                   "NaN", "-0",         "1e38", "inf", "0.5",        "-3.25", "2147483648"};

// Replaces one run of digits (a stored number) in the text form.
void mutate_number(std::string& text, std::mt19937& rng) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if (std::isdigit(static_cast<unsigned char>(text[i])) && (i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1]))))
      starts.push_back(i);
  if (starts.empty()) return;
  const size_t at = starts[rng() % starts.size()];
  size_t end = at;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
  text.replace(at, end - at, INTERESTING[rng() % std::size(INTERESTING)]);
}

// Drops, doubles or swaps whole lines: regions and fields go missing, repeat or move.
void mutate_lines(std::string& text, std::mt19937& rng) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 3) return;
  const size_t a = 1 + rng() % (lines.size() - 1), b = 1 + rng() % (lines.size() - 1);
  switch (rng() % 3) {
    case 0: lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(a)); break;
    case 1: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(a), lines[b]); break;
    default: std::swap(lines[a], lines[b]); break;
  }
  text.clear();
  for (const std::string& line : lines) text += line + "\n";
}

void mutate_bytes(Bytes& bytes, std::mt19937& rng) {
  if (bytes.empty()) return;
  const size_t at = rng() % bytes.size();
  switch (rng() % 5) {
    case 0: bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
    case 1: bytes[at] = static_cast<uint8_t>(rng()); break;
    case 2: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 1 + rng() % 16))); break;
    case 3: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng() % 8), static_cast<uint8_t>(rng())); break;
    default: {
      // A four-byte little-endian number: counts, ids and indices of the binary form.
      const uint32_t value = rng() % 2 ? static_cast<uint32_t>(rng() % 64) : 0xffffffffu - static_cast<uint32_t>(rng() % 4);
      for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
      break;
    }
  }
}

bool is_text(const Bytes& bytes) { return bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "TTAX"); }

TEST(StoredDataFuzz, TheSeedsReadBackWhole) {
  const std::vector<Bytes> seeds = testing::stored_data_seeds();
  ASSERT_EQ(seeds.size(), 4u);
  for (size_t i = 0; i < seeds.size(); ++i) {
    const Bytes& seed = seeds[i];
    auto reader = load_from_bytes(seed);
    ASSERT_TRUE(reader.is_ok());
    reader.value().blackboard_insert(testing::reading_manager());
    AnimationBlendingStateMachine machine;
    AnimationPlayer player;
    ASSERT_TRUE(machine.visit("Machine", reader.value()).is_ok());
    ASSERT_TRUE(player.visit("Player", reader.value()).is_ok());
    const bool full = i < 2;
    EXPECT_EQ(machine.machine->layers.size(), full ? 2u : 0u);
    EXPECT_EQ(player.animations->pool.alive_count(), full ? 2u : 0u);
    testing::fuzz_stored_animation_data(seed);
  }
}

TEST(StoredDataFuzz, DamagedMachinesAndPlayersNeverStopTheProgram) {
  const std::vector<Bytes> seeds = testing::stored_data_seeds();
  std::mt19937 rng(seed());
  const size_t n = runs();
  for (size_t run = 0; run < n; ++run) {
    Bytes bytes = seeds[run % seeds.size()];
    const int mutations = 1 + static_cast<int>(rng() % 4);
    for (int m = 0; m < mutations; ++m) {
      if (is_text(bytes) && rng() % 4 != 0) {
        std::string text(bytes.begin(), bytes.end());
        if (rng() % 3 == 0) {
          mutate_lines(text, rng);
        } else {
          mutate_number(text, rng);
        }
        bytes.assign(text.begin(), text.end());
      } else {
        mutate_bytes(bytes, rng);
      }
    }
    testing::fuzz_stored_animation_data(bytes);
  }
  SUCCEED() << n << " damaged inputs read and run";
}

}  // namespace
}  // namespace tesmo

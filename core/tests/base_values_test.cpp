/*
 * Checks the text forms of identifiers, base64 and floating-point numbers against literal strings,
 * and the random identifiers against each other. For floats a wider sweep follows the literals:
 * expect_written_as_laid_out gathers boundary and pseudo-random values, laid_out builds the
 * expected text for each, and the writer's output must match it. That expectation takes its digits
 * from shortest_decimal, so the sweep tests layout, while the literal cases pin the digits
 * themselves. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base64.hpp"
#include "core/float_text.hpp"
#include "core/uuid.hpp"

namespace tesmo {
namespace {

TEST(Uuid, TextFormAndParseForms) {
  auto u = Uuid::parse("4b7d6e2a-93c1-4f0e-8a5d-2c6b9e1f7a30");
  ASSERT_TRUE(u.is_ok());
  EXPECT_EQ(u->to_string(), "4b7d6e2a-93c1-4f0e-8a5d-2c6b9e1f7a30");
  EXPECT_EQ(u->bytes[0], 0x4b);
  // No hyphens, upper case, braces and the URN prefix are accepted on input; the lower-case
  // hyphenated form above is what to_string gives back.
  for (const char* form : {"4b7d6e2a93c14f0e8a5d2c6b9e1f7a30", "4B7D6E2A-93C1-4F0E-8A5D-2C6B9E1F7A30",
                           "{4b7d6e2a-93c1-4f0e-8a5d-2c6b9e1f7a30}",
                           "urn:uuid:4b7d6e2a-93c1-4f0e-8a5d-2c6b9e1f7a30"}) {
    auto p = Uuid::parse(form);
    ASSERT_TRUE(p.is_ok()) << form;
    EXPECT_EQ(*p, *u) << form;
  }
  // One defect per text, so the reported kind is unambiguous: a digit short, a non-hex digit, a
  // wrong separator where a hyphen belongs, and an opening bracket that is not a brace.
  struct Bad { const char* text; UuidError::Kind kind; };
  for (auto [text, kind] : {Bad{"4b7d6e2a-93c1-4f0e-8a5d-2c6b9e1f7a3", UuidError::Kind::Length},
                            Bad{"4b7d6e2a-93c1-4f0e-8a5d-2c6b9e1f7a3g", UuidError::Kind::Character},
                            Bad{"4b7d6e2a+93c1-4f0e-8a5d-2c6b9e1f7a30", UuidError::Kind::GroupLayout},
                            Bad{"[4b7d6e2a-93c1-4f0e-8a5d-2c6b9e1f7a30}", UuidError::Kind::Character}}) {
    auto p = Uuid::parse(text);
    ASSERT_TRUE(p.is_err()) << text;
    EXPECT_EQ(p.error().kind, kind) << text;
  }
}

TEST(Uuid, RandomVersion4) {
  Uuid a = Uuid::new_v4(), b = Uuid::new_v4();
  EXPECT_NE(a, b);
  // The version is the high half of byte 6 and the variant the top two bits of byte 8 (binary 10,
  // so 2). In the text the version digit follows 8 + 1 + 4 + 1 characters, hence index 14.
  EXPECT_EQ(a.bytes[6] >> 4, 4);
  EXPECT_EQ(a.bytes[8] >> 6, 2);
  EXPECT_EQ(a.to_string()[14], '4');
}

// Identifiers come from a block of random bytes per thread: none repeats across refills of the
// block or between threads, and a forked child does not hand out the bytes its parent will.
TEST(Uuid, RandomNeverRepeatsAcrossBlocksThreadsAndForks) {
  std::set<Uuid> seen;
  std::vector<Uuid> other(2000);
  // The worker fills only its own vector, and the set is touched by this thread alone, so no lock
  // is needed; the vector is read after the join.
  std::thread worker([&] {
    for (Uuid& u : other) u = Uuid::new_v4();
  });
  for (int i = 0; i < 2000; ++i) EXPECT_TRUE(seen.insert(Uuid::new_v4()).second);
  worker.join();
  for (const Uuid& u : other) EXPECT_TRUE(seen.insert(u).second);

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  (void)Uuid::new_v4();  // the block is now part used
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child sends its identifier as 16 raw bytes through the pipe and leaves by _exit, so it
    // neither runs the remaining tests nor the parent's exit handlers.
    const Uuid mine = Uuid::new_v4();
    const bool written = ::write(pipe_ends[1], mine.bytes.data(), mine.bytes.size()) == 16;
    ::_exit(written ? 0 : 1);
  }
  // Drawn after the fork, so parent and child both continue from the same partly used block;
  // without a fork check the two would be equal.
  const Uuid parents = Uuid::new_v4();
  Uuid childs;
  ASSERT_EQ(::read(pipe_ends[0], childs.bytes.data(), childs.bytes.size()), 16);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  EXPECT_NE(parents, childs);
  EXPECT_FALSE(seen.contains(childs));
}

TEST(Base64, EncodeDecodeStrict) {
  std::vector<uint8_t> bytes = {'f', 'o', 'o', 'b', 'a', 'r'};
  // Entry n is the encoding of the first n bytes, which covers each padding length: n = 4 gives
  // "Zm9vYg==", n = 5 one '=', n = 6 none.
  const char* expected[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
  for (size_t n = 0; n <= bytes.size(); ++n) {
    std::span<const uint8_t> part(bytes.data(), n);
    EXPECT_EQ(base64_encode(part), expected[n]);
    auto back = base64_decode(expected[n]);
    ASSERT_TRUE(back.is_ok());
    EXPECT_EQ(*back, std::vector<uint8_t>(part.begin(), part.end()));
  }
  // Some of these fail only on leftover bits: 'h' is 33 (100001), and with one byte encoded its
  // low four bits must be zero, as in 'g' (32). Likewise '9' is 61 where "Zm8=" has '8', 60.
  for (const char* bad : {"Zg=", "Zg", "Zh==", "Zm9=", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zg=", "Zm 9"})
    EXPECT_TRUE(base64_decode(bad).is_err()) << bad;
}

TEST(FloatText, ShortestPositional) {
  struct Case { double value; bool single; const char* bare; const char* point; };
  const Case cases[] = {
      {1, false, "1", "1.0"},
      {-3, false, "-3", "-3.0"},
      {1e20, false, "100000000000000000000", "100000000000000000000.0"},
      {0.000001, false, "0.000001", "0.000001"},
      {-0.0, false, "-0", "-0.0"},
      {0.1, true, "0.1", "0.1"},
      {0.1, false, "0.1", "0.1"},
      {123.456, false, "123.456", "123.456"},
      {3.4028234663852886e38, true, "340282350000000000000000000000000000000",
       "340282350000000000000000000000000000000.0"},
  };
  for (const auto& c : cases) {
    // With single set the value is narrowed first, so the digits are the shortest that identify
    // the float, not the double.
    std::string bare = c.single ? positional_text(static_cast<float>(c.value))
                                : positional_text(c.value);
    std::string point = c.single ? positional_text(static_cast<float>(c.value), WholeForm::WithPoint)
                                 : positional_text(c.value, WholeForm::WithPoint);
    EXPECT_EQ(bare, c.bare);
    EXPECT_EQ(point, c.point);
  }
  EXPECT_EQ(positional_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(positional_text(-std::numeric_limits<float>::infinity()), "-inf");
  EXPECT_EQ(positional_text(5e-324), "0." + std::string(323, '0') + "5");
}

// The written text against the shortest digits laid out by hand, where the writer switches
// between its forms: whole numbers around the last exact one (2^24, 2^53) whose exact digits
// differ from their shortest ones, powers of ten that take an exponent, and a spread of bits.
template <class T>
std::string laid_out(T value, WholeForm whole) {
  // The value reads as 0.digits times ten to the power point. So 123.456 has point 3 and splits
  // after three digits, 0.001 has digits "1" and point -2 and gets two zeros after "0.", and 1e20
  // has point 21 and gets 20 zeros appended. Only whole numbers depend on the whole argument.
  ShortestDecimal d = shortest_decimal(value);
  const int n = static_cast<int>(d.digits.size());
  std::string out = d.negative ? "-" : "";
  if (d.point <= 0) return out + "0." + std::string(-d.point, '0') + d.digits;
  if (d.point >= n)
    return out + d.digits + std::string(d.point - n, '0') + (whole == WholeForm::WithPoint ? ".0" : "");
  return out + d.digits.substr(0, d.point) + "." + d.digits.substr(d.point);
}

// Bits must be an unsigned type as wide as T: its bytes are copied into a T below, and its
// arithmetic has to wrap.
template <class T, class Bits>
void expect_written_as_laid_out() {
  std::vector<T> values = {T(0), -T(0), T(123456792), T(16777216), T(16777218), T(9007199254740992.0),
                           std::numeric_limits<T>::max(), std::numeric_limits<T>::denorm_min()};
  // Starts one decade below the smallest normal power of ten, so a subnormal is included. The
  // neighbour towards zero usually needs far more digits than the power itself.
  for (int e = std::numeric_limits<T>::min_exponent10 - 1; e <= std::numeric_limits<T>::max_exponent10; ++e) {
    T p = static_cast<T>(std::pow(10.0L, e));
    values.insert(values.end(), {p, std::nextafter(p, T(0)), -p});
  }
  // Runs past 2^24 for float and 2^53 for double, where neighbouring values start to lie more than
  // 1 apart.
  for (int e = 20; e <= std::numeric_limits<T>::digits + 3; ++e) {
    T p = std::ldexp(T(1), e);
    values.insert(values.end(), {p, std::nextafter(p, T(0)), std::nextafter(p, 2 * p), p * 3});
  }
  // A fixed seed makes each run test the same values, so a failure can be repeated. Infinities and
  // NaNs are dropped because laid_out handles digits only.
  Bits bits = 0x12345;
  for (int i = 0; i < 20000; ++i) {
    bits = bits * Bits(6364136223846793005ULL) + Bits(1442695040888963407ULL);
    T v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  char text[MAX_POSITIONAL_TEXT];
  for (T v : values)
    for (WholeForm whole : {WholeForm::Bare, WholeForm::WithPoint}) {
      std::string written(text, write_positional_text(text, v, whole));
      // The string is built from the returned length, not from a terminator. A failure leaves only
      // this helper, so the double sweep still runs after a failed float one.
      ASSERT_EQ(written, laid_out(v, whole)) << std::hexfloat << v;
      ASSERT_EQ(written, positional_text(v, whole));
    }
}

TEST(FloatText, WrittenTextIsShortestDigitsLaidOut) {
  expect_written_as_laid_out<float, uint32_t>();
  expect_written_as_laid_out<double, uint64_t>();
  char text[MAX_POSITIONAL_TEXT];
  // 123456792 is exactly representable as a float, but eight digits already identify it, so the
  // last place is written as 0.
  EXPECT_EQ(std::string(text, write_positional_text(text, 123456792.0f)), "123456790");
  EXPECT_EQ(std::string(text, write_positional_text(text, 1e-5)), "0.00001");
}

TEST(FloatText, ParseRule) {
  EXPECT_EQ(parse_double_text("1.5"), 1.5);
  EXPECT_EQ(parse_double_text("+.5"), 0.5);
  EXPECT_EQ(parse_double_text("5."), 5.0);
  EXPECT_EQ(parse_double_text("-2e3"), -2000.0);
  EXPECT_EQ(parse_float_text("0.1"), 0.1f);
  EXPECT_EQ(parse_double_text("InFiNiTy"), std::numeric_limits<double>::infinity());
  // NaN compares unequal to itself, so it needs isnan instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(*parse_double_text("NaN")));
  // A magnitude too large for the type parses as infinity and is not an error.
  EXPECT_EQ(parse_double_text("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_double_text("4.9406564584124654e-324"), 5e-324);
  EXPECT_EQ(parse_float_text("1e-45"), 1e-45f);
  // Refused are texts without digits, an unfinished exponent, hex, a NaN payload, surrounding
  // spaces, a doubled sign and a type suffix; the whole text must be the number.
  for (const char* bad : {"", ".", "e5", "1e", "1.2.3", "0x10", "nan(1)", " 1", "1 ", "--1", "1f"})
    EXPECT_FALSE(parse_double_text(bad).has_value()) << bad;
  // Shortest text reads back to the same bits.
  for (double v : {0.1, 1.0 / 3, 1e-300, 123456789.125, -7.25e15}) {
    auto back = parse_double_text(positional_text(v));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, v);
  }
}

}  // namespace
}  // namespace tesmo

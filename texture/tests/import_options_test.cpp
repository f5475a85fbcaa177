/*
 * Pins the text form of the texture import options: what is written for a record, what the parser
 * accepts or refuses, and where the options file lies. DEFAULT_TEXT is the shared reference, used
 * for the in-memory text, for parsing and for the file on disk. The tests of failures also read
 * the log through LogCapture, since reading from or writing to a file reports its problems there
 * and not in the return value.
 */
#include "texture/import_options_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/channel.hpp"
#include "core/log.hpp"
#include "fixtures.hpp"

namespace tesmo {
namespace {

// The exact bytes, with CRLF line ends and a comma after the last field. A change to a field, its
// order or its default must be made here too, along with the size checked below.
const std::string DEFAULT_TEXT =
    "(\r\n"
    "    minification_filter: LinearMipMapLinear,\r\n"
    "    magnification_filter: Linear,\r\n"
    "    s_wrap_mode: Repeat,\r\n"
    "    t_wrap_mode: Repeat,\r\n"
    "    r_wrap_mode: Repeat,\r\n"
    "    anisotropy: 16.0,\r\n"
    "    compression: NoCompression,\r\n"
    "    mip_filter: Bilinear,\r\n"
    "    flip_green_channel: false,\r\n"
    "    base_level: 0,\r\n"
    "    max_level: 1000,\r\n"
    "    min_lod: -1000.0,\r\n"
    "    max_lod: 1000.0,\r\n"
    "    lod_bias: 0.0,\r\n"
    ")";

// The log lines written while the object lives.
class LogCapture {
 public:
  // The log gets the sending end of a channel and this object keeps the receiving end, so messages
  // wait in the channel until lines() collects them.
  LogCapture() {
    auto [sender, receiver] = make_channel<LogMessage>();
    receiver_.emplace(std::move(receiver));
    Log::add_listener(std::move(sender));
  }
  // Takes the messages out of the channel, so a second call returns just those that came in
  // between. It stops at the first failed try_recv, which includes an empty channel.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    while (true) {
      auto message = receiver_->try_recv();
      if (message.is_err()) break;
      out.push_back(message->content);
    }
    return out;
  }

 private:
  std::optional<Receiver<LogMessage>> receiver_;
};

TEST(ImportOptions, DefaultRecordTextIsExact) {
  ASSERT_EQ(DEFAULT_TEXT.size(), 385u);
  EXPECT_EQ(texture_import_options_text(TextureImportOptions{}).value(), DEFAULT_TEXT);
  EXPECT_EQ(parse_texture_import_options(DEFAULT_TEXT).value(), TextureImportOptions{});
}

TEST(ImportOptions, ValuesWrittenAndReadBack) {
  TextureImportOptions options;
  options.lod_bias = 0.5f;
  options.anisotropy = 2.0f;
  // Large floats are written without an exponent and with the shortest digits that read back to
  // the same value; the float nearest 1e20 is really 100000002004087734272.
  options.max_lod = 1e20f;
  options.min_lod = -INFINITY;
  options.compression = CompressionOptions::Quality;
  options.mip_filter = MipFilter::Lanczos;
  options.flip_green_channel = true;
  // This value would not survive a detour through double, which rounds it up to 2 to the power of
  // 64.
  options.base_level = UINT64_MAX;
  options.t_wrap_mode = TextureWrapMode::MirrorClampToEdge;
  const std::string text = texture_import_options_text(options).value();
  EXPECT_NE(text.find("    lod_bias: 0.5,\r\n"), std::string::npos);
  EXPECT_NE(text.find("    anisotropy: 2.0,\r\n"), std::string::npos);
  EXPECT_NE(text.find("    max_lod: 100000000000000000000.0,\r\n"), std::string::npos);
  EXPECT_NE(text.find("    min_lod: -inf,\r\n"), std::string::npos);
  EXPECT_EQ(parse_texture_import_options(text).value(), options);
}

TEST(ImportOptions, AcceptedTexts) {
  TextureImportOptions absent;
  // A record in the text that leaves out anisotropy gets 0, not the 16 of a default record, so
  // "()" does not parse to TextureImportOptions{}. The other absent fields keep their defaults.
  absent.anisotropy = 0.0f;
  TextureImportOptions four = absent;
  four.anisotropy = 4.0f;
  TextureImportOptions mixed = absent;
  mixed.compression = CompressionOptions::Speed;
  mixed.minification_filter = TextureMinificationFilter::Linear;
  mixed.lod_bias = -1.5e-3f;
  struct Case {
    const char* text;
    TextureImportOptions expected;
  } cases[] = {
      {"()", absent},
      {"TextureImportOptions(anisotropy: 4)", four},
      {" // comment\n( anisotropy: 4.0 ) /* trailing */ \n", four},
      {"(compression: Speed, unknown: [1, (a: 2), \"x\"], minification_filter: Linear, lod_bias: -1.5e-3,)",
       mixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = parse_texture_import_options(c.text);
    ASSERT_TRUE(result.is_ok()) << result.error().to_string();
    EXPECT_EQ(*result, c.expected);
  }
}

TEST(ImportOptions, RejectedTexts) {
  const char* texts[] = {
      "",
      "   \n",
      "Other(anisotropy: 4)",
      "(compression: Fast)",
      "(compression: speed)",
      "(anisotropy: 1, anisotropy: 2)",
      "(base_level: -1)",
      "(max_level: 1.5)",
      "(max_level: 18446744073709551616)",
      "(flip_green_channel: 1)",
      "() x",
      "(anisotropy: 4",
  };
  // Some of these are near misses of accepted texts: names are case-sensitive, a field may appear
  // once, and 18446744073709551616 is one more than 64 bits can hold.
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(parse_texture_import_options(text).is_err());
  }
}

TEST(ImportOptions, MalformedFileIsOneWarning) {
  LogCapture log;
  const std::string text = "(compression: Fast)";
  const auto options = texture_import_options_from_file(
      "wall.png.options", {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  EXPECT_FALSE(options);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 is a prefix test. The wording after the start of the reason is left
  // open.
  EXPECT_EQ(lines[0].rfind("Malformed options file wall.png.options, fallback to defaults! Reason: 1:", 0), 0u)
      << lines[0];
}

TEST(ImportOptions, OptionsPath) {
  // The suffix is added to the whole name, so wall.png and wall.jpg in one folder have separate
  // options files.
  EXPECT_EQ(texture_import_options_path("data/wall.png"), "data/wall.png.options");
  EXPECT_EQ(texture_import_options_path("wall"), "wall.options");
  EXPECT_EQ(texture_import_options_path(".hidden"), ".hidden.options");
}

TEST(ImportOptions, WritingReplacesTheFileOrReportsWhy) {
  test::ScratchDir scratch;
  const std::string path = scratch.file("wall.png.options");
  ASSERT_TRUE(write_texture_import_options(TextureImportOptions{}, path));
  const auto bytes = test::read_file(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), DEFAULT_TEXT);

  // The capture starts after the successful write, so the single line expected below belongs to
  // the failed one. Its folder does not exist, and the writer does not create it.
  LogCapture log;
  EXPECT_FALSE(write_texture_import_options(TextureImportOptions{}, scratch.file("missing/x.options")));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Operation failed! Reason: No such file or directory\n");
}

}  // namespace
}  // namespace tesmo

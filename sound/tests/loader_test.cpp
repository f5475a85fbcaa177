// The resource loaders of sound files and HRIR spheres, and the import-options file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/task/task.hpp"
#include "resource/testing/fakes.hpp"
#include "sound/testing/fixtures.hpp"

namespace tesmo {
namespace {

// The unnamed stream is destroyed at the end of the statement, so the file is flushed and closed
// before the caller loads it. Binary mode keeps the bytes exactly as given on every platform.
void write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
// Empty text still creates a file of zero length, which the case of the empty options file relies
// on.
void write(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Blocks until the loader's task has finished, so a test can look at the result straight away.
LoadResult load(ResourceLoader& loader, const std::string& path) {
  return block_on(loader.load(path, std::make_shared<FsResourceIo>()));
}

TEST(SoundBufferImportOptions, TextFormIsExactlyTwentyFourBytes) {
  // Counted with its line ends: 3 bytes for the opening line, 18 for the indented field, 2 for its
  // line end and 1 for the closing bracket make 24. The form with true is one byte shorter.
  const std::string text = sound_buffer_import_options_text({});
  EXPECT_EQ(text, "(\r\n    stream: false,\r\n)");
  EXPECT_EQ(text.size(), 24u);
  EXPECT_EQ(sound_buffer_import_options_text({.stream = true}), "(\r\n    stream: true,\r\n)");
}

TEST(SoundBufferImportOptions, ReadsWithOrWithoutItsRecordName) {
  EXPECT_TRUE(parse_sound_buffer_import_options("(stream: true)")->stream);
  EXPECT_TRUE(parse_sound_buffer_import_options("SoundBufferImportOptions(stream: true)")->stream);
  // The name may be left out, but a wrong one is an error, and so is empty text: the parser does
  // not fall back to the defaults by itself.
  EXPECT_TRUE(parse_sound_buffer_import_options("Other(stream: true)").is_err());
  EXPECT_TRUE(parse_sound_buffer_import_options("").is_err());
}

TEST(SoundBufferImportOptions, SaveReplacesTheFileWholeAndReportsFailure) {
  test::ScratchFolder folder;
  ASSERT_TRUE(save_sound_buffer_import_options({.stream = true}, "a.ogg.options"));
  ASSERT_TRUE(save_sound_buffer_import_options({}, "a.ogg.options"));
  // The first save wrote 23 bytes and the second 24, so appending would show up here as 47.
  EXPECT_EQ(test::read_file("a.ogg.options").size(), 24u);
  // One entry in the folder means that the save left no helper file beside the result.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
  test::LogCapture log;
  EXPECT_FALSE(save_sound_buffer_import_options({}, "missing/folder/a.options"));
  EXPECT_TRUE(log.has("[ERROR]: Operation failed! Reason: "));
}

TEST(SoundBufferLoader, ExtensionsAndOptionsChooseTheBufferKind) {
  SoundBufferLoader loader;
  EXPECT_EQ(loader.extensions(), (std::vector<std::string_view>{"wav", "ogg"}));
  EXPECT_TRUE(loader.supports_extension("WAV"));
  EXPECT_FALSE(loader.supports_extension("flac"));
  EXPECT_EQ(loader.data_type_uuid().to_string(), "f6a077b7-c8ff-4473-a95b-0289441ea9d8");

  test::ScratchFolder folder;
  // At 44,100 Hz, 50,000 frames last longer than one second, so a streaming buffer cannot hold
  // them all in its first block.
  const auto wav = test::wav_file(test::sine(50000, 1, 440, 44100), 1, 44100, test::WavSample::S16);
  write("plain.wav", wav);
  write("stream.wav", wav);
  write("stream.wav.options", "(stream: true)");
  write("empty.wav", wav);
  // An options file that cannot be parsed must not fail the load: the loader warns and makes a
  // whole buffer, as with the defaults.
  write("empty.wav.options", "");
  test::LogCapture log;
  auto plain = load(loader, "plain.wav");
  ASSERT_TRUE(plain.is_ok());
  auto* generic = dynamic_cast<SoundBuffer*>(plain->get());
  ASSERT_TRUE(generic && generic->generic());
  EXPECT_EQ(generic->samples().size(), 50000u);
  auto stream = load(loader, "stream.wav");
  ASSERT_TRUE(stream.is_ok());
  auto* streaming = dynamic_cast<SoundBuffer*>(stream->get());
  ASSERT_TRUE(streaming && streaming->streaming());
  // Just the first one-second block is held in memory, while the duration still reports all 50,000
  // frames.
  EXPECT_EQ(streaming->samples().size(), 44100u);
  EXPECT_EQ(streaming->channel_duration_in_samples(), 50000u);
  auto empty = load(loader, "empty.wav");
  ASSERT_TRUE(empty.is_ok());
  EXPECT_TRUE(dynamic_cast<SoundBuffer*>(empty->get())->generic());
  bool warned = false;
  for (const std::string& line : log.lines()) warned = warned || line.find("Malformed options file") != std::string::npos;
  EXPECT_TRUE(warned) << (log.lines().empty() ? "" : log.lines().back());
}

TEST(SoundBufferLoader, UndecodableFilesFailAsInvalidDataSource) {
  test::ScratchFolder folder;
  // A well-formed header with three channels, 30 samples making 10 frames, ends in the same error
  // as a file that is no sound at all.
  write("three.wav", test::wav_file(std::vector<float>(30, 0.0f), 3, 8000, test::WavSample::S16));
  write("junk.ogg", "not a sound");
  SoundBufferLoader loader;
  for (const char* path : {"three.wav", "junk.ogg"}) {
    auto r = load(loader, path);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().display_text(), "Invalid data source.");
  }
  EXPECT_TRUE(load(loader, "absent.wav").is_err());
}

TEST(HrirSphereLoader, ResamplesToTheMixingRateOrLoadsUnchanged) {
  HrirSphereLoader loader;
  EXPECT_TRUE(loader.supports_extension("HRIR"));
  test::ScratchFolder folder;
  HrirSphere at_44 = test::axis_sphere(44100, 64);
  HrirSphere at_48 = test::axis_sphere(48000, 64);
  write("a.hrir", at_44.to_bytes());
  write("b.hrir", at_48.to_bytes());
  auto a = load(loader, "a.hrir");
  auto b = load(loader, "b.hrir");
  ASSERT_TRUE(a.is_ok() && b.is_ok());
  const HrirSphere& sa = *dynamic_cast<HrirSphereResourceData*>(a->get())->hrir_sphere;
  const HrirSphere& sb = *dynamic_cast<HrirSphereResourceData*>(b->get())->hrir_sphere;
  // Exact equality holds because a sphere already at the mixing rate is not resampled.
  EXPECT_EQ(sa.points[0].left, at_44.points[0].left);
  EXPECT_EQ(sb.sample_rate, 44100u);
  EXPECT_EQ(sb.length, 59u);  // ceil(64 x 44100 / 48000)
  // The filter's gain survives the new rate.
  float sum = 0.0f;
  for (float s : sb.points[0].right) sum += s;
  EXPECT_NEAR(sum, at_48.points[0].right[0], 0.05f);
}

TEST(HrirSphere, DamagedFilesAreRefused) {
  const std::vector<uint8_t> good = test::axis_sphere(44100, 8).to_bytes();
  // Returns a copy of the good file with the four bytes from offset `at` replaced by v, lowest
  // byte first, so each case differs from a loadable file in one field.
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  };
  const Case cases[] = {
      {{'H', 'R', 'I', 'X'}, "Invalid file format."},
      {with(8, 0), "Invalid length."},
      {with(12, 0xFFFFFFFF), "Invalid file format."},  // more points than bytes
      {with(16, 0x40000000), "Invalid file format."},  // more indices than bytes
      {with(20, 99), "Invalid file format."},          // an index past the points
      {with(4, 0), "Invalid file format."},
  };
  for (const Case& c : cases) {
    auto r = HrirSphere::from_bytes(c.bytes, 44100);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().to_string(), c.text);
  }
  // Every proper prefix of the file must be refused, down to the empty one.
  for (size_t len = 0; len < good.size(); ++len)
    EXPECT_TRUE(HrirSphere::from_bytes(std::span(good).first(len), 44100).is_err()) << len;
  EXPECT_TRUE(HrirSphere::from_bytes(good, 44100).is_ok());
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bad = good;
    // One to six bytes are overwritten, sometimes with the value they had, so a round may still
    // load and no error is demanded.
    for (int k = 0; k < 1 + round % 6; ++k) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
    // Alternating the rate sends the altered files both through the resampler and past it.
    auto r = HrirSphere::from_bytes(bad, round % 2 ? 44100 : 48000);
    if (r.is_ok()) HrtfProcessor(*r, 4, 513);  // whatever loads can also be convolved with
  }
}

}  // namespace
}  // namespace tesmo

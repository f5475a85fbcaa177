// Test support of the sound module, for its tests and those of the modules above it: buffers
// made in memory, sound files encoded here, a small synthetic HRIR sphere and a context driven by
// the mixer directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sound/sound.hpp"

namespace tesmo::test {

// A resource in state Ok holding a generic buffer of the samples.
SoundBufferResource raw_buffer(std::vector<float> samples, size_t channels, size_t rate);
SoundBufferResource buffer_resource(SoundBuffer buffer);
// Mono ramp 0, 1, 2, ... scaled by `scale`.
std::vector<float> ramp(size_t frames, float scale = 1.0f);

enum class WavSample { U8, S16, S24, S32, F32, F64 };
// A RIFF WAVE file of interleaved samples in [-1, 1), optionally in the extensible format.
std::vector<uint8_t> wav_file(const std::vector<float>& samples, size_t channels, uint32_t rate, WavSample format,
                              bool extensible = false);
// A WAV file of Yamaha ADPCM bytes (every byte is two valid samples: mono, the low nibble first;
// stereo, the left channel in the low nibble).
std::vector<uint8_t> yamaha_adpcm_wav(const std::vector<uint8_t>& data, size_t channels, uint32_t rate);
// An Ogg Vorbis file encoded with libvorbisenc; files of different serial numbers laid end to end
// make a chained stream.
std::vector<uint8_t> ogg_file(const std::vector<float>& samples, size_t channels, uint32_t rate, int serial = 1);
// A file of the container and codec, by FFmpeg's muxer and encoder of those names ("matroska",
// "alac"); `frames` is what the encoder's packets hold, padding included. A VBR quality, on the
// encoder's own scale (lame's -V for "libmp3lame"), stands in for the bit rate.
struct EncodedFile {
  std::vector<uint8_t> bytes;
  size_t frames = 0;
};
EncodedFile encode_file(const std::vector<float>& samples, size_t channels, uint32_t rate, const std::string& container,
                        const std::string& codec, std::optional<double> vbr_quality = std::nullopt);
// What FFmpeg's own demuxer and decoder make of a file, interleaved f32: what a decoder of the
// engine's own must give for the codec.
std::vector<float> ffmpeg_decode(const std::vector<uint8_t>& file);
// MPEG-1 layer I at 44.1 kHz mono, 384 frames a packet (FFmpeg has no encoder for it).
std::vector<uint8_t> mpeg_layer1_file(size_t packets, uint32_t bitrate_index = 12);
std::vector<float> sine(size_t frames, size_t channels, double frequency, uint32_t rate, float amplitude = 0.5f);

// Six points on the axes, with one-tap responses: a sound from the right (+x) is loud on the
// right ear and quiet on the left, and the other way round for -x.
HrirSphere axis_sphere(uint32_t rate = 44100, uint32_t length = 4);

// A resource in state Ok holding the sphere.
HrirSphereResource sphere_resource(HrirSphere sphere);
// The sphere the build converts from the MIT KEMAR set (data/kemar.hrir, under the build
// folder, where tests and benchmarks run), at 44,100 Hz; none when it is missing or unreadable.
std::optional<HrirSphere> kemar_sphere();
// The sphere cut to `taps` from the earlier onset of its two ears, so both ears' main peaks stay
// inside (the largest delay between the ears is about 30 samples).
HrirSphere cut_sphere(HrirSphere sphere, uint32_t taps);

// Power above `hz` over all power of the samples (44,100 Hz), in dB, under a Blackman-Harris
// window.
double power_above_db(const std::vector<float>& samples, double hz);
// The filter seams of a moving source: a 440 Hz sine at 2 m circling the listener in the
// horizontal plane by `degrees_per_block` each block, through the HRTF renderer with the sphere;
// the share of each ear's power above 1 kHz over 65,536 frames, after the first four blocks
// (the responses' onset and the first ramps).
struct EarLevels {
  double left_db = 0.0;
  double right_db = 0.0;
};
EarLevels moving_sine_above_1k(const HrirSphere& sphere, double degrees_per_block);

// One block of the context's mix.
std::vector<StereoFrame> mix(SoundContextState& state, size_t n = MIXING_BLOCK_FRAMES);
float peak(const std::vector<StereoFrame>& frames, bool left);
float rms(const std::vector<StereoFrame>& frames, bool left, size_t from = 0);

std::string source_dir();
std::vector<uint8_t> read_file(const std::string& path);
// The size of a file without reading it, 0 when there is none: a file that another thread keeps
// writing can grow faster than it is read.
uint64_t file_size(const std::string& path);

}  // namespace tesmo::test

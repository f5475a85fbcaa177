/*
 * Compresses interleaved float samples into a complete Ogg Vorbis file held in memory. Samples
 * pass in chunks through the encoder's analysis buffer, come out as blocks, then packets, and are
 * gathered into pages whose bytes are appended to the result. The three header packets go first,
 * and a closing write of zero samples ends the stream.
 */
#include <algorithm>

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include "core/fatal.hpp"
#include "tools/make_assets/sound.hpp"

namespace make_assets {

namespace {

// The page's memory belongs to the ogg stream and is reused by later calls, so its bytes are
// copied out at once.
void append_page(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> encode_ogg(std::span<const float> interleaved, int channels, int rate, float quality,
                                uint32_t serial) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
    tesmo::fatal("make_assets: the Vorbis encoder refused its settings");
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_comment_add_tag(&comment, "ENCODER", "RAVONTA make_assets");
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  // The mask clears the top bit, so the serial stays non-negative as an int.
  ogg_stream_init(&stream, static_cast<int>(serial & 0x7fffffff));

  std::vector<uint8_t> out;
  ogg_page page;
  ogg_packet packet;
  {
    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    // The audio starts on a fresh page, as players expect.
    while (ogg_stream_flush(&stream, &page) != 0) append_page(out, page);
  }

  auto drain = [&] {
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      // No packet is asked for here, as the bitrate manager below hands the packets out instead.
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) append_page(out, page);
      }
    }
  };

  // Samples short of a whole frame are dropped: 7 stereo samples make 3 frames.
  const size_t frames = interleaved.size() / static_cast<size_t>(channels);
  constexpr size_t CHUNK = 4096;
  for (size_t at = 0; at < frames; at += CHUNK) {
    // 10000 frames go in as 4096, 4096 and 1808. The loop condition keeps n above 0, which matters
    // because a write of zero ends the stream.
    const size_t n = std::min(CHUNK, frames - at);
    float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
    for (size_t i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) buffer[c][i] = interleaved[(at + i) * channels + c];
    }
    vorbis_analysis_wrote(&dsp, static_cast<int>(n));
    drain();
  }
  // Zero samples mark the end, so this last drain also yields the blocks the encoder was still
  // holding back.
  vorbis_analysis_wrote(&dsp, 0);
  drain();
  while (ogg_stream_flush(&stream, &page) != 0) append_page(out, page);

  // Torn down in reverse order of setup, since the block refers to the dsp state and that to the
  // info.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

}  // namespace make_assets

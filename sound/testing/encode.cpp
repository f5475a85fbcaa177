// Sound files of every container and codec, made with FFmpeg's own muxers and encoders.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sound/testing/fixtures.hpp"

namespace tesmo::test {

namespace {

// Output target for the muxer's writes. The write position is kept apart from the end of the
// bytes, so a muxer can seek back and fill in header fields once the sizes are known.
struct Sink {
  std::vector<uint8_t> bytes;
  size_t at = 0;

  // Grows the store only when the write runs past its end and otherwise overwrites in place: with
  // 100 bytes stored and at = 40, a write of 4 leaves 100 bytes and moves at to 44.
  static int write(void* opaque, uint8_t* data, int size) {
    auto* s = static_cast<Sink*>(opaque);
    if (s->bytes.size() < s->at + static_cast<size_t>(size)) s->bytes.resize(s->at + static_cast<size_t>(size));
    std::memcpy(s->bytes.data() + s->at, data, static_cast<size_t>(size));
    s->at += static_cast<size_t>(size);
    return size;
  }
  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* s = static_cast<Sink*>(opaque);
    // A size request is a query, so it must answer without moving the position. AVSEEK_FORCE may
    // be or-ed onto the origin and is masked off before the switch.
    if (whence & AVSEEK_SIZE) return static_cast<int64_t>(s->bytes.size());
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: s->at = static_cast<size_t>(offset); break;
      case SEEK_CUR: s->at = static_cast<size_t>(static_cast<int64_t>(s->at) + offset); break;
      case SEEK_END: s->at = static_cast<size_t>(static_cast<int64_t>(s->bytes.size()) + offset); break;
      default: return -1;
    }
    return static_cast<int64_t>(s->at);
  }
};

// ADD_FAILURE only records the failure; the abort is what lets callers carry on without a null
// check or cleanup after a failed step.
[[noreturn]] void fail(const std::string& what) {
  ADD_FAILURE() << "encode_file: " << what;
  std::abort();
}

}  // namespace

// Takes interleaved floats, cuts them into encoder-sized blocks, converts each to the encoder's
// sample format and muxes the packets into a Sink. The channel count must not be 0, since it
// divides the sample count.
EncodedFile encode_file(const std::vector<float>& samples, size_t channels, uint32_t rate, const std::string& container,
                        const std::string& codec_name, std::optional<double> vbr_quality) {
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_encoder_by_name(codec_name.c_str());
  if (!codec) fail("no encoder " + codec_name);
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, container.c_str(), nullptr) < 0) fail("no muxer " + container);
  Sink sink;
  constexpr int IO_BYTES = 4096;
  auto* io_buffer = static_cast<uint8_t*>(av_malloc(IO_BYTES));
  oc->pb = avio_alloc_context(io_buffer, IO_BYTES, 1, &sink, nullptr, &Sink::write, &Sink::seek);
  // Marks the I/O context as the caller's own, so libavformat leaves it open and it is released by
  // hand at the end.
  oc->flags |= AVFMT_FLAG_CUSTOM_IO;

  AVCodecContext* enc = avcodec_alloc_context3(codec);
  av_channel_layout_default(&enc->ch_layout, static_cast<int>(channels));
  enc->sample_rate = static_cast<int>(rate);
  // The first format the encoder lists is used; swr later converts the float input to it.
  enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  enc->bit_rate = 128000 * static_cast<int64_t>(channels);
  if (vbr_quality) {
    // The encoder's own quality scale (lame's -V for MP3) in place of a bit rate.
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = static_cast<int>(*vbr_quality * FF_QP2LAMBDA);
  }
  // One tick is one sample frame, so a frame's pts below is simply its index in the input.
  enc->time_base = AVRational{1, static_cast<int>(rate)};
  enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  // Has to be set before avcodec_open2: such containers want the codec's setup data in the file
  // header, not in the packets.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(enc, codec, nullptr) < 0) fail("cannot open " + codec_name);
  AVStream* st = avformat_new_stream(oc, nullptr);
  avcodec_parameters_from_context(st->codecpar, enc);
  st->time_base = enc->time_base;
  if (avformat_write_header(oc, nullptr) < 0) fail("cannot write the header of " + container);

  const bool any_size = codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
  const bool small_last = codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
  // An encoder with a fixed block size dictates it; one that takes any size gets blocks of 1024.
  const int frame_size = enc->frame_size > 0 && !any_size ? enc->frame_size : 1024;
  SwrContext* swr = nullptr;
  swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &enc->ch_layout, AV_SAMPLE_FMT_FLT,
                      enc->sample_rate, 0, nullptr);
  swr_init(swr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  EncodedFile out;
  // Writes out each packet the encoder has ready. Durations are summed before the rescale, while
  // they still count sample frames; writing the header may have changed the stream's time base,
  // hence the rescale. The interleaved write takes over the packet's data, so no unref follows.
  auto drain = [&] {
    while (avcodec_receive_packet(enc, packet) == 0) {
      out.frames += static_cast<size_t>(std::max<int64_t>(packet->duration, 0));
      av_packet_rescale_ts(packet, enc->time_base, st->time_base);
      packet->stream_index = st->index;
      av_interleaved_write_frame(oc, packet);
    }
  };
  const size_t total = samples.size() / channels;
  for (size_t at = 0; at < total; at += static_cast<size_t>(frame_size)) {
    const int n = static_cast<int>(std::min<size_t>(frame_size, total - at));
    // With 2500 frames and a block size of 1152, the last block has 196 frames; it is filled up
    // with silence to 1152 unless the encoder accepts a short last frame.
    const int padded = small_last || any_size ? n : frame_size;
    std::vector<float> chunk(static_cast<size_t>(padded) * channels, 0.0f);
    std::copy_n(samples.begin() + static_cast<ptrdiff_t>(at * channels), static_cast<size_t>(n) * channels, chunk.begin());
    frame->nb_samples = padded;
    frame->format = enc->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    frame->sample_rate = enc->sample_rate;
    frame->pts = static_cast<int64_t>(at);
    // Sizes the buffers from the sample count, format and layout, so those are set first, and
    // again on each pass because the unref clears them.
    av_frame_get_buffer(frame, 0);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(chunk.data());
    swr_convert(swr, frame->extended_data, padded, &in, padded);
    if (avcodec_send_frame(enc, frame) < 0) fail("cannot encode with " + codec_name);
    av_frame_unref(frame);
    drain();
  }
  // A null frame starts the flush: packets the encoder was still holding back come out in the last
  // drain.
  avcodec_send_frame(enc, nullptr);
  drain();
  av_write_trailer(oc);
  // Buffered bytes must reach the sink before its vector is moved into the result.
  avio_flush(oc->pb);

  av_packet_free(&packet);
  av_frame_free(&frame);
  swr_free(&swr);
  avcodec_free_context(&enc);
  // Freed through the context, because libavformat may have replaced the buffer allocated above.
  av_freep(&oc->pb->buffer);
  avio_context_free(&oc->pb);
  avformat_free_context(oc);
  out.bytes = std::move(sink.bytes);
  return out;
}

// Decodes the first audio track to interleaved floats, keeping the file's own rate and channel
// count.
std::vector<float> ffmpeg_decode(const std::vector<uint8_t>& file) {
  av_log_set_level(AV_LOG_QUIET);
  struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
    static int read(void* opaque, uint8_t* data, int size) {
      auto* r = static_cast<Reader*>(opaque);
      // Cannot wrap, because seek clamps the position to the size.
      const size_t n = std::min(static_cast<size_t>(size), r->bytes->size() - r->at);
      if (n == 0) return AVERROR_EOF;
      std::memcpy(data, r->bytes->data() + r->at, n);
      r->at += n;
      return static_cast<int>(n);
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
      auto* r = static_cast<Reader*>(opaque);
      if (whence & AVSEEK_SIZE) return static_cast<int64_t>(r->bytes->size());
      const int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? static_cast<int64_t>(r->at)
                           : (whence & ~AVSEEK_FORCE) == SEEK_END ? static_cast<int64_t>(r->bytes->size()) : 0;
      if (base + offset < 0) return -1;
      r->at = std::min(static_cast<size_t>(base + offset), r->bytes->size());
      return static_cast<int64_t>(r->at);
    }
  } reader{&file};
  constexpr int IO_BYTES = 4096;
  AVIOContext* io = avio_alloc_context(static_cast<uint8_t*>(av_malloc(IO_BYTES)), IO_BYTES, 0, &reader, &Reader::read,
                                       nullptr, &Reader::seek);
  AVFormatContext* fc = avformat_alloc_context();
  fc->pb = io;
  fc->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&fc, nullptr, nullptr, nullptr) < 0) fail("ffmpeg_decode: no container");
  int track = -1;
  for (unsigned i = 0; i < fc->nb_streams && track < 0; ++i)
    if (fc->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) track = static_cast<int>(i);
  if (track < 0) fail("ffmpeg_decode: no audio track");
  const AVCodec* codec = avcodec_find_decoder(fc->streams[track]->codecpar->codec_id);
  if (!codec) fail("ffmpeg_decode: no decoder");
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(dec, fc->streams[track]->codecpar);
  if (avcodec_open2(dec, codec, nullptr) < 0) fail("ffmpeg_decode: cannot open the decoder");
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<float> out;
  auto drain = [&] {
    while (avcodec_receive_frame(dec, frame) == 0) {
      // Built anew from each frame's own format and layout. Input and output rates are equal, so
      // no samples wait inside it when it is freed.
      SwrContext* swr = nullptr;
      swr_alloc_set_opts2(&swr, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &frame->ch_layout,
                          static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
      swr_init(swr);
      const size_t at = out.size();
      out.resize(at + static_cast<size_t>(frame->nb_samples) * static_cast<size_t>(frame->ch_layout.nb_channels));
      // Taken after the resize, which may move the storage.
      uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + at);
      swr_convert(swr, &dst, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      swr_free(&swr);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(fc, packet) >= 0) {
    if (packet->stream_index == track) avcodec_send_packet(dec, packet);
    av_packet_unref(packet);
    drain();
  }
  avcodec_send_packet(dec, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&dec);
  // Leaves the custom I/O context alone, so its buffer and the context are freed afterwards.
  avformat_close_input(&fc);
  av_freep(&io->buffer);
  avio_context_free(&io);
  return out;
}

// Builds the frames bit by bit, all of equal length: index 12 gives 4 * 104 = 416 bytes. The
// fields written below end at bit 262, so a frame needs at least 33 bytes, which holds from index
// 2 (68 bytes) up.
std::vector<uint8_t> mpeg_layer1_file(size_t frames, uint32_t bitrate_index) {
  // 44.1 kHz mono, no CRC; subband 0 carries a slow wave at eight bits a sample, the other
  // subbands are silent.
  const size_t bytes_per_frame = 4 * (12 * 32000 * bitrate_index / 44100);
  std::vector<uint8_t> out;
  for (size_t f = 0; f < frames; ++f) {
    std::vector<uint8_t> frame(bytes_per_frame, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFF;  // MPEG-1, layer I, no CRC
    frame[2] = static_cast<uint8_t>(bitrate_index << 4);
    frame[3] = 0xC0;  // single channel
    size_t bit = 32;
    // Appends the low bits of the value, highest first, by or-ing into zeroed bytes: 7 in 4 bits
    // at bit 32 makes byte 4 0x70.
    auto put = [&](uint32_t value, int width) {
      for (int i = width - 1; i >= 0; --i, ++bit)
        if (value >> i & 1) frame[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    };
    put(7, 4);  // subband 0: eight bits a sample
    // Silent subbands still need their allocation entry, but get no scale factor or samples.
    for (int sb = 1; sb < 32; ++sb) put(0, 4);
    put(8, 6);  // its scale factor
    for (int i = 0; i < 12; ++i) {
      // The phase runs on across frames, one cycle per 24 samples or two frames.
      const double x = std::sin(2 * M_PI * static_cast<double>(f * 12 + i) / 24.0);
      // Flipping the top bit turns the signed sample into offset form: 0 becomes 0x80, 120 becomes
      // 0xF8 and -120 becomes 0x08, as put drops the higher bits. The peak of 120 keeps clear of
      // the all-ones code.
      put(static_cast<uint32_t>(std::lround(x * 120.0)) ^ 0x80u, 8);
    }
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

}  // namespace tesmo::test

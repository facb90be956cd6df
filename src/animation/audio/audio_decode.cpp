/*
 * Turns the bytes of an audio file into one block of interleaved float samples through FFmpeg.
 * read_audio_file loads a file within the size limit, audio_extension_hint supplies the probing
 * hint, and decode_audio works on bytes the caller keeps alive during the call. Packets of the
 * chosen stream go into the decoder one at a time, and after each the frames that are ready are
 * converted and appended. The first frame fixes rate and channel count. DecodeSession owns the
 * FFmpeg objects, so an early return releases what was made so far.
 */
#include "animation/audio/audio_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "common/system_error.h"
#include "files/bounded_read.h"
#include "common/system_libraries/system_library.h"

namespace quoril {

namespace {

constexpr int kReaderBuffer = 64 * 1024;
constexpr const char* kContainers = "mov,mp4,m4a,3gp,3g2,mj2,ogg,wav,flac,mp3,aac";
constexpr const char* kDecoders = "flac,mp3,mp3float,aac,aac_fixed,vorbis,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s32le,"
                                  "pcm_f32le,pcm_f64le,pcm_u8,pcm_alaw,pcm_mulaw,adpcm_ima_wav,adpcm_ms";

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// A cursor over borrowed bytes, with the position kept between 0 and the size. FFmpeg holds its
// address for the whole session, so the session must not be moved or copied.
struct MemoryReader {
  std::span<const std::uint8_t> bytes;
  std::int64_t at = 0;
};

int read_memory(void* opaque, std::uint8_t* buffer, int size) {
  auto* r = static_cast<MemoryReader*>(opaque);
  const std::int64_t left = static_cast<std::int64_t>(r->bytes.size()) - r->at;
  // FFmpeg wants AVERROR_EOF at the end, not 0. With 100 bytes, position 90 and size 64, one call
  // gives 10 bytes and the next gives the end.
  if (left <= 0) return AVERROR_EOF;
  const int n = static_cast<int>(std::min<std::int64_t>(left, size));
  std::memcpy(buffer, r->bytes.data() + r->at, static_cast<std::size_t>(n));
  r->at += n;
  return n;
}

std::int64_t seek_memory(void* opaque, std::int64_t offset, int whence) {
  auto* r = static_cast<MemoryReader*>(opaque);
  const auto size = static_cast<std::int64_t>(r->bytes.size());
  // FFmpeg may add the force bit to whence; left in, it would make the comparisons below fail.
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return size;
  std::int64_t target = whence == SEEK_CUR ? r->at + offset : whence == SEEK_END ? size + offset : offset;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
  // The end itself is a valid target. With 100 bytes and position 90, moving on by 10 is accepted
  // and by 20 refused, and a refusal leaves the position as it was.
  if (target < 0 || target > size) return AVERROR(EINVAL);
  r->at = target;
  return target;
}

// Everything FFmpeg hands out here, released in the right order on every path.
struct DecodeSession {
  MemoryReader reader;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* resampler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // These frees accept null, so a session given up halfway needs no special case. The reader
  // context goes last because the format context still points to it.
  ~DecodeSession() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);  // also frees `format` when the open failed
    if (io) {
      // avio_context_free leaves the buffer alone, and FFmpeg may have replaced the one first
      // given, so it is freed through the context.
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
};

}  // namespace

std::string audio_extension_hint(const std::filesystem::path& path) {
  if (!path.has_filename()) return {};
  const std::string name = path.filename().string();
  if (name == "..") return {};
  const auto dot = name.rfind('.');
  // A dot in first place does not start an extension: .mp3 gives nothing, while take.2.FLAC gives
  // flac.
  if (dot == std::string::npos || dot == 0) return {};
  std::string hint = name.substr(dot + 1);
  for (char& c : hint)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return hint;
}

std::expected<std::vector<std::uint8_t>, std::string> read_audio_file(const std::filesystem::path& path) {
  auto bytes = read_bounded_file(path, kMaxAudioFileBytes);
  if (bytes) return std::move(*bytes);
  // The last branch takes whatever the tests above it leave, so an error kind added later would be
  // reported as a lack of memory.
  return std::unexpected(std::visit(
      [&](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, BoundedReadError::Io>)
          return fmt::format("could not read {}: {}", path.string(), system_error_text(e.error_number));
        else if constexpr (std::is_same_v<E, BoundedReadError::NotRegularFile>)
          return fmt::format("could not read {}: not a regular file", path.string());
        else if constexpr (std::is_same_v<E, BoundedReadError::TooLarge>)
          return fmt::format("{} is {} MB; audio files over {} MB are not loaded", path.string(), e.bytes / 1048576,
                             kMaxAudioFileBytes / 1048576);
        else
          return fmt::format("could not read {}: not enough memory", path.string());
      },
      bytes.error().value));
}

std::expected<DecodedAudio, std::string> decode_audio(std::span<const std::uint8_t> bytes, std::string_view hint) {
  if (bytes.empty()) return std::unexpected(std::string("the audio file is empty"));
  using enum SystemLibrary;
  // Comes before the first FFmpeg call. The session is declared after it because its destructor
  // calls FFmpeg as well.
  if (auto missing = load_system_libraries({Avformat, Avcodec, Avutil, Swresample}))
    return std::unexpected("the audio libraries could not be loaded: " + *missing);
  // The library's own console notes about a broken file would reach the terminal; the
  // failure is reported in our words instead.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  DecodeSession s;
  s.reader.bytes = bytes;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReaderBuffer));
  if (!buffer) return std::unexpected(std::string("not a supported audio file: out of memory"));
  // Once this succeeds the destructor frees the buffer through the context; if it fails, the
  // buffer is still owned here, hence av_free below.
  s.io = avio_alloc_context(buffer, kReaderBuffer, 0, &s.reader, read_memory, nullptr, seek_memory);
  if (!s.io) {
    av_free(buffer);
    return std::unexpected(std::string("not a supported audio file: out of memory"));
  }
  s.format = avformat_alloc_context();
  if (!s.format) return std::unexpected(std::string("not a supported audio file: out of memory"));
  s.format->pb = s.io;
  // Closing the format then leaves the reader context alone, and the destructor frees it.
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kContainers, 0);
  av_dict_set(&options, "codec_whitelist", kDecoders, 0);
  av_dict_set(&options, "protocol_whitelist", "", 0);
  // Nothing is opened under this name, since pb is already set; its ending only counts when FFmpeg
  // guesses the container.
  const std::string url = hint.empty() ? std::string("audio") : fmt::format("audio.{}", hint);
  int r = avformat_open_input(&s.format, url.c_str(), nullptr, &options);
  // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not the
  // open worked.
  av_dict_free(&options);
  if (r < 0) {
    s.format = nullptr;  // freed by the failed open
    return std::unexpected(fmt::format("not a supported audio file: {}", av_text(r)));
  }
  // Some containers say too little in their header, so packets are read ahead here; FFmpeg hands
  // them out again in the read loop.
  if ((r = avformat_find_stream_info(s.format, nullptr)) < 0)
    return std::unexpected(fmt::format("not a supported audio file: {}", av_text(r)));
  const int stream = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream < 0) return std::unexpected(std::string("the file has no audio track"));
  const AVCodecParameters* par = s.format->streams[stream]->codecpar;
  if (par->codec_type != AVMEDIA_TYPE_AUDIO) return std::unexpected(std::string("the audio track has no codec parameters"));
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (!decoder) return std::unexpected(fmt::format("unsupported audio codec: {}", avcodec_get_name(par->codec_id)));
  s.codec = avcodec_alloc_context3(decoder);
  if (!s.codec) return std::unexpected(std::string("unsupported audio codec: out of memory"));
  if ((r = avcodec_parameters_to_context(s.codec, par)) < 0 || (r = avcodec_open2(s.codec, decoder, nullptr)) < 0)
    return std::unexpected(fmt::format("unsupported audio codec: {}", av_text(r)));
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  if (!s.packet || !s.frame) return std::unexpected(std::string("could not decode the audio: out of memory"));

  auto samples = std::make_shared<std::vector<float>>();
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  // Converts every frame the decoder has ready; an error text, or none.
  auto drain = [&]() -> std::optional<std::string> {
    for (;;) {
      const int got = avcodec_receive_frame(s.codec, s.frame);
      // Neither is a failure: the first asks for another packet, the second ends the flush.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return std::nullopt;
      if (got == AVERROR_INVALIDDATA || got == AVERROR(EIO)) continue;
      if (got < 0) return fmt::format("could not decode the audio: {}", av_text(got));
      if (!s.resampler) {
        // The first buffer fixes the rate and the channels for the whole file.
        if (s.frame->sample_rate <= 0 || s.frame->ch_layout.nb_channels <= 0 || s.frame->ch_layout.nb_channels > 64)
          return std::string("the audio file decoded to nothing");
        rate = static_cast<std::uint32_t>(s.frame->sample_rate);
        channels = static_cast<std::uint16_t>(s.frame->ch_layout.nb_channels);
        // Layout and rate are the same on both sides; only the sample format changes, to
        // interleaved float.
        if (swr_alloc_set_opts2(&s.resampler, &s.frame->ch_layout, AV_SAMPLE_FMT_FLT, s.frame->sample_rate,
                                &s.frame->ch_layout, static_cast<AVSampleFormat>(s.frame->format),
                                s.frame->sample_rate, 0, nullptr) < 0 ||
            swr_init(s.resampler) < 0)
          return std::string("could not decode the audio: the sample converter refused the format");
      }
      if (s.frame->ch_layout.nb_channels != channels || s.frame->sample_rate != static_cast<int>(rate)) {
        av_frame_unref(s.frame);
        continue;  // a buffer in another shape than the first is dropped
      }
      const std::uint64_t values = static_cast<std::uint64_t>(s.frame->nb_samples) * channels;
      // Checked before the vector grows, so the budget also bounds the samples held while
      // decoding. A stereo frame of 1024 samples asks for 2048 values.
      if (samples->size() + values > kMaxDecodedAudioValues)
        return fmt::format("the audio is longer than the {} MB decode budget", kMaxDecodedAudioValues * 4 / 1048576);
      const std::size_t at = samples->size();
      samples->resize(at + values);
      // Taken after the resize, which may move the samples.
      auto* out = reinterpret_cast<std::uint8_t*>(samples->data() + at);
      const int converted = swr_convert(s.resampler, &out, s.frame->nb_samples,
                                        const_cast<const std::uint8_t**>(s.frame->extended_data), s.frame->nb_samples);
      if (converted < 0) return fmt::format("could not decode the audio: {}", av_text(converted));
      // swr_convert counts per channel, so its result is multiplied by the channels; room it did
      // not fill is cut off.
      samples->resize(at + static_cast<std::size_t>(converted) * channels);
      av_frame_unref(s.frame);
    }
  };
  for (;;) {
    r = av_read_frame(s.format, s.packet);
    if (r == AVERROR_EOF) break;
    if (r < 0) return std::unexpected(fmt::format("could not read the audio: {}", av_text(r)));
    if (s.packet->stream_index == stream) {
      const int sent = avcodec_send_packet(s.codec, s.packet);
      // Damaged data does not end the decoding, which goes on with the next packet; an error
      // outside this list does.
      if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EIO) && sent != AVERROR(EAGAIN)) {
        av_packet_unref(s.packet);
        return std::unexpected(fmt::format("could not decode the audio: {}", av_text(sent)));
      }
    }
    av_packet_unref(s.packet);
    if (auto e = drain()) return std::unexpected(*e);
  }
  // A null packet starts the flush: the decoder gives out the frames it held back, and the drain
  // after it ends at AVERROR_EOF.
  avcodec_send_packet(s.codec, nullptr);
  if (auto e = drain()) return std::unexpected(*e);
  // Rate and channels stay 0 when no frame arrived, for example when no packet could be decoded.
  if (rate == 0 || channels == 0 || samples->empty())
    return std::unexpected(std::string("the audio file decoded to nothing"));
  return DecodedAudio{std::move(samples), rate, channels};
}

}  // namespace quoril

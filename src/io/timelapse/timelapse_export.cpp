#include "io/timelapse/timelapse_export.h"

#include <wels/codec_api.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/mathematics.h>
}

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include "io/animation/export_encoders.h"
#include "io/animation/h264_mp4.h"
#include "io/timelapse/segment_reader_state.h"
#include "io/timelapse/timelapse_segment.h"
#include "common/system_error.h"
#include "files/staged_write.h"
#include "io/raster/watermark.h"
#include "common/system_libraries/system_library.h"

namespace quoril {

namespace fs = std::filesystem;

float timelapse_export_speed(const TimelapseSettings& settings, std::uint32_t frames) {
  return timelapse_export_speed_for(static_cast<std::uint8_t>(settings.timing), settings.speed, settings.target_length_s,
                                    frames);
}

TimelapseExportJob build_timelapse_export_job(const TimelapseRecorder& recorder, fs::path destination,
                                              std::optional<WatermarkSettings> watermark) {
  TimelapseExportJob job;
  for (const auto& s : recorder.segments) job.segment_paths.push_back(s.path);
  if (!recorder.segments.empty()) job.first_size = {recorder.segments.front().width, recorder.segments.front().height};
  // The frames that are exported: an open segment's are not part of this video yet.
  const std::uint32_t total = recorder.finished_frames();
  if (recorder.settings.timing != TimelapseTiming::RealSpeed && total > 0) {
    job.retimed = true;
    job.frame_step = 1.0f / timelapse_export_speed(recorder.settings, total);
  }
  job.aspect = recorder.settings.aspect;
  job.end_card_s = recorder.settings.end_card_s;
  job.destination = std::move(destination);
  job.watermark = std::move(watermark);
  return job;
}

std::optional<CropRect> timelapse_crop_rect(std::uint32_t width, std::uint32_t height, TimelapseAspect aspect) {
  const std::uint32_t w = width + (width & 1), h = height + (height & 1);
  return export_framing_rect(w, h, static_cast<ExportFraming>(aspect));
}

std::uint64_t timelapse_picture_end_tick(std::uint64_t index, double step) {
  return static_cast<std::uint64_t>(std::floor(static_cast<double>(index + 1) * step + 1e-9));
}

namespace {

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// ============================================================================ join

struct FdSink {
  int fd = -1;
  std::int64_t size = 0;
  std::string error;
};

int fd_write_cb(void* opaque, std::uint8_t* buffer, int length) {
  auto* sink = static_cast<FdSink*>(opaque);
  if (auto e = write_all(sink->fd, {buffer, static_cast<std::size_t>(length)})) {
    sink->error = *e;
    return AVERROR(EIO);
  }
  sink->size = std::max<std::int64_t>(sink->size, ::lseek(sink->fd, 0, SEEK_CUR));
  return length;
}

std::int64_t fd_seek_cb(void* opaque, std::int64_t offset, int whence) {
  auto* sink = static_cast<FdSink*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return sink->size;
  const off_t at = ::lseek(sink->fd, offset, whence);
  return at < 0 ? AVERROR(errno) : at;
}

struct JoinOutput {
  FdSink sink;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  ~JoinOutput() {
    if (format) avformat_free_context(format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
};

enum class JoinEnd { Joined, NeedsReencode };

std::expected<JoinEnd, std::string> join_timelapse_segments(const TimelapseExportJob& job, int staging_fd) {
  UniqueFd fd(::dup(staging_fd));
  if (!fd) return std::unexpected(fmt::format("could not prepare the export file: {}", system_error_text(errno)));
  std::vector<TimelapseSegmentReader> segments;
  for (const auto& path : job.segment_paths) {
    auto segment = open_timelapse_segment(path);
    if (!segment) return std::unexpected(segment.error());
    segments.push_back(std::move(*segment));
  }
  const auto& first = segments.front();
  const bool same_codec = std::all_of(segments.begin(), segments.end(),
                                      [&](const auto& s) { return s.codec == first.codec; });
  if (!same_codec) return JoinEnd::NeedsReencode;
  if (first.codec == 1)
    return std::unexpected(std::string(
        "this timelapse has several HEVC segments from an older version, which the built-in exporter can't join. "
        "Open the file in the version that recorded it to export, or start a new timelapse."));
  if (!std::all_of(segments.begin(), segments.end(),
                   [&](const auto& s) { return s.sps == first.sps && s.pps == first.pps; }))
    return JoinEnd::NeedsReencode;

  JoinOutput out;
  out.sink.fd = fd.get();
  auto start_failed = [](const std::string& why) {
    return std::unexpected(fmt::format("could not start the MP4 file: {}", why));
  };
  if (auto missing = load_system_libraries({SystemLibrary::Avformat, SystemLibrary::Avutil}))
    return start_failed("the video libraries could not be loaded: " + *missing);
  if (avformat_alloc_output_context2(&out.format, nullptr, "mp4", nullptr) < 0 || !out.format)
    return start_failed("no MP4 muxer");
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(8192));
  out.io = buffer ? avio_alloc_context(buffer, 8192, 1, &out.sink, nullptr, fd_write_cb, fd_seek_cb) : nullptr;
  if (!out.io) {
    av_free(buffer);
    return start_failed("out of memory");
  }
  out.format->pb = out.io;
  out.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVStream* video = avformat_new_stream(out.format, nullptr);
  const AVStream* source = first.reader->format->streams[first.reader->stream];
  if (!video) return std::unexpected(std::string("could not add the video track: out of memory"));
  if (const int r = avcodec_parameters_copy(video->codecpar, source->codecpar); r < 0)
    return std::unexpected(fmt::format("could not add the video track: {}", av_text(r)));
  video->codecpar->codec_tag = 0;
  const int out_scale = static_cast<int>(std::max<std::uint32_t>(first.timescale, 1));
  video->time_base = AVRational{1, out_scale};
  av_dict_set(&video->metadata, "language", "und", 0);
  if (const int r = avformat_write_header(out.format, nullptr); r < 0)
    return std::unexpected(fmt::format("could not add the video track: {}", av_text(r)));

  AVPacket* packet = av_packet_alloc();
  if (!packet) return std::unexpected(std::string("could not write a frame: out of memory"));
  std::int64_t offset = 0;  // in the output's media timescale
  std::expected<JoinEnd, std::string> result = JoinEnd::Joined;
  for (auto& segment : segments) {
    const std::int64_t t = std::max<std::uint32_t>(segment.timescale, 1);
    std::int64_t end = 0;
    for (;;) {
      auto sample = read_next_segment_sample(segment);
      if (!sample) {
        result = std::unexpected(sample.error());
        break;
      }
      if (!*sample) break;
      const __int128 start = static_cast<__int128>(out_scale) * (*sample)->start / t;
      const __int128 duration = static_cast<__int128>(out_scale) * (*sample)->duration / t;
      if (start < 0 || start > INT64_MAX || duration > 4294967295) {
        result = std::unexpected(fmt::format("could not read the timelapse segment {}: impossible frame timing",
                                             segment.path.string()));
        break;
      }
      const std::int64_t at = offset + static_cast<std::int64_t>(start);
      const std::int64_t length = std::max<std::int64_t>(static_cast<std::int64_t>(duration), 1);
      end = std::max(end, static_cast<std::int64_t>(start) + length);
      av_packet_unref(packet);
      if (av_new_packet(packet, static_cast<int>((*sample)->bytes.size())) < 0) {
        result = std::unexpected(std::string("could not write a frame: out of memory"));
        break;
      }
      std::copy((*sample)->bytes.begin(), (*sample)->bytes.end(), packet->data);
      const AVRational media{1, out_scale};
      packet->dts = av_rescale_q(at, media, video->time_base);
      packet->pts = av_rescale_q(at + (*sample)->composition_offset * out_scale / t, media, video->time_base);
      packet->duration = av_rescale_q(length, media, video->time_base);
      packet->flags = (*sample)->sync ? AV_PKT_FLAG_KEY : 0;
      packet->stream_index = video->index;
      if (const int r = av_write_frame(out.format, packet); r < 0) {
        result = std::unexpected(
            fmt::format("could not write a frame: {}", out.sink.error.empty() ? av_text(r) : out.sink.error));
        break;
      }
    }
    if (!result) break;
    offset = end > INT64_MAX - offset ? INT64_MAX : offset + end;
  }
  av_packet_free(&packet);
  if (!result) return result;
  if (const int r = av_write_trailer(out.format); r < 0)
    return std::unexpected(
        fmt::format("could not finalize the MP4 file: {}", out.sink.error.empty() ? av_text(r) : out.sink.error));
  avio_flush(out.io);
  if (!out.sink.error.empty()) return std::unexpected(fmt::format("could not flush the MP4 file: {}", out.sink.error));
  return JoinEnd::Joined;
}

// ============================================================================ re-encode

struct Picture {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

void i420_to_rgba(const SBufferInfo& info, unsigned char* const planes[3], Picture& out) {
  const auto w = static_cast<std::uint32_t>(info.UsrData.sSystemBuffer.iWidth);
  const auto h = static_cast<std::uint32_t>(info.UsrData.sSystemBuffer.iHeight);
  const int y_stride = info.UsrData.sSystemBuffer.iStride[0], c_stride = info.UsrData.sSystemBuffer.iStride[1];
  out.width = w;
  out.height = h;
  out.rgba.resize(std::size_t{w} * h * 4);
  auto clamp = [](float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
  for (std::uint32_t y = 0; y < h; ++y) {
    const unsigned char* yr = planes[0] + static_cast<std::ptrdiff_t>(y) * y_stride;
    const unsigned char* ur = planes[1] + static_cast<std::ptrdiff_t>(y / 2) * c_stride;
    const unsigned char* vr = planes[2] + static_cast<std::ptrdiff_t>(y / 2) * c_stride;
    std::uint8_t* o = out.rgba.data() + std::size_t{y} * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      // BT.601, limited range, as the encoder wrote it.
      const float c = 1.164383f * (static_cast<float>(yr[x]) - 16.0f);
      const float d = static_cast<float>(ur[x / 2]) - 128.0f, e = static_cast<float>(vr[x / 2]) - 128.0f;
      o[x * 4 + 0] = clamp(c + 1.596027f * e);
      o[x * 4 + 1] = clamp(c - 0.391762f * d - 0.812968f * e);
      o[x * 4 + 2] = clamp(c + 2.017232f * d);
      o[x * 4 + 3] = 255;
    }
  }
}

struct ReencodeOutput {
  const TimelapseExportJob& job;
  int staging_fd;
  std::optional<CropRect> crop;
  std::optional<WatermarkStamp> watermark;
  std::optional<StagingFile> file;
  std::optional<H264Mp4Writer> writer;
  std::uint64_t written = 0;

  std::expected<void, std::string> encode(const Picture& picture, std::uint64_t count) {
    if (count == 0) return {};
    std::vector<std::uint8_t> frame;
    std::uint32_t w = picture.width, h = picture.height;
    if (crop && crop->left + crop->width <= w && crop->top + crop->height <= h) {
      frame = crop_rgba(picture.rgba, picture.width, *crop);
      w = crop->width;
      h = crop->height;
    } else {
      frame = picture.rgba;
    }
    if (watermark) stamp_watermark(*watermark, frame, w, h);
    if (!writer) {
      if (file) return std::unexpected(std::string("the export destination was already initialized"));
      UniqueFd fd(::dup(staging_fd));
      if (!fd) return std::unexpected(fmt::format("could not prepare the export file: {}", system_error_text(errno)));
      file.emplace(StagingFile::adopt("timelapse export", std::move(fd)));
      file->release();  // the staged write owns the name
      auto started = H264Mp4Writer::start(*file, w, h, kTimelapseFps, 19, H264Encoder::OpenH264);
      if (!started) return std::unexpected(started.error());
      writer.emplace(std::move(*started));
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      if (auto e = writer->encode_frame(frame, 1); !e) return e;
      ++written;
    }
    return {};
  }
};

struct DecoderGuard {
  ISVCDecoder* decoder = nullptr;
  ~DecoderGuard() {
    if (decoder) {
      decoder->Uninitialize();
      WelsDestroyDecoder(decoder);
    }
  }
};

std::expected<void, std::string> reencode_timelapse_segments(const TimelapseExportJob& job, int staging_fd,
                                                             const std::optional<CropRect>& crop,
                                                             std::optional<WatermarkStamp> watermark) {
  std::vector<TimelapseSegmentReader> segments;
  for (const auto& path : job.segment_paths) {
    auto segment = open_timelapse_segment(path);
    if (!segment) return std::unexpected(segment.error());
    if (segment->codec == 1)
      return std::unexpected(std::string(
          "this timelapse was recorded as HEVC by an older version. Export it with Real speed timing and no crop, "
          "watermark, or end card (those need a re-encode, which is only available for H.264 timelapses)."));
    segments.push_back(std::move(*segment));
  }
  const double step = job.retimed ? std::max(static_cast<double>(job.frame_step), 0.0001) : 1.0;
  ReencodeOutput out{job, staging_fd, crop, std::move(watermark), {}, {}, 0};
  std::uint64_t index = 0, last_end = 0;
  Picture last;
  for (auto& segment : segments) {
    DecoderGuard guard;
    SDecodingParam param{};
    param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_DEFAULT;
    if (auto missing = load_system_libraries({SystemLibrary::OpenH264}))
      return std::unexpected("could not start the H.264 decoder: the video library could not be loaded: " + *missing);
    if (WelsCreateDecoder(&guard.decoder) != 0 || !guard.decoder)
      return std::unexpected(std::string("could not start the H.264 decoder: the library refused"));
    if (const long r = guard.decoder->Initialize(&param); r != 0) {
      WelsDestroyDecoder(guard.decoder);
      guard.decoder = nullptr;
      return std::unexpected(fmt::format("could not start the H.264 decoder: status {}", r));
    }
    int trace = WELS_LOG_QUIET, threads = 0, concealment = 0;
    guard.decoder->SetOption(DECODER_OPTION_TRACE_LEVEL, &trace);
    guard.decoder->SetOption(DECODER_OPTION_NUM_OF_THREADS, &threads);
    guard.decoder->SetOption(DECODER_OPTION_ERROR_CON_IDC, &concealment);
    bool first_sample = true;
    for (;;) {
      auto sample = read_next_segment_sample(segment);
      if (!sample) return std::unexpected(sample.error());
      if (!*sample) break;
      auto stream = avcc_to_annex_b(segment, (*sample)->bytes, first_sample);
      if (!stream) return std::unexpected(stream.error());
      first_sample = false;
      unsigned char* planes[3] = {};
      SBufferInfo info{};
      const DECODING_STATE state = guard.decoder->DecodeFrameNoDelay(stream->data(), static_cast<int>(stream->size()),
                                                                    planes, &info);
      if (state != dsErrorFree)
        return std::unexpected(fmt::format("could not decode a timelapse frame: status {}", static_cast<int>(state)));
      if (info.iBufferStatus != 1) {
        int remaining = 0;
        guard.decoder->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &remaining);
        if (remaining != 0) {
          info = SBufferInfo{};
          guard.decoder->FlushFrame(planes, &info);
        }
        if (info.iBufferStatus != 1) continue;
      }
      const auto w = static_cast<std::uint32_t>(info.UsrData.sSystemBuffer.iWidth);
      const auto h = static_cast<std::uint32_t>(info.UsrData.sSystemBuffer.iHeight);
      if (std::max(w, h) > 3840 || std::min(w, h) > 2160)
        return std::unexpected(fmt::format("a timelapse frame is {}x{}, larger than this build can re-encode", w, h));
      i420_to_rgba(info, planes, last);
      const std::uint64_t end = timelapse_picture_end_tick(index++, step);
      if (end > last_end) {
        if (auto e = out.encode(last, end - last_end); !e) return e;
        last_end = end;
      }
    }
  }
  if (job.end_card_s > 0.0f && !last.rgba.empty())
    if (auto e = out.encode(last, static_cast<std::uint64_t>(std::round(30.0 * job.end_card_s))); !e) return e;
  if (out.written == 0 || !out.writer) return std::unexpected(std::string("the timelapse contained no decodable frames"));
  if (auto f = out.writer->finish(); !f) return f;
  if (auto f = out.file->flush(); !f) return f;
  return {};
}

std::expected<void, std::string> copy_segment(const fs::path& path, int staging_fd) {
  UniqueFd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source) return std::unexpected(fmt::format("export copy failed: {}", system_error_text(errno)));
  for (;;) {
    const ssize_t n = ::sendfile(staging_fd, source.get(), nullptr, 1 << 30);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(fmt::format("export copy failed: {}", system_error_text(errno)));
    if (n == 0) return {};
  }
}

}  // namespace

std::expected<std::uint64_t, std::string> run_timelapse_export(const TimelapseExportJob& job) {
  const std::uint32_t w = job.first_size.first + (job.first_size.first & 1);
  const std::uint32_t h = job.first_size.second + (job.first_size.second & 1);
  const std::optional<CropRect> crop =
      job.aspect != TimelapseAspect::Native && w >= 2 && h >= 2 ? timelapse_crop_rect(w, h, job.aspect) : std::nullopt;
  std::optional<WatermarkStamp> watermark;
  if (job.watermark) {
    auto stamp = prepare_watermark(*job.watermark, crop ? crop->width : w, crop ? crop->height : h);
    if (!stamp) return std::unexpected(stamp.error());
    watermark = std::move(*stamp);
  }
  auto destination = prepare_save_destination(job.destination);
  if (!destination) return std::unexpected(destination.error());
  auto staging = create_staging_file(*destination);
  if (!staging) return std::unexpected(staging.error());
  const fs::path staging_path = staging->first;
  UniqueFd fd = std::move(staging->second);
  std::optional<FileIdentity> identity;
  auto fail = [&](std::string_view cause) -> std::unexpected<std::string> {
    fd.reset();
    return std::unexpected(describe_staging_write_failure(staging_path, cause, identity));
  };
  if (auto seen = inspect_opened_destination(fd.get())) identity = *seen;
  else return fail(seen.error());
  if (destination->existing_file)
    if (auto copied = copy_destination_permissions(destination->existing_file, fd.get()); !copied)
      return fail(copied.error());
  if (job.segment_paths.empty()) return fail("no segments to export");
  const bool plain = !crop && !job.retimed && !watermark && !(job.end_card_s > 0.0f);
  std::expected<void, std::string> written;
  bool reencode = !plain;
  if (plain && job.segment_paths.size() == 1) {
    written = copy_segment(job.segment_paths.front(), fd.get());
  } else if (plain) {
    auto joined = join_timelapse_segments(job, fd.get());
    if (!joined) written = std::unexpected(joined.error());
    else reencode = *joined == JoinEnd::NeedsReencode;
    if (reencode && ::ftruncate(fd.get(), 0) != 0) return fail(system_error_text(errno));
    if (reencode) ::lseek(fd.get(), 0, SEEK_SET);
  }
  if (written && reencode) written = reencode_timelapse_segments(job, fd.get(), crop, std::move(watermark));
  if (!written) return fail(written.error());
  if (const int e = sync_fully(fd.get())) return fail(system_error_text(e));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fail(system_error_text(errno));
  fd.reset();
  auto committed = commit_staging_file(*destination, staging_path);
  if (!committed) return std::unexpected(describe_staging_write_failure(staging_path, committed.error(), identity));
  return static_cast<std::uint64_t>(st.st_size);
}

TimelapseExportHandle::TimelapseExportHandle(TimelapseExportJob job)
    : destination_(job.destination),
      done_(std::make_shared<std::atomic<bool>>(false)),
      outcome_(std::make_shared<Outcome>()) {
  thread_ = std::thread([job = std::move(job), done = done_, outcome = outcome_] {
    try {
      outcome->result = run_timelapse_export(job);
    } catch (...) {
      outcome->crashed = true;
    }
    done->store(true);
  });
}

TimelapseExportHandle::~TimelapseExportHandle() {
  if (thread_.joinable()) thread_.join();
}

std::optional<TimelapseExportHandle::Outcome> TimelapseExportHandle::poll() {
  if (!done_->load() || !thread_.joinable()) return std::nullopt;
  thread_.join();
  return *outcome_;
}

}  // namespace quoril

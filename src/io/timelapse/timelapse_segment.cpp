#include "io/timelapse/timelapse_segment.h"
#include "io/timelapse/segment_reader_state.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common/system_error.h"
#include "files/file_syscalls.h"
#include "common/system_libraries/system_library.h"

namespace quoril {

namespace fs = std::filesystem;


TimelapseSegmentReader::TimelapseSegmentReader() = default;
TimelapseSegmentReader::TimelapseSegmentReader(TimelapseSegmentReader&&) noexcept = default;
TimelapseSegmentReader& TimelapseSegmentReader::operator=(TimelapseSegmentReader&&) noexcept = default;
TimelapseSegmentReader::~TimelapseSegmentReader() = default;

namespace {

std::string segment_av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

int read_cb(void* opaque, std::uint8_t* buffer, int length) {
  auto* s = static_cast<SegmentReaderState*>(opaque);
  const ssize_t n = ::read(s->fd.get(), buffer, static_cast<std::size_t>(length));
  if (n < 0) return AVERROR(errno);
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

std::int64_t seek_cb(void* opaque, std::int64_t offset, int whence) {
  auto* s = static_cast<SegmentReaderState*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return s->size;
  const off_t at = ::lseek(s->fd.get(), offset, whence);
  return at < 0 ? AVERROR(errno) : at;
}

// avcC: version, profile, compatibility, level, length size, then the SPS and PPS lists.
std::expected<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>, std::string> parameter_sets_of(
    const std::uint8_t* data, std::size_t size) {
  if (!data || size < 7) return std::unexpected(std::string("the avcC record is missing or too short"));
  std::size_t at = 5;
  auto read_list = [&](std::size_t count, const char* what) -> std::expected<std::vector<std::uint8_t>, std::string> {
    std::vector<std::uint8_t> first;
    for (std::size_t i = 0; i < count; ++i) {
      if (at + 2 > size) return std::unexpected(fmt::format("the avcC record ends inside its {}", what));
      const std::size_t n = (std::size_t{data[at]} << 8) | data[at + 1];
      at += 2;
      if (at + n > size) return std::unexpected(fmt::format("the avcC record ends inside its {}", what));
      if (i == 0) first.assign(data + at, data + at + n);
      at += n;
    }
    if (first.empty()) return std::unexpected(fmt::format("the avcC record has no {}", what));
    return first;
  };
  auto sps = read_list(data[at++] & 0x1f, "sequence parameter set");
  if (!sps) return std::unexpected(sps.error());
  if (at >= size) return std::unexpected(std::string("the avcC record has no picture parameter set"));
  auto pps = read_list(data[at++], "picture parameter set");
  if (!pps) return std::unexpected(pps.error());
  return std::pair{std::move(*sps), std::move(*pps)};
}

}  // namespace

std::expected<TimelapseSegmentReader, std::string> open_timelapse_segment(const fs::path& path) {
  const std::string shown = path.string();
  auto state = std::make_unique<SegmentReaderState>();
  state->fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!state->fd)
    return std::unexpected(fmt::format("could not open the timelapse segment {}: {}", shown, system_error_text(errno)));
  struct stat st{};
  if (::fstat(state->fd.get(), &st) != 0)
    return std::unexpected(fmt::format("could not stat the timelapse segment: {}", system_error_text(errno)));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("could not read the timelapse segment {}: not a regular file", shown));
  state->size = st.st_size;
  auto header_failed = [&](const std::string& why) {
    return std::unexpected(fmt::format("could not read the timelapse segment {}: {}", shown, why));
  };
  if (auto missing = load_system_libraries({SystemLibrary::Avformat, SystemLibrary::Avutil}))
    return header_failed("the video libraries could not be loaded: " + *missing);
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(8192));
  state->io = buffer ? avio_alloc_context(buffer, 8192, 0, state.get(), read_cb, nullptr, seek_cb) : nullptr;
  if (!state->io) {
    av_free(buffer);
    return header_failed("out of memory");
  }
  state->format = avformat_alloc_context();
  if (!state->format) return header_failed("out of memory");
  state->format->pb = state->io;
  state->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Only the MP4 reader, and it may not open other files or URLs.
  state->format->format_whitelist = av_strdup("mov,mp4,m4a,3gp,3g2,mj2");
  state->format->protocol_whitelist = av_strdup("");
  const AVInputFormat* mov = av_find_input_format("mov");
  if (const int r = avformat_open_input(&state->format, nullptr, mov, nullptr); r < 0) {
    state->format = nullptr;  // freed by the failed open
    return header_failed(segment_av_text(r));
  }
  TimelapseSegmentReader out;
  out.path = path;
  AVStream* video = nullptr;
  for (unsigned i = 0; i < state->format->nb_streams && !video; ++i) {
    AVStream* s = state->format->streams[i];
    if (s->codecpar->codec_id == AV_CODEC_ID_H264) video = s, out.codec = 0;
  }
  for (unsigned i = 0; i < state->format->nb_streams && !video; ++i) {
    AVStream* s = state->format->streams[i];
    if (s->codecpar->codec_id == AV_CODEC_ID_HEVC) video = s, out.codec = 1;
  }
  if (!video) return std::unexpected(fmt::format("{} contains no video track", shown));
  state->stream = video->index;
  out.track_id = static_cast<std::uint32_t>(std::max(video->id, 0));
  out.width = static_cast<std::uint32_t>(std::max(video->codecpar->width, 0));
  out.height = static_cast<std::uint32_t>(std::max(video->codecpar->height, 0));
  out.timescale = video->time_base.num == 1 && video->time_base.den > 0 ? static_cast<std::uint32_t>(video->time_base.den)
                                                                        : 0;
  const int entries = avformat_index_get_entries_count(video);
  const std::uint64_t declared =
      video->nb_frames > 0 ? static_cast<std::uint64_t>(video->nb_frames) : static_cast<std::uint64_t>(entries);
  // Every sample, listed or uniform, is at most one RGBA frame plus 1 MiB and inside the file.
  state->max_sample = std::min<std::uint64_t>(static_cast<std::uint64_t>(state->size),
                                              std::uint64_t{out.width} * 4 * out.height + 1048576);
  bool timed = false;
  for (int i = 0; i < entries; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(video, i);
    if (!e) continue;
    if (static_cast<std::uint64_t>(e->size) > state->max_sample) return header_failed("declared frame size is too large");
    if (i > 0 && e->timestamp != avformat_index_get_entry(video, 0)->timestamp) timed = true;
  }
  if (declared > (static_cast<std::uint64_t>(state->size) >> 1) || declared > UINT32_MAX)
    return header_failed("declared sample count is too large");
  if (declared > 1 && !timed) return header_failed("missing sample timing table");
  out.sample_count = static_cast<std::uint32_t>(declared);
  if (out.codec == 0) {
    auto sets = parameter_sets_of(video->codecpar->extradata, static_cast<std::size_t>(video->codecpar->extradata_size));
    if (!sets) return std::unexpected(fmt::format("segment has no H.264 parameter sets: {}", sets.error()));
    out.sps = std::move(sets->first);
    out.pps = std::move(sets->second);
  }
  state->packet = av_packet_alloc();
  if (!state->packet) return header_failed("out of memory");
  out.reader = std::move(state);
  return out;
}

std::expected<std::optional<SegmentSample>, std::string> read_next_segment_sample(TimelapseSegmentReader& segment) {
  SegmentReaderState& s = *segment.reader;
  for (;;) {
    av_packet_unref(s.packet);
    const int r = av_read_frame(s.format, s.packet);
    if (r == AVERROR_EOF) return std::optional<SegmentSample>{};
    if (r < 0) return std::unexpected(fmt::format("could not read a segment frame: {}", segment_av_text(r)));
    if (s.packet->stream_index != s.stream) continue;
    if (static_cast<std::uint64_t>(s.packet->size) > s.max_sample)
      return std::unexpected(fmt::format("could not read the timelapse segment {}: declared frame size is too large",
                                         segment.path.string()));
    SegmentSample out;
    out.bytes.assign(s.packet->data, s.packet->data + s.packet->size);
    out.start = s.packet->dts == AV_NOPTS_VALUE ? 0 : s.packet->dts;
    out.duration = s.packet->duration;
    out.composition_offset = s.packet->pts == AV_NOPTS_VALUE ? 0 : s.packet->pts - out.start;
    out.sync = (s.packet->flags & AV_PKT_FLAG_KEY) != 0;
    return std::optional<SegmentSample>{std::move(out)};
  }
}

std::optional<int> avcc_prefix_width(const std::vector<std::uint8_t>& sample) {
  if (sample.empty()) return std::nullopt;
  for (const int width : {4, 2, 3, 1}) {
    std::size_t at = 0;
    bool fits = true;
    while (at < sample.size()) {
      if (at + static_cast<std::size_t>(width) > sample.size()) {
        fits = false;
        break;
      }
      std::size_t n = 0;
      for (int i = 0; i < width; ++i) n = (n << 8) | sample[at + static_cast<std::size_t>(i)];
      at += static_cast<std::size_t>(width);
      if (n == 0 || n > sample.size() - at) {
        fits = false;
        break;
      }
      at += n;
    }
    if (fits) return width;
  }
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, std::string> avcc_to_annex_b(const TimelapseSegmentReader& segment,
                                                                      const std::vector<std::uint8_t>& sample,
                                                                      bool parameter_sets) {
  static constexpr std::uint8_t kStart[4] = {0, 0, 0, 1};
  const auto width = avcc_prefix_width(sample);
  if (!width) return std::unexpected(std::string("segment sample is not valid AVCC data"));
  std::vector<std::uint8_t> out;
  out.reserve(sample.size() + 64 + segment.sps.size() + segment.pps.size());
  if (parameter_sets) {
    for (const auto* set : {&segment.sps, &segment.pps}) {
      out.insert(out.end(), kStart, kStart + 4);
      out.insert(out.end(), set->begin(), set->end());
    }
  }
  std::size_t at = 0;
  while (at < sample.size()) {
    std::size_t n = 0;
    for (int i = 0; i < *width; ++i) n = (n << 8) | sample[at + static_cast<std::size_t>(i)];
    at += static_cast<std::size_t>(*width);
    out.insert(out.end(), kStart, kStart + 4);
    out.insert(out.end(), sample.begin() + static_cast<std::ptrdiff_t>(at),
               sample.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  return out;
}

}  // namespace quoril

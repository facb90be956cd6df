// Inside the timelapse area: the open container behind a TimelapseSegmentReader, shared by
// the reader and the join that copies its samples into another file.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>

#include "files/file_syscalls.h"

namespace quoril {

struct SegmentReaderState {
  UniqueFd fd;
  std::int64_t size = 0;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVPacket* packet = nullptr;
  int stream = -1;
  std::uint64_t max_sample = 0;

  ~SegmentReaderState() {
    av_packet_free(&packet);
    if (format) avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
};

}  // namespace quoril

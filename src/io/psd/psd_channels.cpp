#include "io/psd/psd_channels.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace quoril {

namespace {

bool mul_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return __builtin_mul_overflow(a, b, &out); }

std::uint8_t encode_float_sample(float v, bool& brighter, PsdTransfer transfer) {
  if (v > 1.0f) brighter = true;
  if (std::isnan(v)) v = 0.0f;
  v = std::clamp(v, 0.0f, 1.0f);
  if (transfer == PsdTransfer::Encode)
    v = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  const float scaled = v * 255.0f + (v >= 0.0f ? 0.49999997f : -0.49999997f);
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(scaled), 0, 255));
}

void undo_prediction(std::span<std::uint8_t> row, std::uint16_t depth) {
  if (row.size() <= 1) return;
  if (depth == 16) {
    for (std::size_t i = 2; i + 1 < row.size(); i += 2) {
      const std::uint16_t sum = std::uint16_t(psd_be16(&row[i]) + psd_be16(&row[i - 2]));
      row[i] = std::uint8_t(sum >> 8);
      row[i + 1] = std::uint8_t(sum);
    }
    return;
  }
  for (std::size_t i = 1; i < row.size(); ++i) row[i] = std::uint8_t(row[i] + row[i - 1]);
  if (depth != 32) return;
  // The summed row holds four planes of bytes, most significant first: put each sample's
  // bytes back together.
  const std::size_t width = row.size() / 4;
  std::vector<std::uint8_t> planes(row.begin(), row.end());
  for (std::size_t i = 0; i < width; ++i)
    for (std::size_t k = 0; k < 4; ++k) row[i * 4 + k] = planes[k * width + i];
}

}  // namespace

std::uint64_t psd_row_bytes(std::uint64_t width, std::uint16_t depth) {
  if (depth == 1) return (width + 7) / 8;
  return width * (depth / 8);
}

std::expected<void, std::string> unpack_packbits_row(std::span<const std::uint8_t> row, std::uint64_t expected,
                                                     std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  std::size_t i = 0;
  while (i < row.size()) {
    const std::uint8_t n = row[i++];
    if (n == 128) continue;
    const std::size_t made = out.size() - start;
    if (n > 128) {
      const std::size_t count = 257 - n;
      if (made + count > expected) return std::unexpected(std::string("PackBits row overran expected length"));
      if (i >= row.size()) return std::unexpected(std::string(kPsdUnexpectedEnd));
      out.insert(out.end(), count, row[i++]);
    } else {
      const std::size_t count = std::size_t{n} + 1;
      if (made + count > expected) return std::unexpected(std::string("PackBits row overran expected length"));
      if (row.size() - i < count) return std::unexpected(std::string(kPsdUnexpectedEnd));
      out.insert(out.end(), row.begin() + std::ptrdiff_t(i), row.begin() + std::ptrdiff_t(i + count));
      i += count;
    }
  }
  if (out.size() - start != expected)
    return std::unexpected(fmt::format("PackBits row decoded to {} bytes; expected {}", out.size() - start, expected));
  return {};
}

std::expected<PackBitsTable, std::string> read_packbits_row_table(std::span<const std::uint8_t> bytes,
                                                                  std::uint64_t rows, bool psb,
                                                                  std::string_view label) {
  if (rows > kPsdChannelPixelsMax) return std::unexpected(fmt::format("{} has too many PackBits rows ({})", label, rows));
  const std::uint64_t entry = psb ? 4 : 2;
  if (bytes.size() / entry < rows) return std::unexpected(fmt::format("{} PackBits row-length table is truncated", label));
  PackBitsTable table;
  table.lengths.reserve(rows);
  std::uint64_t sum = 0;
  for (std::uint64_t r = 0; r < rows; ++r) {
    const std::uint8_t* p = bytes.data() + r * entry;
    const std::uint64_t n = psb ? psd_be32(p) : psd_be16(p);
    if (__builtin_add_overflow(sum, n, &sum)) return std::unexpected(fmt::format("{} PackBits row lengths overflow", label));
    table.lengths.push_back(n);
  }
  table.payload = bytes.subspan(rows * entry);
  if (table.payload.size() < sum)
    return std::unexpected(
        fmt::format("{} PackBits rows declare {} bytes, but only {} remain", label, sum, table.payload.size()));
  if (table.payload.size() > sum)
    return std::unexpected(fmt::format("{} PackBits payload has {} trailing bytes after its declared rows", label,
                                       table.payload.size() - sum));
  return table;
}

std::expected<std::vector<std::uint8_t>, std::string> inflate_psd_zip_channel(std::span<const std::uint8_t> compressed,
                                                                              std::uint64_t row_bytes,
                                                                              std::uint64_t rows, bool predicted,
                                                                              std::uint16_t depth) {
  std::uint64_t expected = 0;
  if (mul_overflows(row_bytes, rows, expected)) return std::unexpected(std::string("PSD channel size overflow"));
  if (expected == 0) return std::vector<std::uint8_t>{};
  std::uint64_t reach = 0;
  if (!mul_overflows(compressed.size(), kPsdZipRatioMax, reach) && reach < expected)
    return std::unexpected(std::string("PSD ZIP channel is too small for its declared size"));
  // One spare byte tells a stream that holds more than the channel from one that fits.
  std::vector<std::uint8_t> out(expected + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::unexpected(std::string("could not decode ZIP PSD channel (zlib set-up failed)"));
  std::uint64_t in_at = 0, out_at = 0;
  int status = Z_OK;
  // zlib counts in 32 bits: feed and drain in slices.
  for (;;) {
    z.next_in = const_cast<Bytef*>(compressed.data() + in_at);
    z.avail_in = static_cast<uInt>(std::min<std::uint64_t>(compressed.size() - in_at, 1u << 30));
    z.next_out = out.data() + out_at;
    z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(out.size() - out_at, 1u << 30));
    const uInt in_before = z.avail_in, out_before = z.avail_out;
    status = inflate(&z, Z_NO_FLUSH);
    in_at += in_before - z.avail_in;
    out_at += out_before - z.avail_out;
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    if (in_before == z.avail_in && out_before == z.avail_out) break;  // no progress: input or room ran out
  }
  const std::string message = z.msg ? z.msg : "";
  inflateEnd(&z);
  if (status != Z_STREAM_END && out_at <= expected) {
    if (status == Z_OK || status == Z_BUF_ERROR)
      return std::unexpected(std::string("could not decode ZIP PSD channel (the stream ends early)"));
    return std::unexpected(fmt::format("could not decode ZIP PSD channel ({})", message.empty() ? "corrupt data" : message));
  }
  if (out_at != expected) return std::unexpected(std::string("PSD ZIP channel decoded to the wrong size"));
  out.pop_back();
  if (predicted)
    for (std::uint64_t r = 0; r < rows; ++r)
      undo_prediction(std::span<std::uint8_t>(out.data() + r * row_bytes, row_bytes), depth);
  return out;
}

std::vector<std::uint8_t> convert_psd_samples_to_8bit(std::uint16_t depth, std::vector<std::uint8_t>&& bytes,
                                                      std::uint64_t width, bool& brighter, PsdTransfer transfer) {
  if (depth == 8) return std::move(bytes);
  std::vector<std::uint8_t> out;
  if (depth == 1) {
    const std::uint64_t row_bytes = (width + 7) / 8;
    const std::uint64_t rows = row_bytes == 0 ? 0 : bytes.size() / row_bytes;
    out.resize(rows * width);
    for (std::uint64_t r = 0; r < rows; ++r)
      for (std::uint64_t x = 0; x < width; ++x)
        out[r * width + x] = (bytes[r * row_bytes + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    return out;
  }
  if (depth == 16) {
    out.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<std::uint8_t>((std::uint32_t{psd_be16(&bytes[i * 2])} * 255 + 32'767) / 65'535);
    return out;
  }
  out.resize(bytes.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = encode_float_sample(std::bit_cast<float>(psd_be32(&bytes[i * 4])), brighter, transfer);
  return out;
}

std::expected<void, std::string> decode_psd_layer_channel_rows(PsdCursor& cursor, std::uint64_t width,
                                                               std::uint64_t height, std::uint64_t length,
                                                               PsdHeaderWord header, PsdTransfer transfer,
                                                               bool& brighter, const PsdChannelRows& rows) {
  const std::uint16_t depth = header.depth();
  const std::uint64_t row_bytes = psd_row_bytes(width, depth);
  std::uint64_t expected = 0, pixels = 0;
  if (mul_overflows(row_bytes, height, expected)) return std::unexpected(std::string("PSD channel size overflow"));
  if (mul_overflows(width, height, pixels) || pixels > kPsdChannelPixelsMax)
    return std::unexpected(std::string("PSD channel rectangle is too large"));
  auto data = cursor.take(length);
  if (!data) return std::unexpected(data.error());
  if (length < 2) return std::unexpected(std::string(kPsdUnexpectedEnd));
  const std::uint16_t compression = psd_be16(data->data());
  const auto body = data->subspan(2);
  // Raw and PackBits samples are handed over a group of rows at a time, so a layer's channel
  // never stands whole beside the canvas it goes into.
  const std::uint64_t group = std::max<std::uint64_t>(1, kPsdChannelGroupBytes / std::max<std::uint64_t>(row_bytes, 1));
  const auto hand_over = [&](std::uint64_t first_row, std::vector<std::uint8_t>&& bytes) {
    const std::vector<std::uint8_t> samples = convert_psd_samples_to_8bit(depth, std::move(bytes), width, brighter, transfer);
    rows(first_row, samples);
  };
  switch (compression) {
    case 0:
      if (body.size() != expected)
        return std::unexpected(fmt::format("PSD raw channel has {} sample bytes; expected {}", body.size(), expected));
      for (std::uint64_t r = 0; r < height; r += group) {
        const auto part = body.subspan(r * row_bytes, std::min(group, height - r) * row_bytes);
        hand_over(r, std::vector<std::uint8_t>(part.begin(), part.end()));
      }
      return {};
    case 1: {
      auto table = read_packbits_row_table(body, height, header.psb(), "PSD layer channel");
      if (!table) return std::unexpected(table.error());
      std::vector<std::uint8_t> bytes;
      std::uint64_t at = 0;
      for (std::uint64_t r0 = 0; r0 < height; r0 += group) {
        const std::uint64_t r1 = std::min(height, r0 + group);
        bytes.clear();
        bytes.reserve(std::min((r1 - r0) * row_bytes, kPsdPackBitsReserveMax));
        for (std::uint64_t r = r0; r < r1; ++r) {
          const auto row = table->payload.subspan(at, table->lengths[r]);
          at += table->lengths[r];
          if (auto unpacked = unpack_packbits_row(row, row_bytes, bytes); !unpacked)
            return std::unexpected(fmt::format("PSD layer PackBits row {}: {}", r + 1, unpacked.error()));
        }
        hand_over(r0, std::move(bytes));
        bytes = {};
      }
      return {};
    }
    case 2:
    case 3: {
      auto inflated = inflate_psd_zip_channel(body, row_bytes, height, compression == 3, depth);
      if (!inflated) return std::unexpected(inflated.error());
      hand_over(0, std::move(*inflated));
      return {};
    }
    default: return std::unexpected(fmt::format("unknown PSD channel compression ({})", compression));
  }
}

std::expected<std::vector<std::uint8_t>, std::string> decode_psd_layer_channel(PsdCursor& cursor, std::uint64_t width,
                                                                               std::uint64_t height,
                                                                               std::uint64_t length,
                                                                               PsdHeaderWord header,
                                                                               PsdTransfer transfer, bool& brighter) {
  std::vector<std::uint8_t> plane;
  auto done = decode_psd_layer_channel_rows(cursor, width, height, length, header, transfer, brighter,
                                            [&](std::uint64_t, std::span<const std::uint8_t> samples) {
                                              if (plane.empty()) plane.reserve(width * height);
                                              plane.insert(plane.end(), samples.begin(), samples.end());
                                            });
  if (!done) return std::unexpected(done.error());
  return plane;
}

std::optional<PsdRowChannel> take_psd_row_channel(PsdCursor& cursor, std::uint64_t width, std::uint64_t height,
                                                  std::uint64_t length, PsdHeaderWord header) {
  if (header.depth() != 8) return std::nullopt;
  std::uint64_t pixels = 0;
  if (mul_overflows(width, height, pixels) || pixels > kPsdChannelPixelsMax) return std::nullopt;
  PsdCursor ahead = cursor;
  auto data = ahead.take(length);
  if (!data || length < 2) return std::nullopt;
  const std::uint16_t compression = psd_be16(data->data());
  const auto body = data->subspan(2);
  PsdRowChannel out;
  out.width = width;
  out.height = height;
  if (compression == 0) {
    if (body.size() != pixels) return std::nullopt;
    out.samples = body;
  } else if (compression == 1) {
    auto table = read_packbits_row_table(body, height, header.psb(), "PSD layer channel");
    if (!table) return std::nullopt;
    out.samples = table->payload;
    out.starts.reserve(height + 1);
    std::uint64_t at = 0;
    for (const std::uint64_t n : table->lengths) {
      out.starts.push_back(at);
      at += n;  // the table's check keeps the sum within the payload
    }
    out.starts.push_back(at);
  } else {
    return std::nullopt;
  }
  cursor = ahead;
  return out;
}

std::expected<void, PsdRowFailure> decode_psd_channel_rows_at(const PsdRowChannel& channel, std::uint64_t first,
                                                             std::uint64_t count, std::vector<std::uint8_t>& out) {
  const std::uint64_t end = std::min(channel.height, first + count);
  if (channel.starts.empty()) {
    if (first < end) {
      const auto part = channel.samples.subspan(first * channel.width, (end - first) * channel.width);
      out.insert(out.end(), part.begin(), part.end());
    }
    return {};
  }
  for (std::uint64_t r = first; r < end; ++r) {
    const auto row = channel.samples.subspan(channel.starts[r], channel.starts[r + 1] - channel.starts[r]);
    if (auto unpacked = unpack_packbits_row(row, channel.width, out); !unpacked)
      return std::unexpected(PsdRowFailure{r, fmt::format("PSD layer PackBits row {}: {}", r + 1, unpacked.error())});
  }
  return {};
}

}  // namespace quoril

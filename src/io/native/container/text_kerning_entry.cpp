#include "io/native/container/text_kerning_entry.h"

#include "records/record_writer.h"

#include <fmt/format.h>

#include <cstring>

namespace quoril {

namespace {

constexpr char kKerningMagic[4] = {'K', 'E', 'R', 'N'};
constexpr std::uint16_t kKerningVersion = 1;
constexpr std::size_t kKerningHeaderSize = 4 + 2 + 4;

}  // namespace

std::vector<std::uint8_t> encode_text_kerning(std::span<const std::uint64_t> ids) {
  std::vector<std::uint8_t> out;
  ByteVectorSink sink(out);
  RecordWriter w(sink);
  w.put(kKerningMagic, sizeof kKerningMagic);
  w.put_value(kKerningVersion);
  w.put_value(static_cast<std::uint32_t>(ids.size()));
  for (std::uint64_t id : ids) w.put_value(id);
  return out;
}

std::expected<std::vector<std::uint64_t>, std::string> decode_text_kerning(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 6) return std::unexpected("too short");
  if (std::memcmp(bytes.data(), kKerningMagic, sizeof kKerningMagic) != 0)
    return std::unexpected("not a kerning entry");
  std::uint16_t version = 0;
  std::memcpy(&version, bytes.data() + 4, sizeof version);
  if (version == 0) return std::unexpected(fmt::format("version {} is not known", version));
  if (bytes.size() < kKerningHeaderSize) return std::unexpected("too short");
  std::uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 6, sizeof count);
  if (count > kTextKerningIdLimit)
    return std::unexpected(fmt::format("{} ids is more than the limit of {}", count, kTextKerningIdLimit));
  if ((bytes.size() - kKerningHeaderSize) / sizeof(std::uint64_t) < count)
    return std::unexpected(fmt::format("{} bytes hold fewer ids than the count {}", bytes.size(), count));
  std::vector<std::uint64_t> ids(count);
  if (count) std::memcpy(ids.data(), bytes.data() + kKerningHeaderSize, count * sizeof(std::uint64_t));
  return ids;
}

}  // namespace quoril

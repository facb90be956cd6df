/*
 * Works out how large a container will be before it is written, and refuses one that the ZIP32
 * format cannot hold. It adds up the local part and the central directory separately, joins them
 * with the end record, then checks the total size and the entry count. The sums are checked for
 * 64-bit overflow as they grow, so the limits are tested against true values.
 */
#include "io/native/container/container_layout.h"

#include "io/native/container/zip_layout.h"

#include <fmt/format.h>

#include <limits>

namespace quoril {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Tests the room left before each addition, so the sum cannot wrap: with 5 left, adding 6 returns
// false. Values added earlier in the same call stay in the sum, so after a failure the plan has to
// be dropped.
bool add_to(std::uint64_t& sum, std::uint64_t a, std::uint64_t b = 0, std::uint64_t c = 0) {
  for (const std::uint64_t v : {a, b, c}) {
    if (kU64Max - sum < v) return false;
    sum += v;
  }
  return true;
}

}  // namespace

// Lengths count as the exact bytes stored. The mimetype and the manifest are always included, and
// the three optional entries only when a length is given.
std::expected<ContainerSizePlan, std::string> plan_container_size(
    std::uint64_t manifest_length, std::span<const PlannedEntry> streams,
    std::optional<std::uint64_t> thumbnail_length, std::optional<std::uint64_t> aids_length,
    std::optional<std::uint64_t> kerning_length) {
  const std::string container_overflow = "native container size overflowed";
  const std::string central_overflow = "native central directory size overflowed";
  ContainerSizePlan plan;
  plan.local_size = kZipLocalHeaderSize + kMimetypeEntryName.size() + kContainerMimetype.size();
  if (!add_to(plan.local_size, kZipLocalHeaderSize + kManifestEntryName.size(), manifest_length))
    return std::unexpected(container_overflow);
  // Each entry's name is counted twice in the plan, once in its local header and once in its
  // central one.
  plan.central_size =
      2 * kZipCentralHeaderSize + kMimetypeEntryName.size() + kManifestEntryName.size();
  for (const auto& s : streams) {
    if (!add_to(plan.local_size, kZipLocalHeaderSize, s.name_length, s.data_length))
      return std::unexpected(container_overflow);
    if (!add_to(plan.central_size, kZipCentralHeaderSize, s.name_length))
      return std::unexpected(central_overflow);
  }
  const std::pair<std::string_view, std::optional<std::uint64_t>> trailing[] = {
      {kDrawingAidsEntryName, aids_length},
      {kTextKerningEntryName, kerning_length},
      {kThumbnailEntryName, thumbnail_length}};
  for (const auto& [name, length] : trailing) {
    // An absent length adds nothing, but a length of 0 is a real, empty entry and still costs both
    // headers and its name.
    if (!length) continue;
    if (!add_to(plan.local_size, kZipLocalHeaderSize, name.size(), *length))
      return std::unexpected(container_overflow);
    if (!add_to(plan.central_size, kZipCentralHeaderSize, name.size()))
      return std::unexpected(central_overflow);
  }
  plan.total_size = plan.local_size;
  if (!add_to(plan.total_size, plan.central_size, kZipEndRecordSize))
    return std::unexpected(container_overflow);
  // Exactly 4294967295 bytes still pass. The local and central sizes are parts of this total, so
  // the one check bounds them too.
  if (plan.total_size > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(fmt::format(
        "native container would be {} bytes, past the 4 GiB ZIP32 ceiling", plan.total_size));
  // The 2 stands for the mimetype and the manifest. Three streams and a thumbnail give 2 + 3 + 1 =
  // 6.
  plan.entry_count = 2 + std::uint64_t{streams.size()};
  for (const auto& [name, length] : trailing) plan.entry_count += length ? 1 : 0;
  // The count has to fit in 16 bits, so 65535 entries are accepted and 65536 are not.
  if (plan.entry_count > std::numeric_limits<std::uint16_t>::max())
    return std::unexpected(fmt::format(
        "native container would hold {} entries, past the 65535 ZIP32 ceiling",
        plan.entry_count));
  return plan;
}

}  // namespace quoril

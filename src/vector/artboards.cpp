/*
 * Checks a whole Deliverables value and returns the text of the first rule it breaks. List sizes
 * come first, then ids and names, rectangles, the active id, and last the scale and scope of the
 * export sets. Artboards and sets share one list of ids already met, so an id may not occur twice
 * even across the two lists.
 */
#include "vector/artboards.h"

#include "records/doc_extension_records.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace quoril {

namespace {

std::unexpected<std::string> failure(const char* text) {
  return std::unexpected(std::string(text));
}

// The Unicode White_Space characters; an undecodable byte is an ordinary character.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes UTF-8 by hand and stops at the first character that is not white space. An empty string
// is blank; a malformed or cut-off sequence is not.
bool is_blank(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3
                                    : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    // The mask keeps the payload bits of the lead byte. E2 80 83 has length 3, so E2 gives 2, then
    // 0x80, then 0x2003, which is white space.
    char32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      c = (c << 6) | (b & 0x3F);
    }
    if (!is_white_space(c)) return false;
    i += len;
  }
  return true;
}

bool bad_identity(std::uint64_t id, const std::string& name, std::uint64_t next_id,
                  std::vector<std::uint64_t>& seen) {
  // Ids are handed out below next_id, so one at or above it could be given out a second time
  // later.
  if (id == 0 || id >= next_id) return true;
  if (std::find(seen.begin(), seen.end(), id) != seen.end()) return true;
  seen.push_back(id);
  return name.size() > kMaxDeliverableNameBytes || is_blank(name);
}

bool bad_rect(const Artboard& a, std::optional<CanvasBounds> canvas) {
  const auto [min_x, min_y, max_x, max_y] = a.rect;
  // Finiteness comes first because a NaN would slip through the edge comparisons below, which are
  // false for it.
  for (float c : a.rect) {
    if (!std::isfinite(c)) return true;
  }
  if (min_x < 0.0f || min_y < 0.0f) return true;
  if (canvas && (max_x > static_cast<float>(canvas->width) ||
                 max_y > static_cast<float>(canvas->height)))
    return true;
  // A reversed rectangle has a negative difference and fails here too.
  return !(max_x - min_x >= 1.0f) || !(max_y - min_y >= 1.0f);
}

bool bad_objects(const std::vector<std::uint64_t>& ids) {
  if (ids.empty() || ids.size() > kMaxExportSetObjects) return true;
  // Sorting a copy puts a zero in front and duplicates side by side while the caller's order
  // stays: {5, 2, 5} becomes {2, 5, 5}.
  std::vector<std::uint64_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  return sorted.front() == 0 || std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

}  // namespace

std::expected<void, std::string> validate_artboards(const Deliverables& d,
                                                    std::optional<CanvasBounds> canvas) {
  // Checked before the identities, whose duplicate search is linear in the ids already met; this
  // caps it at 512.
  if (d.artboards.size() > kMaxArtboards || d.sets.size() > kMaxExportSets)
    return failure("A document supports at most 256 artboards and 256 export sets.");

  std::vector<std::uint64_t> seen;
  seen.reserve(d.artboards.size() + d.sets.size());
  for (const Artboard& a : d.artboards) {
    if (bad_identity(a.id, a.name, d.next_id, seen))
      return failure("Invalid artboard or export-set identity/name.");
  }
  for (const ExportSet& s : d.sets) {
    if (bad_identity(s.id, s.name, d.next_id, seen))
      return failure("Invalid artboard or export-set identity/name.");
  }

  for (const Artboard& a : d.artboards) {
    if (bad_rect(a, canvas))
      return failure(
          "Artboards must have positive dimensions and fit inside the document canvas. For "
          "more space, enlarge the canvas with Canvas Size in the command palette.");
  }

  // Having no active artboard is valid; an active id must name a listed one.
  if (d.active && std::none_of(d.artboards.begin(), d.artboards.end(),
                               [&](const Artboard& a) { return a.id == *d.active; }))
    return failure("The active artboard no longer exists.");

  for (const ExportSet& s : d.sets) {
    // The finiteness test is needed for NaN, which is neither below the minimum nor above the
    // maximum.
    if (!std::isfinite(s.scale) || s.scale < kMinExportScale || s.scale > kMaxExportScale)
      return failure("Export scale must be between 0.1 and 8.");
    const auto* objects = std::get_if<std::vector<std::uint64_t>>(&s.scope);
    if (objects && bad_objects(*objects))
      return failure("An object export set needs 1 to 4096 unique object IDs.");
    // Layers are optional, but a set that lists them must have an object scope, and they obey the
    // same count, zero and duplicate rules as the objects.
    if (!s.layers.empty() && (!objects || bad_objects(s.layers)))
      return failure("An object export set takes 1 to 4096 unique layers beside its objects.");
  }
  return {};
}

Deliverables clone_artboards(const Deliverables& deliverables) { return deliverables; }

bool artboard_set_eq(const Deliverables& a, const Deliverables& b) { return a == b; }

}  // namespace quoril

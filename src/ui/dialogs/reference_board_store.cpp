/*
 * Converts between the live board and its stored record, copying fields both ways and sharing the
 * pixel buffers. Restoring reads only the first stored board and makes image ids unique, which
 * selection and lookup rely on.
 */
#include "ui/dialogs/reference_board_store.h"

#include <algorithm>
#include <set>

namespace quoril {

namespace {

std::uint64_t smallest_free(const std::set<std::uint64_t>& used) {
  std::uint64_t id = 0;
  while (used.contains(id)) ++id;
  return id;
}

// The fields the live image and its record share by name.
template <class From, class To>
void copy_image_fields(const From& from, To& to) {
  to.id = from.id;
  to.pixels = from.pixels;
  to.width = from.width;
  to.height = from.height;
  to.scale = from.scale;
  to.flip_horizontal = from.flip_horizontal;
  to.flip_vertical = from.flip_vertical;
}

}  // namespace

ReferenceBoard restore_reference_board(const ReferenceBoards& stored) {
  ReferenceBoard b;
  if (stored.boards.empty()) return b;
  const ReferenceBoardData& data = stored.boards.front();
  const std::size_t n = std::min(data.images.size(), kReferenceBoardMax);
  std::set<std::uint64_t> used;
  // All ids are collected before any is replaced, so a new id cannot clash with a later image. Ids
  // 0, 0, 1 become 0, 2, 1, and next_id is then 3.
  for (std::size_t k = 0; k < n; ++k) used.insert(data.images[k].id);
  std::set<std::uint64_t> seen;
  for (std::size_t k = 0; k < n; ++k) {
    const ReferenceImageData& d = data.images[k];
    ReferenceImage i;
    copy_image_fields(d, i);
    if (!seen.insert(d.id).second) {
      i.id = smallest_free(used);
      used.insert(i.id);
    }
    i.position = {d.position[0], d.position[1]};
    b.images.push_back(std::move(i));
  }
  b.next_id = smallest_free(used);
  b.pan = {data.pan[0], data.pan[1]};
  b.zoom = data.zoom;
  // Only changed is raised: opening a document is not an edit, so modified stays false.
  b.changed = true;
  return b;
}

std::optional<ReferenceBoardData> clone_reference_board(const ReferenceBoard& b) {
  if (b.images.empty()) return std::nullopt;
  ReferenceBoardData d;
  for (const ReferenceImage& i : b.images) {
    ReferenceImageData r;
    copy_image_fields(i, r);
    r.position = {i.position.x, i.position.y};
    d.images.push_back(std::move(r));
  }
  d.pan = {b.pan.x, b.pan.y};
  d.zoom = b.zoom;
  return d;
}

}  // namespace quoril

/*
 * Keeps a board's images, stacking order, selection and view consistent while pictures are added,
 * raised, removed or turned, and maps board units to screen points for drawing and hit testing.
 * Adding refuses a picture over the side limit, so a large one has to go through the resampling
 * step first. Functions that take the board raise its changed and modified flags when they alter
 * the image list. Turning an image sees no board, so its caller must raise them.
 */
#include "ui/dialogs/reference_board.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "ui/commands/localisation.h"

namespace quoril {

namespace {

bool has_id(const ReferenceBoard& board, std::uint64_t id) {
  return std::any_of(board.images.begin(), board.images.end(), [&](const ReferenceImage& i) { return i.id == id; });
}

// One pass of a triangle (tent) filter along x, from `sw` columns to `dw`: the filter widens
// with the shrink so every source pixel counts.
std::vector<float> shrink_rows(const std::vector<float>& src, std::uint32_t sw, std::uint32_t h, std::uint32_t dw) {
  std::vector<float> dst(static_cast<std::size_t>(dw) * h * 4, 0.0f);
  const double ratio = static_cast<double>(sw) / dw;
  // Halving 4 columns to 2 gives ratio 2 and radius 2: output column 0 is centred at 1.0 and takes
  // source columns 0, 1 and 2 with weights 0.75, 0.75 and 0.25.
  const double radius = std::max(1.0, ratio);
  for (std::uint32_t x = 0; x < dw; ++x) {
    const double center = (x + 0.5) * ratio;
    const auto first = static_cast<std::int64_t>(std::floor(center - radius));
    const auto last = static_cast<std::int64_t>(std::ceil(center + radius));
    std::vector<std::pair<std::uint32_t, float>> taps;
    double total = 0;
    for (std::int64_t s = std::max<std::int64_t>(first, 0); s <= std::min<std::int64_t>(last, sw - 1); ++s) {
      const double w = 1.0 - std::abs((s + 0.5) - center) / radius;
      if (w <= 0) continue;
      taps.emplace_back(static_cast<std::uint32_t>(s), static_cast<float>(w));
      total += w;
    }
    // Dividing by the weights actually used keeps the borders as bright as the middle, though part
    // of the tent falls outside the image there; this fallback keeps that sum above zero.
    if (taps.empty()) taps.emplace_back(std::min<std::uint32_t>(static_cast<std::uint32_t>(center), sw - 1), 1.0f), total = 1;
    for (std::uint32_t y = 0; y < h; ++y)
      for (const auto& [s, w] : taps)
        for (int c = 0; c < 4; ++c)
          dst[(static_cast<std::size_t>(y) * dw + x) * 4 + c] +=
              src[(static_cast<std::size_t>(y) * sw + s) * 4 + c] * static_cast<float>(w / total);
  }
  return dst;
}

// Swaps rows and columns (so the same row pass can shrink the other axis).
std::vector<float> transpose(const std::vector<float>& src, std::uint32_t w, std::uint32_t h) {
  // The result has rows of h pixels, so the next call must be given the two sizes swapped.
  std::vector<float> dst(src.size());
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        dst[(static_cast<std::size_t>(x) * h + y) * 4 + c] = src[(static_cast<std::size_t>(y) * w + x) * 4 + c];
  return dst;
}

}  // namespace

// Pan is in board units and is subtracted before zooming: with origin 100, pan 10, position 30 and
// zoom 2, the left edge lands at 100 + 20 * 2 = 140.
UiRect reference_image_screen_rect(const ReferenceBoard& b, const ReferenceImage& i, UiPoint origin) {
  const float left = origin.x + (i.position.x - b.pan.x) * b.zoom;
  const float top = origin.y + (i.position.y - b.pan.y) * b.zoom;
  return UiRect::from_min_size(left, top, static_cast<float>(i.width) * i.scale * b.zoom,
                               static_cast<float>(i.height) * i.scale * b.zoom);
}

ReferenceHitResult reference_board_hit_test(UiPoint origin, const ReferenceBoard& b, UiPoint p) {
  // The reach is in screen points, so handles stay equally easy to grab at any zoom.
  auto near = [](float v, float c) { return v >= c - 8 && v <= c + 8; };
  if (b.selected) {
    for (const ReferenceImage& i : b.images) {
      if (i.id != *b.selected) continue;
      const UiRect r = reference_image_screen_rect(b, i, origin);
      // Tested before the bottom corner, so this handle wins where a small image makes the two
      // overlap.
      if (near(p.x, r.max.x) && near(p.y, r.min.y)) return {ReferenceHit::TopRightHandle, i.id};
      if (near(p.x, r.max.x) && near(p.y, r.max.y)) return {ReferenceHit::BottomRightHandle, i.id};
    }
  }
  for (auto it = b.images.rbegin(); it != b.images.rend(); ++it)
    if (reference_image_screen_rect(b, *it, origin).contains(p)) return {ReferenceHit::Image, it->id};
  return {};
}

ReferencePixels limit_reference_image(ReferencePixels image) {
  const std::uint32_t longer = std::max(image.width, image.height);
  // Data whose byte count does not match its size also comes back untouched, as the passes below
  // index by width and height; add_reference_image then refuses it.
  if (longer <= kReferenceSideMax || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return image;
  const double f = static_cast<double>(kReferenceSideMax) / longer;
  // The floor of 1 keeps very thin pictures alive: 8192 × 1 has f = 0.25, and its height would
  // otherwise round to 0.
  const auto side = [&](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * f)));
  };
  const std::uint32_t dw = side(image.width), dh = side(image.height);
  std::vector<float> work(image.pixels.begin(), image.pixels.end());
  work = shrink_rows(work, image.width, image.height, dw);
  // After the turn each row holds a former column, so the second pass shrinks the height; the last
  // transpose restores the orientation.
  work = transpose(work, dw, image.height);
  work = shrink_rows(work, image.height, dw, dh);
  work = transpose(work, dh, dw);
  ReferencePixels out{std::vector<std::uint8_t>(work.size()), dw, dh};
  for (std::size_t i = 0; i < work.size(); ++i)
    out.pixels[i] = static_cast<std::uint8_t>(std::clamp(std::lround(work[i]), 0L, 255L));
  return out;
}

bool add_reference_image(ReferenceBoard& b, ReferencePixels image) {
  if (b.images.size() >= kReferenceBoardMax) return false;
  if (image.width == 0 || image.height == 0 || image.width > kReferenceSideMax || image.height > kReferenceSideMax ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return false;
  const bool was_empty = b.images.empty();
  // The counter is only a starting point: ids already on the board are skipped, because selection
  // and lookup go by id alone.
  std::uint64_t id = b.next_id;
  while (has_id(b, id)) ++id;
  b.next_id = id + 1;
  const UiPoint view = b.view_size.x > 0 && b.view_size.y > 0 ? b.view_size : UiPoint{320, 320};
  const float zoom = b.zoom > 0 && std::isfinite(b.zoom) ? b.zoom : 1.0f;
  // For an 800 × 500 view at zoom 2, room is 500 * 0.6 / 2 = 150; a 1000-pixel side gets scale
  // 0.15 and shows 300 points long, 60% of 500.
  const float room = std::min(view.x, view.y) * 0.6f / zoom;  // board units
  const float longer = static_cast<float>(std::max(image.width, image.height));
  const float scale = std::clamp(std::min(1.0f, room / longer), 0.05f, 10.0f);
  // Divided by zoom so that the offset stays 24 points on screen; the first image gets none.
  const float step = 24.0f * static_cast<float>(b.images.size()) / zoom;
  ReferenceImage added;
  added.id = id;
  added.width = image.width;
  added.height = image.height;
  added.scale = scale;
  added.position = {b.pan.x + view.x / zoom / 2 - image.width * scale / 2 + step,
                    b.pan.y + view.y / zoom / 2 - image.height * scale / 2 + step};
  added.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(image.pixels));
  b.images.push_back(std::move(added));
  b.selected = id;
  b.changed = b.modified = true;
  // Only the first image asks for a fit, so later additions leave the user's view alone.
  if (was_empty) b.fit_request = true;
  return true;
}

void select_reference_image(ReferenceBoard& b, std::uint64_t id) {
  b.selected = id;
  auto it = std::find_if(b.images.begin(), b.images.end(), [&](const ReferenceImage& i) { return i.id == id; });
  // An image already on top returns here, so merely selecting it does not mark the document
  // unsaved.
  if (it == b.images.end() || std::next(it) == b.images.end()) return;
  // The others keep their relative order: raising A in A, B, C gives B, C, A. Pointers into the
  // list now refer to different images, so look them up again by id.
  std::rotate(it, std::next(it), b.images.end());
  b.changed = b.modified = true;
}

void remove_reference_image(ReferenceBoard& b, std::uint64_t id) {
  const auto before = b.images.size();
  std::erase_if(b.images, [&](const ReferenceImage& i) { return i.id == id; });
  // An unknown id leaves the flags and the selection as they were.
  if (b.images.size() == before) return;
  if (b.selected == id) b.selected.reset();
  b.changed = b.modified = true;
}

void rotate_reference_image(ReferenceImage& i, std::uint8_t direction) {
  const std::uint32_t w = i.width, h = i.height;
  if (w == 0 || h == 0 || !i.pixels || i.pixels->size() != static_cast<std::size_t>(w) * h * 4) return;
  const std::vector<std::uint8_t>& src = *i.pixels;
  std::vector<std::uint8_t> dst(src.size());
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // (x, y) is the pixel as shown; the flips pick its stored source.
      const std::uint32_t sx = i.flip_horizontal ? w - 1 - x : x;
      const std::uint32_t sy = i.flip_vertical ? h - 1 - y : y;
      // For a 3 × 2 image, the top-left pixel goes to column 1, row 0 when turned right, and to
      // column 0, row 2 when turned left. Any direction other than 1 turns left.
      const std::uint32_t dx = direction == 1 ? h - 1 - y : y;
      const std::uint32_t dy = direction == 1 ? x : w - 1 - x;
      std::copy_n(&src[(static_cast<std::size_t>(sy) * w + sx) * 4], 4, &dst[(static_cast<std::size_t>(dy) * h + dx) * 4]);
    }
  }
  const float s = i.scale;
  // A 300 × 100 image at scale 1 moves by (100, -100), so its centre stays at (150, 50) from the
  // old corner.
  i.position.x += static_cast<float>(w) * s / 2 - static_cast<float>(h) * s / 2;
  i.position.y += static_cast<float>(h) * s / 2 - static_cast<float>(w) * s / 2;
  i.width = h;
  i.height = w;
  i.flip_horizontal = i.flip_vertical = false;
  // A new buffer replaces the shared one, so other holders of the old pixels keep the unrotated
  // picture.
  i.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(dst));
}

std::optional<ReferenceNotice> reference_import_notice(const std::vector<std::string>& failures,
                                                       std::size_t not_added) {
  if (not_added > 0)
    return ReferenceNotice{std::string(tr("dialog.reference.import_title")),
                           tr_args(not_added == 1 ? "dialog.reference.full_one" : "dialog.reference.full_many",
                                   {{"count", std::to_string(not_added)}})};
  if (!failures.empty())
    return ReferenceNotice{std::string(tr("dialog.reference.import_title")),
                           tr_args("dialog.reference.not_loaded", {{"names", fmt::format("{}", fmt::join(failures, ", "))}})};
  return std::nullopt;
}

ReferenceNotice reference_paste_full_notice() {
  return {std::string(tr("dialog.reference.paste_title")), std::string(tr("dialog.reference.paste_full"))};
}

}  // namespace quoril

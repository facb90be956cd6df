// The interface's fonts read and baked on a worker that starts before the window exists, so the
// first frame does not wait on the main thread for the baking (most of a start-up's time on a
// machine that renders in software). It bakes twice: first only the glyphs the interface's own
// texts and icons draw, a fraction of the time, for the first frames; then the whole atlas,
// which the window takes in place of the first one as soon as it is ready. Both bake every
// size the same way, so a glyph in both is drawn the same.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "ui/gui/fonts.h"

namespace quoril {

// One baked atlas and its fonts, not yet given to a context. The atlas may be shared with
// other contexts (see shared_font_atlas): once baked it is only read, and it keeps its pixels
// for every renderer that uploads it.
struct BakedAtlas {
  std::shared_ptr<ImFontAtlas> atlas;
  FontSet fonts;
  BakedAtlas();
  BakedAtlas(const BakedAtlas&);
  BakedAtlas(BakedAtlas&&) noexcept;
  BakedAtlas& operator=(BakedAtlas&&) noexcept;
  ~BakedAtlas();
};

// The atlas of these fonts for these options, baked once for the process: every window and
// every interface made after the first that asks for the same fonts (the same files, zoom,
// glyph set and language) takes the same atlas instead of baking it again, which is most of
// what an interface costs to make. The few atlases asked for last are kept, each with the
// definitions it reads from. Any thread. Throws what baking throws.
BakedAtlas shared_font_atlas(std::shared_ptr<const FontDefinitions> definitions, const AtlasOptions& options);

class FontPreparation {
 public:
  using Read = std::function<FontDefinitions()>;
  // Starts the worker: the font definitions from `read` (the system's fonts by default), the
  // first atlas for `options` (whose interface_glyphs_only is ignored), `then` (other start-up
  // work for the worker, which must not throw), and the whole atlas.
  explicit FontPreparation(AtlasOptions options, Read read = {}, std::function<void()> then = {});
  // Waits for the worker.
  ~FontPreparation();
  FontPreparation(const FontPreparation&) = delete;
  FontPreparation& operator=(const FontPreparation&) = delete;

  const AtlasOptions& options() const { return options_; }
  // The first atlas, waiting for it; none when the worker could not bake it.
  std::optional<BakedAtlas> take_first();
  // The worker has ended: the whole atlas is baked, or could not be.
  bool finished() const;
  // The whole atlas once it is baked; none before that, after a failure, or once taken.
  std::optional<BakedAtlas> take_whole_if_ready();
  // The definitions both atlases read their bytes from (they must outlive the atlases); set
  // once the first atlas is baked.
  std::shared_ptr<const FontDefinitions> definitions() const;

 private:
  struct State;
  AtlasOptions options_;
  std::shared_ptr<State> state_;
  std::thread worker_;
};

}  // namespace quoril

#include "ui/gui/font_preparation.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>

#include "common/assert.h"

namespace quoril {

BakedAtlas::BakedAtlas() = default;
BakedAtlas::BakedAtlas(const BakedAtlas&) = default;
BakedAtlas::BakedAtlas(BakedAtlas&&) noexcept = default;
BakedAtlas& BakedAtlas::operator=(BakedAtlas&&) noexcept = default;
BakedAtlas::~BakedAtlas() = default;

struct FontPreparation::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<const FontDefinitions> definitions;
  std::optional<BakedAtlas> first, whole;
  bool first_done = false, whole_done = false;
};

namespace {

// ---- the atlases kept for the process ---------------------------------------------------------

// Two reads of the font files are the same fonts when every face has the same bytes: each
// interface reads the files anew, so equal contents, not the same buffers, decide.
bool same_bytes(const FontData& a, const FontData& b) {
  const std::span<const std::uint8_t> x = a.bytes ? std::span<const std::uint8_t>(*a.bytes) : a.embedded;
  const std::span<const std::uint8_t> y = b.bytes ? std::span<const std::uint8_t>(*b.bytes) : b.embedded;
  return x.size() == y.size() && (x.data() == y.data() || x.empty() || std::memcmp(x.data(), y.data(), x.size()) == 0);
}

bool same_fonts(const FontDefinitions& a, const FontDefinitions& b) {
  if (&a == &b) return true;
  if (a.data.size() != b.data.size() || a.families.size() != b.families.size()) return false;
  for (std::size_t i = 0; i < a.families.size(); ++i)
    if (a.families[i].name != b.families[i].name || a.families[i].fonts != b.families[i].fonts) return false;
  for (std::size_t i = 0; i < a.data.size(); ++i) {
    const FontData& x = a.data[i];
    const FontData& y = b.data[i];
    if (x.name != y.name || x.face_index != y.face_index || x.weight_axis != y.weight_axis || x.builtin != y.builtin ||
        !same_bytes(x, y))
      return false;
  }
  return true;
}

// The options an atlas is baked for, as build_font_atlas reads them.
bool same_options(const AtlasOptions& a, const AtlasOptions& b) {
  const auto ppp = [](float p) { return p > 0 && std::isfinite(p) ? p : 1.0f; };
  return ppp(a.pixels_per_point) == ppp(b.pixels_per_point) && a.cjk_glyphs == b.cjk_glyphs &&
         a.interface_glyphs_only == b.interface_glyphs_only &&
         (!a.interface_glyphs_only || a.interface_language == b.interface_language);
}

struct KeptAtlas {
  std::shared_ptr<const FontDefinitions> definitions;
  AtlasOptions options;
  BakedAtlas baked;
};

// A window's start, a language with its own glyphs and the way back each ask for an atlas
// whose glyphs are the interface's and a whole one: the last four cover them.
constexpr std::size_t kKeptAtlases = 4;

struct AtlasKeep {
  std::mutex mutex;
  std::list<KeptAtlas> kept;  // the most recently asked first
};

AtlasKeep& atlas_keep() {
  static AtlasKeep keep;
  return keep;
}

std::optional<BakedAtlas> find_kept(AtlasKeep& keep, const FontDefinitions& definitions, const AtlasOptions& options) {
  const auto at = std::ranges::find_if(keep.kept, [&](const KeptAtlas& k) {
    return same_options(k.options, options) && same_fonts(*k.definitions, definitions);
  });
  if (at == keep.kept.end()) return std::nullopt;
  keep.kept.splice(keep.kept.begin(), keep.kept, at);
  return keep.kept.front().baked;
}

// None when it cannot be baked (the window then bakes on its own thread, as without a worker).
std::optional<BakedAtlas> bake(const std::shared_ptr<const FontDefinitions>& definitions, AtlasOptions options,
                               bool interface_only) {
  options.interface_glyphs_only = interface_only;
  try {
    return shared_font_atlas(definitions, options);
  } catch (...) {
    return std::nullopt;
  }
}

std::shared_ptr<const FontDefinitions> read_definitions(const FontPreparation::Read& read) {
  try {
    return std::make_shared<const FontDefinitions>(read());
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

BakedAtlas shared_font_atlas(std::shared_ptr<const FontDefinitions> definitions, const AtlasOptions& options) {
  QUORIL_ASSERT(definitions != nullptr, "an atlas is baked from font definitions");
  AtlasKeep& keep = atlas_keep();
  {
    std::lock_guard lock(keep.mutex);
    if (auto kept = find_kept(keep, *definitions, options)) return std::move(*kept);
  }
  // Baked outside the lock: a window's worker may bake one atlas while another thread asks for
  // a kept one. Two asking for the same new atlas at once each bake it; the first kept stays.
  // The atlas refers to the bytes of the definitions it was baked from: they go with it.
  BakedAtlas baked;
  baked.atlas = std::shared_ptr<ImFontAtlas>(new ImFontAtlas, [definitions](ImFontAtlas* atlas) { delete atlas; });
  baked.fonts = build_font_atlas(*baked.atlas, *definitions, options);
  std::lock_guard lock(keep.mutex);
  if (auto kept = find_kept(keep, *definitions, options)) return std::move(*kept);
  keep.kept.push_front({std::move(definitions), options, baked});
  if (keep.kept.size() > kKeptAtlases) keep.kept.pop_back();
  return baked;
}

FontPreparation::FontPreparation(AtlasOptions options, Read read, std::function<void()> then)
    : options_(std::move(options)), state_(std::make_shared<State>()) {
  if (!read) read = [] { return setup_ui_fonts(); };
  auto work = [state = state_, options = options_, read = std::move(read), then = std::move(then)] {
    const std::shared_ptr<const FontDefinitions> definitions = read_definitions(read);
    std::optional<BakedAtlas> first = definitions ? bake(definitions, options, true) : std::nullopt;
    {
      std::lock_guard lock(state->mutex);
      state->definitions = definitions;
      state->first = std::move(first);
      state->first_done = true;
    }
    state->changed.notify_all();
    if (then) then();
    std::optional<BakedAtlas> whole = definitions ? bake(definitions, options, false) : std::nullopt;
    std::lock_guard lock(state->mutex);
    state->whole = std::move(whole);
    state->whole_done = true;
  };
  try {
    worker_ = std::thread(std::move(work));
  } catch (const std::system_error&) {
    // No thread to be had: nothing is prepared, and the window bakes on its own thread.
    state_->first_done = state_->whole_done = true;
  }
}

FontPreparation::~FontPreparation() {
  if (worker_.joinable()) worker_.join();
}

std::optional<BakedAtlas> FontPreparation::take_first() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->first_done; });
  return std::exchange(state_->first, std::nullopt);
}

bool FontPreparation::finished() const {
  std::lock_guard lock(state_->mutex);
  return state_->whole_done;
}

std::optional<BakedAtlas> FontPreparation::take_whole_if_ready() {
  std::lock_guard lock(state_->mutex);
  if (!state_->whole_done) return std::nullopt;
  return std::exchange(state_->whole, std::nullopt);
}

std::shared_ptr<const FontDefinitions> FontPreparation::definitions() const {
  std::lock_guard lock(state_->mutex);
  return state_->definitions;
}

}  // namespace quoril

#include "ui/gui/font_preparation.h"

#include <imgui.h>

#include <condition_variable>
#include <mutex>
#include <system_error>

namespace quoril {

BakedAtlas::BakedAtlas() = default;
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

// None when it cannot be baked (the window then bakes on its own thread, as without a worker).
std::optional<BakedAtlas> bake(const FontDefinitions& definitions, AtlasOptions options, bool interface_only) {
  options.interface_glyphs_only = interface_only;
  try {
    BakedAtlas baked;
    baked.atlas = std::make_unique<ImFontAtlas>();
    baked.fonts = build_font_atlas(*baked.atlas, definitions, options);
    return baked;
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

FontPreparation::FontPreparation(AtlasOptions options, Read read, std::function<void()> then)
    : options_(std::move(options)), state_(std::make_shared<State>()) {
  if (!read) read = [] { return setup_ui_fonts(); };
  auto work = [state = state_, options = options_, read = std::move(read), then = std::move(then)] {
    const std::shared_ptr<const FontDefinitions> definitions = read_definitions(read);
    std::optional<BakedAtlas> first = definitions ? bake(*definitions, options, true) : std::nullopt;
    {
      std::lock_guard lock(state->mutex);
      state->definitions = definitions;
      state->first = std::move(first);
      state->first_done = true;
    }
    state->changed.notify_all();
    if (then) then();
    std::optional<BakedAtlas> whole = definitions ? bake(*definitions, options, false) : std::nullopt;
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

// The program's loop driver on SDL2: sleeps in SDL_WaitEventTimeout (SDL is initialised
// with its video subsystem only, so the wait blocks on the display connection instead of
// polling), wakes on an SDL user event that any thread may push, and translates SDL events
// into window events for the loop. SDL turns SIGINT and SIGTERM into its quit event, which
// becomes the application's terminate request.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "platform/event_loop.h"
#include "platform/sample_time.h"
#include "platform/sdl_translate.h"

union SDL_Event;

namespace quoril {

class XdndHover;

class SdlLoopDriver final : public LoopDriver {
 public:
  // Initialises SDL's video subsystem; the text of SDL's error when that fails.
  static std::expected<std::unique_ptr<SdlLoopDriver>, std::string> create();
  ~SdlLoopDriver() override;

  Instant now() override;
  void wait(std::optional<Instant> deadline) override;
  void pump(EventLoop& loop) override;
  void wake() override;
  std::optional<Instant> input_read_until() override { return read_until_; }

  SdlEventTranslator& translator() { return translator_; }

 private:
  SdlLoopDriver();
  void handle(const SDL_Event& event, EventLoop& loop);
  // A raw X event: the time the server took a pointer sample at, and files dragged over a
  // window from another program.
  void handle_system_event(const SDL_Event& event, EventLoop& loop);

  std::uint32_t wake_event_type_ = 0;
  std::unique_ptr<SDL_Event> pending_;
  bool has_pending_ = false;
  SdlEventTranslator translator_;
  std::unique_ptr<XdndHover> drag_hover_;
  ServerTimeMap server_time_;
  std::optional<Instant> read_until_;
};

// SDL's millisecond wait for the time left until a deadline: rounded up so the loop never
// wakes before it, at least 0, and at most a day (the loop then simply waits again).
int wait_timeout_ms(Instant now, Instant deadline);

}  // namespace quoril

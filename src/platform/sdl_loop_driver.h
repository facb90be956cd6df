// The program's loop driver on SDL2: sleeps in SDL_WaitEventTimeout (SDL is initialised
// with its video subsystem only, so the wait blocks on the display connection instead of
// polling), wakes on an SDL user event that any thread may push, and translates SDL events
// into window events for the loop. SDL turns SIGINT and SIGTERM into its quit event, which
// becomes the application's terminate request.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <string>
#include <thread>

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
  bool press_waiting() override;
  bool input_waiting() override;

  SdlEventTranslator& translator() { return translator_; }

 private:
  SdlLoopDriver();
  void handle(const SDL_Event& event, EventLoop& loop);
  // A raw X event: files dragged over a window from another program.
  void handle_system_event(const SDL_Event& event, EventLoop& loop);
  // Each SDL pointer event as SDL queues it, with the X event it came from: the time the
  // server took the sample at, which the event then carries (not the time it is read at,
  // however late a busy pass reads it).
  static int watch_event(void* self, SDL_Event* event);
  void time_pointer_event(const SDL_Event& event);

  std::uint32_t wake_event_type_ = 0;
  std::unique_ptr<SDL_Event> pending_;
  bool has_pending_ = false;
  SdlEventTranslator translator_;
  std::unique_ptr<XdndHover> drag_hover_;
  ServerTimeMap server_time_;
  struct PointerTime {
    std::int64_t stamp = 0;  // the server's, learnt by server_time_
    double read = 0;         // when SDL read it from the display, input clock
    bool known = false;
  };
  std::deque<PointerTime> pointer_times_;   // of the SDL pointer events queued, in order
  std::optional<PointerTime> core_time_;    // of a core X event whose SDL event comes next
  static constexpr std::size_t kMostTimedEvents = 1 << 16;
  std::optional<Instant> read_until_;
  // GTK (the file panels, the system clipboard) loaded beside the window's start, so that
  // starting it on the main thread at the first idle frame finds it mapped.
  std::thread gtk_loading_;
};

// Whether this process has started the window's loop: a conversion on the command line never
// does, and what serves only the window (the system clipboard) stays closed there.
bool window_loop_started();

// SDL's millisecond wait for the time left until a deadline: rounded up so the loop never
// wakes before it, at least 0, and at most a day (the loop then simply waits again).
int wait_timeout_ms(Instant now, Instant deadline);

}  // namespace quoril

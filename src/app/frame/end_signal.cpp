#include "app/frame/end_signal.h"

#include <signal.h>

#include <atomic>

namespace quoril {

namespace {

constexpr int kWatched[] = {SIGTERM, SIGINT};

std::atomic<bool> g_received{false};
// SDL's handlers, called after ours so SDL still posts its quit event and wakes the loop.
struct sigaction g_previous[2];

void on_end_signal(int signal_number) {
  g_received.store(true, std::memory_order_release);
  for (std::size_t i = 0; i < std::size(kWatched); ++i) {
    if (kWatched[i] != signal_number) continue;
    const struct sigaction& previous = g_previous[i];
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)
      previous.sa_handler(signal_number);
    // SDL's handler installs itself again with signal(): put ours back in front.
    struct sigaction ours {};
    ours.sa_handler = on_end_signal;
    sigemptyset(&ours.sa_mask);
    struct sigaction replaced {};
    ::sigaction(signal_number, &ours, &replaced);
    if (replaced.sa_handler != on_end_signal) g_previous[i] = replaced;
  }
}

}  // namespace

void watch_end_signals() {
  for (std::size_t i = 0; i < std::size(kWatched); ++i) {
    struct sigaction current {};
    if (::sigaction(kWatched[i], nullptr, &current) != 0) continue;
    const bool plain = !(current.sa_flags & SA_SIGINFO);
    if (!plain || current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN ||
        current.sa_handler == on_end_signal)
      continue;
    g_previous[i] = current;
    struct sigaction ours {};
    ours.sa_handler = on_end_signal;
    sigemptyset(&ours.sa_mask);
    ::sigaction(kWatched[i], &ours, nullptr);
  }
}

bool take_end_signal() { return g_received.exchange(false, std::memory_order_acq_rel); }

}  // namespace quoril

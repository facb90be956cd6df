// When the system took an input sample, on the input clock.
//
// The display server stamps every pointer event with its own millisecond clock (32 bits, from
// its start) at the moment it read the device. The program reads the event later, and much
// later while its main thread is busy, so the time it reads an event at says nothing about
// when the pointer was there. ServerTimeMap carries the server's stamps over to the input
// clock: the offset between the two clocks is the least (read time - stamp) seen, since an
// event is never read before it was stamped and a quickly read one shows the true offset.
// The offset may also grow, slowly (0.2 ms per second of input), so a server clock
// that runs slower than ours is followed without a late read pulling every later sample late.
// A mapped time never lies after the event's read time, nor before the sample mapped before
// it.
#pragma once

#include <cstdint>
#include <optional>

namespace quoril {

class ServerTimeMap {
 public:
  // Learns from an event the server stamped `server_ms` and the program read at
  // `read_seconds` (input clock); returns the stamp with the turns of the 32-bit clock counted,
  // for place().
  std::int64_t learn(std::uint32_t server_ms, double read_seconds);
  // The input-clock time (seconds) of a learnt stamp, as the offset known now places it. A
  // batch read late is placed once all of it has been learnt: its last event, read soonest
  // after it was taken, tells the offset for the ones before it too.
  double place(std::int64_t stamp_ms, double read_seconds);
  double map(std::uint32_t server_ms, double read_seconds) { return place(learn(server_ms, read_seconds), read_seconds); }

 private:
  std::optional<std::uint32_t> last_stamp_;
  std::int64_t last_unwrapped_ = 0;  // the last stamp with the turns of the 32-bit clock
  std::optional<double> offset_;
  double last_read_ = 0;
  double last_placed_ = 0;
};

}  // namespace quoril

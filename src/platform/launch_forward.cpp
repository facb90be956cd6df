/*
 * Hands the files of one launch to a process already listening under the same key, over an
 * abstract Unix socket. forward_launch sends a single request, ends its writing side and waits for
 * a one-byte answer. LaunchListener accepts connections on its own thread, parses the request and
 * passes the files to a callback along with a claim function. The answer is Y only when that claim
 * came in time; a refusal, an error or a timeout gives the sender NoInstance.
 */
#include "platform/launch_forward.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "files/file_syscalls.h"

namespace quoril {

namespace {

// Starts a request; then come a u32 file count and, for each file, a u32 length and its bytes. One
// file "/a/b" makes 8 + 4 + 4 + 4 = 20 bytes.
constexpr std::string_view kMagic = "QLAUNCH1";
using Clock = std::chrono::steady_clock;

// The abstract namespace has no file to leave behind when an instance ends however it ends;
// it has no permissions either, so each end checks the other's user itself.
std::pair<sockaddr_un, socklen_t> address_of(std::string_view key) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays zero, which marks the name as abstract, so a longer key is cut to the
  // remaining bytes.
  const std::size_t n = std::min(key.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, key.data(), n);
  // The length counts only the bytes used: in an abstract name trailing zeros would be part of it,
  // and both ends must bind and connect to the same one.
  return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n)};
}

// The kernel supplies these credentials, not the peer. A failed query counts as another user.
bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof(cred) && cred.uid == ::getuid();
}

// A passed deadline gives 0, so poll still checks once without blocking; a negative value would
// make it wait forever.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, remaining_ms(deadline));
    // Also true on a hangup or socket error; the send or recv that follows reports it.
    if (r > 0) return true;
    // After a signal the wait resumes with the time left, not the full time again.
    if (r == 0 || errno != EINTR) return false;
  }
}

bool write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!wait_for(fd, POLLOUT, deadline)) return false;
    // Without MSG_NOSIGNAL, a peer that has closed would end this process with SIGPIPE.
    const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Everything up to the sender's end of writing; none past `limit` bytes or the deadline.
std::optional<std::string> read_all(int fd, std::size_t limit, Clock::time_point deadline) {
  std::string out;
  char buffer[16384];
  for (;;) {
    if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return out;
    if (out.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

void put_u32(std::string& out, std::uint32_t v) {
  // Lowest byte first: 258 goes out as 02 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::optional<std::uint32_t> take_u32(std::string_view& in) {
  if (in.size() < 4) return std::nullopt;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return v;
}

// The request's files; none when it is not one whole request within the limits.
std::optional<std::vector<std::string>> parse_request(std::string_view in) {
  if (!in.starts_with(kMagic)) return std::nullopt;
  in.remove_prefix(kMagic.size());
  const auto count = take_u32(in);
  // Checked before the reserve below, so a false count cannot ask for a huge allocation.
  if (!count || *count > kLaunchMaxFiles) return std::nullopt;
  std::vector<std::string> files;
  files.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto len = take_u32(in);
    // Refusing length 0 also keeps front() below valid.
    if (!len || *len == 0 || *len > in.size()) return std::nullopt;
    std::string file(in.substr(0, *len));
    in.remove_prefix(*len);
    if (file.find('\0') != std::string::npos || file.front() != '/') return std::nullopt;
    files.push_back(std::move(file));
  }
  if (!in.empty()) return std::nullopt;
  return files;
}

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = 0xcbf29ce484222325ull) {
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

}  // namespace

std::string launch_key(std::string_view settings_folder, std::string_view display) {
  // The newline keeps the two parts apart: "/ab" with "c" and "/a" with "bc" would otherwise hash
  // alike.
  const std::uint64_t h = fnv1a(display, fnv1a("\n", fnv1a(settings_folder)));
  return fmt::format("quoril-launch-{}-{:016x}", ::getuid(), h);
}

LaunchForwarded forward_launch(std::string_view key, const std::vector<std::string>& files, int wait_ms) {
  if (files.size() > kLaunchMaxFiles) return LaunchForwarded::NoInstance;
  std::string request(kMagic);
  put_u32(request, static_cast<std::uint32_t>(files.size()));
  for (const std::string& f : files) {
    put_u32(request, static_cast<std::uint32_t>(f.size()));
    request += f;
  }
  if (request.size() > kLaunchMaxBytes) return LaunchForwarded::NoInstance;

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return LaunchForwarded::NoInstance;
  const auto [address, length] = address_of(key);
  // One deadline covers connecting, sending and the answer together.
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(wait_ms, 1));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return LaunchForwarded::NoInstance;
    if (!wait_for(fd.get(), POLLOUT, deadline)) return LaunchForwarded::NoInstance;
    int error = 0;
    socklen_t len = sizeof(error);
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
      return LaunchForwarded::NoInstance;
  }
  // A listener of another user must not learn which files this user opens.
  if (!peer_is_this_user(fd.get())) return LaunchForwarded::NoInstance;
  if (!write_all(fd.get(), request, deadline)) return LaunchForwarded::NoInstance;
  ::shutdown(fd.get(), SHUT_WR);
  // The shutdown above is what lets the listener's read_all finish; the other direction stays open
  // for this answer.
  const auto answer = read_all(fd.get(), 16, deadline);
  return answer && *answer == "Y" ? LaunchForwarded::Forwarded : LaunchForwarded::NoInstance;
}

// Shared by the listener thread and the LaunchListener that owns it; the destructor joins the
// thread before this is freed.
struct LaunchListener::State {
  // One launch's answer from the main thread: 0 waiting, 1 taken, 2 given up.
  struct Pending {
    std::mutex mutex;
    std::condition_variable changed;
    // Leaves 0 only once, under the mutex, so the first of claim, timeout or destructor decides.
    int state = 0;
  };

  UniqueFd listening;
  UniqueFd stop;  // an eventfd: written once to end the thread
  // Called on the listener thread, with the files and the claim function.
  Deliver deliver;
  int wait_ms = 2500;
  std::thread thread;
  std::mutex current_mutex;
  std::shared_ptr<Pending> current;  // the launch waiting for the main thread

  // Handles one connection to its end; later launches wait in the socket's queue meanwhile.
  void serve(int connection) {
    const auto read_deadline = Clock::now() + std::chrono::milliseconds(2000);
    if (!peer_is_this_user(connection)) return;
    const auto bytes = read_all(connection, kLaunchMaxBytes, read_deadline);
    if (!bytes) return;
    auto files = parse_request(*bytes);
    if (!files) {
      (void)write_all(connection, "N", Clock::now() + std::chrono::milliseconds(200));
      return;
    }
    auto pending = std::make_shared<Pending>();
    {
      std::lock_guard lock(current_mutex);
      current = pending;
    }
    // The claim function shares ownership of pending, so it may be called after serve has
    // returned; it then gives false.
    deliver(std::move(*files), [pending] {
      std::lock_guard lock(pending->mutex);
      if (pending->state != 0) return false;
      pending->state = 1;
      pending->changed.notify_all();
      return true;
    });
    bool taken = false;
    {
      std::unique_lock lock(pending->mutex);
      pending->changed.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return pending->state != 0; });
      // With a wait of 2500 ms, a claim at 2600 ms finds 2 here and returns false, matching the N
      // sent.
      if (pending->state == 0) pending->state = 2;
      taken = pending->state == 1;
    }
    {
      std::lock_guard lock(current_mutex);
      current.reset();
    }
    (void)write_all(connection, taken ? "Y" : "N", Clock::now() + std::chrono::milliseconds(500));
  }

  void run() {
    for (;;) {
      pollfd polls[2] = {{listening.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
      if (::poll(polls, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked first, so a stop wins over a launch that arrives together with it.
      if (polls[1].revents) return;
      if (!(polls[0].revents & POLLIN)) continue;
      UniqueFd connection(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (connection) serve(connection.get());
    }
  }
};

std::unique_ptr<LaunchListener> LaunchListener::start(std::string_view key, Deliver deliver, int wait_ms) {
  auto state = std::make_unique<State>();
  state->listening = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  state->stop = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->listening || !state->stop) return nullptr;
  const auto [address, length] = address_of(key);
  // Fails while another socket holds the name, so a key has at most one listener.
  if (::bind(state->listening.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return nullptr;
  if (::listen(state->listening.get(), 8) != 0) return nullptr;
  state->deliver = std::move(deliver);
  state->wait_ms = std::max(wait_ms, 1);
  State* raw = state.get();
  // Started last, because run reads the fields set above without a lock. The raw pointer stays
  // good when the unique_ptr is moved.
  state->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<LaunchListener>(new LaunchListener(std::move(state)));
}

LaunchListener::LaunchListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

LaunchListener::~LaunchListener() {
  {
    // A launch still waiting for the main thread is given up: the launching process opens
    // its own window rather than wait for one that is ending.
    std::lock_guard lock(state_->current_mutex);
    if (auto& p = state_->current) {
      // Taken inside current_mutex; serve never holds both locks at once, so the two cannot
      // deadlock.
      std::lock_guard pending(p->mutex);
      if (p->state == 0) p->state = 2;
      p->changed.notify_all();
    }
  }
  // Nothing reads the eventfd, so it stays readable and a stop written during serve is seen at the
  // next poll.
  const std::uint64_t one = 1;
  (void)!::write(state_->stop.get(), &one, sizeof(one));
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace quoril

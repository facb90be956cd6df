// Unbounded multi-producer single-consumer channel: the way data crosses threads.
//
// Senders are copyable; the channel is disconnected for the receiver once every sender is
// gone and the queue is drained, and for senders once the receiver is gone (a send then
// hands the value back, so nothing is silently lost).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

namespace quoril {

enum class ChannelError {
  Empty,         // try_recv: nothing queued, senders still exist
  Timeout,       // recv_for / recv_until: the wait ended with nothing queued
  Disconnected,  // no value can ever arrive (or, on send, nobody will receive)
};

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) { add_ref(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues the value; when the receiver is gone, returns it unchanged as the error.
  std::expected<void, T> send(T value) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return std::unexpected(std::move(value));
      state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return {};
  }

  bool receiver_alive() const {
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

  void add_ref() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void release() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Blocks until a value arrives or every sender is gone.
  std::expected<T, ChannelError> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  std::expected<T, ChannelError> try_recv() {
    std::unique_lock lock(state_->mutex);
    if (state_->queue.empty())
      return std::unexpected(state_->senders == 0 ? ChannelError::Disconnected
                                                  : ChannelError::Empty);
    return take(lock);
  }

  template <typename Clock, typename Duration>
  std::expected<T, ChannelError> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(state_->mutex);
    bool ready = state_->ready.wait_until(
        lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (!ready) return std::unexpected(ChannelError::Timeout);
    return take(lock);
  }

  template <typename Rep, typename Period>
  std::expected<T, ChannelError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

  std::size_t pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

  std::expected<T, ChannelError> take(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) return std::unexpected(ChannelError::Disconnected);
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quoril

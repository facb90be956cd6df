// The system clipboard for images and the object copy's marker text: GTK 3's GtkClipboard, pumped from the program's own loop
// (the same GTK the file panels use). A copy is offered as "image/png" and every other image
// type GTK can write, beside a private target that names the copy's size and pixel hash, so
// a paste inside the program recognises its own copy without decoding it. Reading is
// asynchronous: begin_read starts it and poll hands over the answer once it has come.
//
// A foreign image's size is read from its header and refused past the caller's edge limit
// before anything is decoded, so a hostile clipboard image cannot exhaust memory.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quoril {

struct ClipboardImage {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, sRGB, row-major
};
// The program's own copy, named by the private target (nothing was decoded).
struct ClipboardOwnCopy {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t hash = 0;
};
// An image whose header gives an edge over the limit; it was not decoded.
struct ClipboardImageTooLarge {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};
struct ClipboardNoImage {};
using ClipboardRead = std::variant<ClipboardNoImage, ClipboardImage, ClipboardOwnCopy, ClipboardImageTooLarge>;

class SystemClipboard {
 public:
  virtual ~SystemClipboard() = default;
  // Takes the clipboard with this image (straight RGBA8); `hash` goes out on the private
  // target. False when the clipboard could not be taken.
  virtual bool write_image(std::uint64_t width, std::uint64_t height, std::vector<std::uint8_t> rgba,
                           std::uint64_t hash) = 0;
  // Takes the clipboard with plain text (the marker of an object copy). False when the
  // clipboard could not be taken.
  virtual bool write_text(std::string text) = 0;
  // The program still holds the clipboard with exactly this text: nothing was copied since.
  virtual bool holds_text(const std::string& text) const = 0;
  // Withdraws the program's offer (only when the program holds the clipboard).
  virtual void clear() = 0;
  // Starts reading the clipboard's image; an edge over `max_edge` is reported, not decoded.
  // A read still running is forgotten.
  virtual void begin_read(std::uint64_t max_edge) = 0;
  // Pumps GTK without blocking (serving other programs' requests too) and returns the
  // answer of the running read once, when it has come.
  virtual std::optional<ClipboardRead> poll() = 0;
  // Forgets the running read; its answer, should it still come, is dropped.
  virtual void cancel_read() = 0;
  virtual bool reading() const = 0;
  // The program holds the clipboard: GTK must be pumped so other programs can read it.
  virtual bool owns_clipboard() const = 0;
  // The clipboard offers an image (kept up to date from its owner changes while pumped).
  virtual bool offers_image() const = 0;
};

// Fails in a process that has not started the window's loop, and when GTK cannot be
// loaded or cannot open the display.
std::expected<std::unique_ptr<SystemClipboard>, std::string> open_system_clipboard();

// The size in a PNG's header; none when the bytes do not start like a PNG.
std::optional<std::pair<std::uint64_t, std::uint64_t>> png_header_size(const std::vector<std::uint8_t>& bytes);

}  // namespace quoril

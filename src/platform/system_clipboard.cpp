#include "platform/system_clipboard.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

#include "platform/gtk_start.h"
#include "platform/sdl_loop_driver.h"

namespace quoril {

namespace {

constexpr const char* kOwnTarget = "application/x-quoril-pixels";
constexpr guint kImageInfo = 1;
constexpr guint kOwnInfo = 2;
constexpr guint kTextInfo = 3;
constexpr std::size_t kFeedChunk = 64 * 1024;

void put_u64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint64_t get_u64(const std::uint8_t* in) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{in[i]} << (8 * i);
  return v;
}

// One offer on the clipboard, owned by GTK from set_with_data until its clear callback.
struct Offer {
  GdkPixbuf* pixbuf = nullptr;
  std::uint8_t own[24]{};
  std::optional<std::string> text;  // a text offer instead of an image
  std::shared_ptr<bool> current;  // true while this offer is the program's clipboard
  ~Offer() {
    if (pixbuf) g_object_unref(pixbuf);
  }
};

void offer_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  if (info == kTextInfo && offer->text) {
    gtk_selection_data_set_text(selection, offer->text->c_str(), gint(offer->text->size()));
  } else if (info == kOwnInfo) {
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, offer->own, sizeof offer->own);
  } else if (info == kImageInfo && offer->pixbuf) {
    gtk_selection_data_set_pixbuf(selection, offer->pixbuf);
  }
}

void offer_clear(GtkClipboard*, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  *offer->current = false;
  delete offer;
}

GdkPixbuf* pixbuf_from_rgba(std::uint64_t width, std::uint64_t height, const std::vector<std::uint8_t>& rgba) {
  if (width == 0 || height == 0 || width > G_MAXINT || height > G_MAXINT) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, int(width), int(height));
  if (!pixbuf) return nullptr;
  const std::size_t stride = std::size_t(gdk_pixbuf_get_rowstride(pixbuf));
  guchar* dst = gdk_pixbuf_get_pixels(pixbuf);
  for (std::uint64_t y = 0; y < height; ++y) std::memcpy(dst + y * stride, rgba.data() + y * width * 4, width * 4);
  return pixbuf;
}

// Decodes an image with GdkPixbuf, refusing it from its header when an edge is too long.
struct Decode {
  std::uint64_t max_edge = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> refused;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* d = static_cast<Decode*>(data);
  if (width <= 0 || height <= 0 || std::uint64_t(width) > d->max_edge || std::uint64_t(height) > d->max_edge) {
    d->refused = std::pair{std::uint64_t(std::max(width, 0)), std::uint64_t(std::max(height, 0))};
    gdk_pixbuf_loader_set_size(loader, 1, 1);  // what is still decoded stays tiny
  }
}

ClipboardRead decode_image(const char* mime, const guchar* bytes, std::size_t length, std::uint64_t max_edge) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type(mime, nullptr);
  if (!loader) return ClipboardNoImage{};
  Decode d{max_edge, std::nullopt};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &d);
  bool ok = true;
  for (std::size_t at = 0; at < length && ok && !d.refused; at += kFeedChunk)
    ok = gdk_pixbuf_loader_write(loader, bytes + at, std::min(kFeedChunk, length - at), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  ClipboardRead out = ClipboardNoImage{};
  if (d.refused) {
    out = ClipboardImageTooLarge{d.refused->first, d.refused->second};
  } else if (GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && (channels == 3 || channels == 4)) {
      ClipboardImage image;
      image.width = std::uint64_t(gdk_pixbuf_get_width(pixbuf));
      image.height = std::uint64_t(gdk_pixbuf_get_height(pixbuf));
      image.rgba.resize(image.width * image.height * 4);
      const std::size_t stride = std::size_t(gdk_pixbuf_get_rowstride(pixbuf));
      const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
      for (std::uint64_t y = 0; y < image.height; ++y) {
        const guchar* row = src + y * stride;
        std::uint8_t* o = image.rgba.data() + y * image.width * 4;
        for (std::uint64_t x = 0; x < image.width; ++x, o += 4, row += channels) {
          o[0] = row[0];
          o[1] = row[1];
          o[2] = row[2];
          o[3] = channels == 4 ? row[3] : 255;
        }
      }
      out = std::move(image);
    }
  }
  g_object_unref(loader);
  return out;
}

// The state of one read, shared with GTK's callbacks through a weak handle so an answer
// that comes after the read was forgotten finds nothing.
struct ReadState {
  std::uint64_t max_edge = 0;
  std::optional<ClipboardRead> answer;
};
using ReadHandle = std::weak_ptr<ReadState>;

void on_contents(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  auto* handle = static_cast<ReadHandle*>(data);
  if (auto state = handle->lock()) {
    const gint length = gtk_selection_data_get_length(selection);
    const guchar* bytes = gtk_selection_data_get_data(selection);
    gchar* target = gdk_atom_name(gtk_selection_data_get_target(selection));
    const std::string mime = target ? target : "";
    g_free(target);
    if (length <= 0 || bytes == nullptr) {
      state->answer = ClipboardNoImage{};
    } else if (mime == kOwnTarget) {
      if (length == 24) {
        state->answer = ClipboardOwnCopy{get_u64(bytes), get_u64(bytes + 8), get_u64(bytes + 16)};
      } else {
        state->answer = ClipboardNoImage{};
      }
    } else {
      const std::vector<std::uint8_t> head(bytes, bytes + std::min<gint>(length, 32));
      const auto size = mime == "image/png" ? png_header_size(head) : std::nullopt;
      if (size && (size->first > state->max_edge || size->second > state->max_edge)) {
        state->answer = ClipboardImageTooLarge{size->first, size->second};
      } else {
        state->answer = decode_image(mime.c_str(), bytes, std::size_t(length), state->max_edge);
      }
    }
  }
  delete handle;
}

// Picks the target to ask for: the program's own marker, else PNG, else any image type.
void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
  auto* handle = static_cast<ReadHandle*>(data);
  auto state = handle->lock();
  if (!state) {
    delete handle;
    return;
  }
  std::optional<GdkAtom> own, png, other;
  for (gint i = 0; i < count; ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    const std::string mime = name ? name : "";
    g_free(name);
    if (mime == kOwnTarget) own = atoms[i];
    if (mime == "image/png") png = atoms[i];
    if (!other && mime.starts_with("image/") && gtk_targets_include_image(&atoms[i], 1, FALSE)) other = atoms[i];
  }
  const auto pick = own ? own : png ? png : other;
  if (!pick) {
    state->answer = ClipboardNoImage{};
    delete handle;
    return;
  }
  gtk_clipboard_request_contents(clipboard, *pick, on_contents, handle);
}

// Whether the clipboard offers an image, refreshed on every owner change.
using OfferFlag = std::weak_ptr<bool>;

void on_offer_targets(GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
  auto* flag = static_cast<OfferFlag*>(data);
  if (auto offers = flag->lock()) *offers = count > 0 && gtk_targets_include_image(atoms, count, FALSE);
  delete flag;
}

void on_owner_change(GtkClipboard* clipboard, GdkEvent*, gpointer data) {
  auto* flag = static_cast<std::shared_ptr<bool>*>(data);
  gtk_clipboard_request_targets(clipboard, on_offer_targets, new OfferFlag(*flag));
}

class GtkSystemClipboard final : public SystemClipboard {
 public:
  explicit GtkSystemClipboard(GtkClipboard* clipboard) : clipboard_(clipboard) {
    owner_handler_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(on_owner_change), &offers_);
    on_owner_change(clipboard_, nullptr, &offers_);
  }
  ~GtkSystemClipboard() override {
    g_signal_handler_disconnect(clipboard_, owner_handler_);
    // Other programs keep what was copied only while the program runs.
    if (*current_) gtk_clipboard_clear(clipboard_);
  }

  bool write_image(std::uint64_t width, std::uint64_t height, std::vector<std::uint8_t> rgba,
                   std::uint64_t hash) override {
    if (rgba.size() / 4 != width * height) return false;
    GdkPixbuf* pixbuf = pixbuf_from_rgba(width, height, rgba);
    if (!pixbuf) return false;
    auto* offer = new Offer;
    offer->pixbuf = pixbuf;
    put_u64(offer->own, width);
    put_u64(offer->own + 8, height);
    put_u64(offer->own + 16, hash);
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string(kOwnTarget), 0, kOwnInfo);
    gtk_target_list_add_image_targets(list, kImageInfo, TRUE);
    return take_clipboard(offer, list);
  }

  bool write_text(std::string text) override {
    auto* offer = new Offer;
    offer->text = std::move(text);
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, kTextInfo);
    return take_clipboard(offer, list);
  }

  bool holds_text(const std::string& text) const override { return *current_ && current_text_ == text; }

  void clear() override {
    if (*current_) gtk_clipboard_clear(clipboard_);
  }

  void begin_read(std::uint64_t max_edge) override {
    read_ = std::make_shared<ReadState>();
    read_->max_edge = max_edge;
    gtk_clipboard_request_targets(clipboard_, on_targets, new ReadHandle(read_));
  }

  std::optional<ClipboardRead> poll() override {
    for (int i = 0; i < 256 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    if (!read_ || !read_->answer) return std::nullopt;
    auto answer = std::move(read_->answer);
    read_.reset();
    return answer;
  }

  void cancel_read() override { read_.reset(); }
  bool reading() const override { return read_ != nullptr; }
  bool owns_clipboard() const override { return *current_; }
  bool offers_image() const override { return (*current_ && !current_text_) || *offers_; }

 private:
  // Offers `offer` under the targets of `list` (both taken over); false when GTK refused.
  bool take_clipboard(Offer* offer, GtkTargetList* list) {
    current_ = std::make_shared<bool>(true);
    offer->current = current_;
    gint count = 0;
    GtkTargetEntry* entries = gtk_target_table_new_from_list(list, &count);
    const bool taken = gtk_clipboard_set_with_data(clipboard_, entries, guint(count), offer_get, offer_clear, offer);
    gtk_target_table_free(entries, count);
    gtk_target_list_unref(list);
    current_text_.reset();
    if (!taken) {
      *current_ = false;
      delete offer;
      return false;
    }
    current_text_ = offer->text;
    return true;
  }

  GtkClipboard* clipboard_;
  std::shared_ptr<bool> offers_ = std::make_shared<bool>(false);
  gulong owner_handler_ = 0;
  std::shared_ptr<bool> current_ = std::make_shared<bool>(false);
  std::optional<std::string> current_text_;  // the text of the current offer, when it is text
  std::shared_ptr<ReadState> read_;
};

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> png_header_size(const std::vector<std::uint8_t>& bytes) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) return std::nullopt;
  if (std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
  auto be32 = [&](std::size_t at) {
    return std::uint64_t{bytes[at]} << 24 | std::uint64_t{bytes[at + 1]} << 16 | std::uint64_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
  };
  return std::pair{be32(16), be32(20)};
}

std::expected<std::unique_ptr<SystemClipboard>, std::string> open_system_clipboard() {
  // Only the window pastes and copies: a conversion would load GTK and connect it to the
  // display for nothing.
  if (!window_loop_started()) return std::unexpected(std::string("The system clipboard serves the window, which is not open"));
  if (const auto& failure = gtk_start_failure()) return std::unexpected(*failure);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return std::unexpected(std::string("The system clipboard is not available"));
  return std::make_unique<GtkSystemClipboard>(clipboard);
}

}  // namespace quoril

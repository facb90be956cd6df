#include "vector/vector_text_forms.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>

#include <fmt/format.h>

namespace quoril {

std::string float_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  float magnitude = std::fabs(value);
  if (magnitude >= 1e16f || (magnitude < 1e-4f && magnitude != 0)) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view text(buf, std::size_t(end - buf));
    std::size_t e = text.find('e');
    std::string out(text.substr(0, e));
    std::string_view exp = text.substr(e + 1);
    bool negative = exp.front() == '-';
    exp.remove_prefix(1);
    while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
    return out + "e" + (negative ? "-" : "") + std::string(exp);
  }
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string out(buf, std::size_t(end - buf));
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

namespace {

// Builds one record's text in either form.
class TextWriter {
 public:
  explicit TextWriter(TextForm form) : form_(form) {}

  // `open` ends with the opening bracket ("Name {", "[", "Name("); `close` is its partner.
  void group(std::string_view open, std::string_view close, std::size_t count,
             const std::function<void(std::size_t)>& element, bool braces) {
    out_ += open;
    if (count == 0) {
      out_ += close;
      return;
    }
    if (form_ == TextForm::Compact) {
      if (braces) out_ += ' ';
      for (std::size_t i = 0; i < count; ++i) {
        if (i) out_ += ", ";
        element(i);
      }
      if (braces) out_ += ' ';
    } else {
      ++depth_;
      for (std::size_t i = 0; i < count; ++i) {
        newline();
        element(i);
        out_ += ',';
      }
      --depth_;
      newline();
    }
    out_ += close;
  }
  void text(std::string_view s) { out_ += s; }
  std::string take() { return std::move(out_); }

 private:
  void newline() {
    out_ += '\n';
    out_.append(std::size_t(depth_) * 4, ' ');
  }
  TextForm form_;
  int depth_ = 0;
  std::string out_;
};

void write_point(TextWriter& w, VectorPoint p) {
  w.group("[", "]", 2, [&](std::size_t i) { w.text(float_text(p[i])); }, false);
}

const char* kind_name(AnchorKind k) {
  switch (k) {
    case AnchorKind::Smooth: return "Smooth";
    case AnchorKind::Symmetric: return "Symmetric";
    case AnchorKind::Auto: return "Auto";
    default: return "Corner";
  }
}

const char* style_name(CornerStyle s) {
  switch (s) {
    case CornerStyle::Chamfer: return "Chamfer";
    case CornerStyle::Inverted: return "Inverted";
    default: return "Round";
  }
}

void write_anchor(TextWriter& w, const Anchor& a) {
  w.group("Anchor {", "}", 6, [&](std::size_t i) {
    switch (i) {
      case 0: w.text("pos: "), write_point(w, a.pos); break;
      case 1: w.text("in_handle: "), write_point(w, a.in_handle); break;
      case 2: w.text("out_handle: "), write_point(w, a.out_handle); break;
      case 3: w.text("kind: "), w.text(kind_name(a.kind)); break;
      case 4: w.text("corner_radius: "), w.text(float_text(a.corner_radius)); break;
      default: w.text("corner_style: "), w.text(style_name(a.corner_style)); break;
    }
  }, true);
}

void write_anchors(TextWriter& w, std::span<const Anchor> anchors) {
  w.group("[", "]", anchors.size(), [&](std::size_t i) { write_anchor(w, anchors[i]); }, false);
}

void write_subpath(TextWriter& w, const SubPath& sp) {
  w.group("SubPath {", "}", 2, [&](std::size_t i) {
    if (i == 0) {
      w.text("anchors: ");
      write_anchors(w, sp.anchors);
    } else {
      w.text(sp.closed ? "closed: true" : "closed: false");
    }
  }, true);
}

}  // namespace

std::string group_id_text(std::uint64_t id, TextForm form, IdRadix radix) {
  std::string number = radix == IdRadix::LowerHex   ? fmt::format("{:#x}", id)
                       : radix == IdRadix::UpperHex ? fmt::format("0x{:X}", id)
                                                    : fmt::format("{}", id);
  TextWriter w(form);
  w.group("GroupId(", ")", 1, [&](std::size_t) { w.text(number); }, false);
  return w.take();
}

std::string subpath_text(const SubPath& subpath, TextForm form) {
  TextWriter w(form);
  write_subpath(w, subpath);
  return w.take();
}

std::string anchors_text(std::span<const Anchor> anchors, TextForm form) {
  TextWriter w(form);
  write_anchors(w, anchors);
  return w.take();
}

}  // namespace quoril

#include "document/document_title.h"

#include <fmt/format.h>

#include <cctype>

namespace quoril {

namespace {

// Replaces each invalid UTF-8 sequence by U+FFFD.
std::string valid_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto c = static_cast<unsigned char>(in[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      std::uint32_t cp = c & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(in[i + k]) & 0x3F);
      // Overlong forms, surrogates and values past U+10FFFF are invalid too.
      static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string title_for_path(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  if (name.empty() || name == "." ) return valid_utf8(path.native());
  if (name == "..") return name;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return valid_utf8(name);
  // A native document named like another format's file ("art.psd" saved as "art.psd.quoril")
  // shows its whole name: "art.psd" would read as the Photoshop file it is not. Other inner
  // dots ("sketch.final.quoril") lose only the last extension.
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string stem = name.substr(0, dot);
  const auto inner = stem.rfind('.');
  if (lower(name.substr(dot)) == ".quoril" && inner != std::string::npos && inner != 0) {
    static constexpr std::string_view kOtherFormats[] = {".psd", ".png", ".jpg", ".jpeg", ".ora", ".svg", ".pdf",
                                                         ".tif", ".tiff", ".gif", ".webp", ".bmp", ".tga", ".heic",
                                                         ".avif", ".apng", ".mp4", ".abr"};
    const std::string own = lower(stem.substr(inner));
    for (std::string_view format : kOtherFormats)
      if (own == format) return valid_utf8(name);
  }
  return valid_utf8(stem);
}

NewDocumentTab assign_document_title(DocumentTitleCounters& counters,
                                     const std::optional<std::filesystem::path>& path) {
  NewDocumentTab tab;
  if (path) {
    tab.title = title_for_path(*path);
    tab.path = *path;
  } else {
    ++counters.untitled;
    tab.title = fmt::format("Untitled {}", counters.untitled);
  }
  tab.tab_id = counters.next_tab_id++;
  return tab;
}

}  // namespace quoril

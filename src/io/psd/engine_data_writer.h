// Writing EngineData, the text form Photoshop keeps a text layer's characters, paragraphs and
// styles in: entry lines under tab indentation, UTF-16 strings with escapes, numbers with at
// most five decimals. The writer never fails at a call: past its byte limit (or when memory
// runs out) it stores one message and writes nothing more, and the message is read once at
// the end. Also the whole document for one exported text layer: one style run over the
// text, one paragraph run per line, and fixed resources naming the layer's font first.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

inline constexpr const char* kEngineDataLimitMessage =
    "Editable PSD text exceeds the metadata memory limit (8 MiB per layer, 64 MiB per export). Split the export or "
    "keep the text in the native document.";

std::string format_engine_number(double x);

class EngineDataWriter {
 public:
  EngineDataWriter(std::size_t byte_limit, int depth) : limit_(byte_limit), depth_(depth) {}

  void raw(std::string_view bytes);
  void int_entry(std::string_view key, std::int64_t value);
  void bool_entry(std::string_view key, bool value);
  void number_entry(std::string_view key, double value);
  void number_array_entry(std::string_view key, std::span<const double> values);
  void run_length_array(std::span<const std::int64_t> lengths);
  void string_entry(std::string_view key, std::string_view utf8);
  // A dictionary-valued entry: the key, "<<", the content one deeper, ">>".
  template <typename Content>
  void dict(std::string_view key, Content content) {
    open_key(key);
    raw_line("<<");
    ++depth_;
    content();
    --depth_;
    raw_line(">>");
  }
  // An array of dictionaries: each element's "<<" and ">>" at the key's depth.
  template <typename Element>
  void dict_array(std::string_view key, std::size_t count, Element element) {
    open_key(key);
    raw(" [");
    for (std::size_t i = 0; i < count; ++i) {
      raw_line("<<");
      ++depth_;
      element(i);
      --depth_;
      raw_line(">>");
    }
    raw_line("]");
  }
  void empty_array_entry(std::string_view key);

  std::expected<std::vector<std::uint8_t>, std::string> finish() &&;

 private:
  void open_key(std::string_view key);
  void raw_line(std::string_view text);  // "\n", the tabs, the text
  std::vector<std::uint8_t> out_;
  std::optional<std::string> error_;
  std::size_t limit_;
  int depth_;
};

// What the document of one exported text layer is made from.
struct PsdTextExportModel {
  std::string text;
  std::string font_name;
  double font_size = 12, leading = 0;
  std::int64_t tracking = 0;
  std::int64_t justification = 0;  // 0 left, 1 right, 2 center, 3 justified
  double x = 0, y = 0;             // the layer's centre
  double rotation = 0;             // radians
  double width = 0, height = 0;    // the laid-out text, each at least 1
  double ascent = 0;               // from the layout's top to the first baseline
  std::uint64_t text_index = 0;
  bool outline_flag = false;  // PostScript outlines
  bool auto_leading = false;
  bool underline = false;
  std::int64_t shape_type = 0;  // 0 point text, 1 box text
  std::array<std::uint8_t, 3> color{};
};

// Line feeds as Photoshop keeps them: every line break one carriage return.
std::string to_engine_line_breaks(std::string_view text);

std::expected<std::vector<std::uint8_t>, std::string> write_engine_data_document(const PsdTextExportModel& model,
                                                                                 std::size_t byte_limit);

}  // namespace quoril

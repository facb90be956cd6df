/*
 * Builds a text layer's EngineData by appending to one byte buffer. Small entry methods format a
 * key and its value and pass them to a single append routine, which enforces the byte limit and
 * remembers the first failure; nested dictionaries are written by callbacks that run while the
 * indentation is one deeper. On top of this, the document function writes the layer's own text and
 * style, then the same resource tables under two keys. Entries appear in the order of the calls,
 * so moving a call changes the output. Callbacks keep running after a failure, and the caller
 * learns of it when the buffer is taken.
 */
#include "io/psd/engine_data_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "descriptor/descriptor_writer.h"
#include "io/psd/psd_text_import.h"

namespace quoril {

// Whole values keep one decimal, so 12 becomes "12.0". Others lose their trailing zeros and the
// zero before the point: 0.583 goes from "0.58300" to "0.583" to ".583", and -0.5 ends as "-.5".
std::string format_engine_number(double x) {
  const double r = std::round(x * 100'000.0) / 100'000.0;
  if (r == std::trunc(r) && std::abs(r) < 1e15) return fmt::format("{:.1f}", r);
  std::string text = fmt::format("{:.5f}", r);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (text.starts_with("0.")) text.erase(0, 1);
  else if (text.starts_with("-0.")) text.erase(1, 1);
  return text;
}

// The one place where bytes enter the buffer. Once an error is stored, later calls return at once,
// so the first message is the one reported. An entry takes several calls and may be cut in the
// middle, which does no harm because finish does not hand out the buffer after an error.
void EngineDataWriter::raw(std::string_view bytes) {
  if (error_) return;
  // The first test keeps the subtraction in the second from wrapping around when a single piece is
  // larger than the limit.
  if (bytes.size() > limit_ || out_.size() > limit_ - bytes.size()) {
    error_ = kEngineDataLimitMessage;
    return;
  }
  const std::size_t need = out_.size() + bytes.size();
  if (need > out_.capacity()) {
    // Capacity doubles from at least 4096 bytes, but no more than the limit is requested. With a
    // limit of 10,000 and a capacity of 8,192, a need of 9,000 reserves 10,000 instead of 16,384.
    const std::size_t grown = std::min(std::max({need, out_.capacity() * 2, std::size_t{4096}}), limit_);
    try {
      // Reserving first confines the allocation to this try block; the insert below then fits and
      // does not reallocate.
      out_.reserve(std::max(grown, need));
    } catch (const std::bad_alloc&) {
      error_ = "Not enough memory to prepare editable PSD text.";
      return;
    }
  }
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

// The line break comes before the text, which leaves the line open so that a key's value can
// follow on it. A negative depth counts as zero, because converted to an unsigned size it would
// ask for an enormous string.
void EngineDataWriter::raw_line(std::string_view text) {
  raw("\n");
  raw(std::string(static_cast<std::size_t>(std::max(depth_, 0)), '\t'));
  raw(text);
}

// The key is written as it stands, without escaping, so it must hold no white space or delimiter.
void EngineDataWriter::open_key(std::string_view key) {
  raw_line("/");
  raw(key);
}

void EngineDataWriter::int_entry(std::string_view key, std::int64_t value) {
  open_key(key);
  raw(fmt::format(" {}", value));
}

void EngineDataWriter::bool_entry(std::string_view key, bool value) {
  open_key(key);
  raw(value ? " true" : " false");
}

// Differs from int_entry in the text produced: 12 is written as "12.0" here and as "12" there.
// Pick the method by the form the entry needs, not by whether the value happens to be whole.
void EngineDataWriter::number_entry(std::string_view key, double value) {
  open_key(key);
  raw(" " + format_engine_number(value));
}

// The array goes on one line with a space before each number and before the closing bracket: 0.8,
// 1.0, 1.33 gives " [ .8 1.0 1.33 ]".
void EngineDataWriter::number_array_entry(std::string_view key, std::span<const double> values) {
  open_key(key);
  std::string text = " [";
  for (const double v : values) text += " " + format_engine_number(v);
  raw(text + " ]");
}

void EngineDataWriter::run_length_array(std::span<const std::int64_t> lengths) {
  open_key("RunLengthArray");
  std::string text = " [";
  for (const std::int64_t n : lengths) text += fmt::format(" {}", n);
  raw(text + " ]");
}

void EngineDataWriter::empty_array_entry(std::string_view key) {
  open_key(key);
  raw(" [ ]");
}

// Writes the byte order mark FE FF and then big-endian UTF-16 between parentheses. The reader in
// engine_data.cpp undoes both the escapes and the encoding.
void EngineDataWriter::string_entry(std::string_view key, std::string_view utf8) {
  open_key(key);
  std::string bytes = " (\xFE\xFF";
  const auto put = [&](std::uint8_t b) {
    // Escaping works on bytes, not characters, since either half of a unit can look like a
    // delimiter. U+5C0F has the high byte 5C and is written 5C 5C 0F; without the extra byte a
    // reader would take 5C as an escape and lose it.
    if (b == 0x28 || b == 0x29 || b == 0x5C) bytes.push_back('\\');
    bytes.push_back(static_cast<char>(b));
  };
  for (const std::uint16_t u : utf16_code_units(utf8)) {
    put(static_cast<std::uint8_t>(u >> 8));
    put(static_cast<std::uint8_t>(u));
  }
  raw(bytes + ")");
}

// Callable on an rvalue because it moves the buffer out and leaves the writer spent. After an
// error the message is returned in place of the bytes.
std::expected<std::vector<std::uint8_t>, std::string> EngineDataWriter::finish() && {
  if (error_) return std::unexpected(*error_);
  return std::move(out_);
}

std::string to_engine_line_breaks(std::string_view text) {
  std::string out = normalize_line_breaks(text);
  // Replacing single bytes is sound in UTF-8, where a line feed byte does not occur inside a
  // longer sequence.
  for (char& c : out)
    if (c == '\n') c = '\r';
  return out;
}

namespace {

// Run lengths count UTF-16 units, not bytes or characters, so a character outside the basic plane
// counts as two.
std::int64_t utf16_units(std::string_view utf8) { return static_cast<std::int64_t>(utf16_code_units(utf8).size()); }

// Shared by the default paragraph sheet and the layer's paragraph runs, which differ in
// justification and hyphenation. A constant changed here changes both.
void paragraph_properties(EngineDataWriter& w, std::int64_t justification, bool hyphenate) {
  w.int_entry("Justification", justification);
  for (const char* key : {"FirstLineIndent", "StartIndent", "EndIndent", "SpaceBefore", "SpaceAfter"})
    w.number_entry(key, 0.0);
  w.bool_entry("AutoHyphenate", hyphenate);
  w.int_entry("HyphenatedWordSize", 6);
  w.int_entry("PreHyphen", 2);
  w.int_entry("PostHyphen", 2);
  w.int_entry("ConsecutiveHyphens", 8);
  w.number_entry("Zone", 36.0);
  w.number_array_entry("WordSpacing", std::array{0.8, 1.0, 1.33});
  w.number_array_entry("LetterSpacing", std::array{0.0, 0.0, 0.0});
  w.number_array_entry("GlyphSpacing", std::array{1.0, 1.0, 1.0});
  w.number_entry("AutoLeading", 1.2);
  w.int_entry("LeadingType", 0);
  w.bool_entry("Hanging", false);
  w.bool_entry("Burasagari", false);
  w.int_entry("KinsokuOrder", 0);
  w.bool_entry("EveryLineComposer", false);
}

void adjustments(EngineDataWriter& w) {
  w.dict("Adjustments", [&] {
    w.number_array_entry("Axis", std::array{1.0, 0.0, 1.0});
    w.number_array_entry("XY", std::array{0.0, 0.0});
  });
}

void color_dict(EngineDataWriter& w, std::string_view key, std::array<double, 4> values) {
  w.dict(key, [&] {
    w.int_entry("Type", 1);
    w.number_array_entry("Values", values);
  });
}

// The style sheet entries both styles share up to `BaselineDirection`, which differ after.
void style_head(EngineDataWriter& w, std::int64_t font, double size, bool auto_leading, double leading,
                std::int64_t tracking, bool underline) {
  // The font is a position in the FontSet list that resources writes: the default style passes 1,
  // and the layer's run passes 0, its own font.
  w.int_entry("Font", font);
  w.number_entry("FontSize", size);
  w.bool_entry("FauxBold", false);
  w.bool_entry("FauxItalic", false);
  w.bool_entry("AutoLeading", auto_leading);
  w.number_entry("Leading", leading);
  w.number_entry("HorizontalScale", 1.0);
  w.number_entry("VerticalScale", 1.0);
  w.int_entry("Tracking", tracking);
  w.bool_entry("AutoKerning", true);
  w.int_entry("Kerning", 0);
  w.number_entry("BaselineShift", 0.0);
  w.int_entry("FontCaps", 0);
  w.int_entry("FontBaseline", 0);
  w.bool_entry("Underline", underline);
  w.bool_entry("Strikethrough", false);
  w.bool_entry("Ligatures", true);
  w.bool_entry("DLigatures", false);
}

// Called twice with the same model, so both resource dictionaries have equal content, and its size
// counts twice against the byte limit.
void resources(EngineDataWriter& w, const PsdTextExportModel& m) {
  w.dict_array("KinsokuSet", 2, [&](std::size_t i) {
    if (i == 0) {
      w.string_entry("Name", "PhotoshopKinsokuHard");
      // These literals are UTF-8. string_entry converts them to UTF-16 and escapes the parentheses
      // they contain.
      w.string_entry("NoStart", "、。，．・：；？！ー―’”）〕］｝〉》」』】ヽヾゝゞ々ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ゛゜?!)]},.:;℃℉¢％‰");
      w.string_entry("NoEnd", "‘“（〔［｛〈《「『【([{￥＄£＠§〒＃");
    } else {
      w.string_entry("Name", "PhotoshopKinsokuSoft");
      w.string_entry("NoStart", "、。，．・：；？！’”）〕］｝〉》」』】ヽヾゝゞ々");
      w.string_entry("NoEnd", "‘“（〔［｛〈《「『【");
    }
    w.string_entry("Keep", "―‥");
    w.string_entry("Hanging", "、。.,");
  });
  w.dict_array("MojiKumiSet", 4, [&](std::size_t i) {
    w.string_entry("InternalName", fmt::format("Photoshop6MojiKumiSet{}", i + 1));
  });
  w.int_entry("TheNormalStyleSheet", 0);
  w.int_entry("TheNormalParagraphSheet", 0);
  w.dict_array("ParagraphSheetSet", 1, [&](std::size_t) {
    w.string_entry("Name", "Normal RGB");
    w.int_entry("DefaultStyleSheet", 0);
    w.dict("Properties", [&] { paragraph_properties(w, 0, true); });
  });
  w.dict_array("StyleSheetSet", 1, [&](std::size_t) {
    w.string_entry("Name", "Normal RGB");
    w.dict("StyleSheetData", [&] {
      style_head(w, 1, 12.0, true, 0.0, 0, false);
      w.int_entry("BaselineDirection", 2);
      w.number_entry("Tsume", 0.0);
      w.int_entry("StyleRunAlignment", 2);
      w.int_entry("Language", 0);
      w.bool_entry("NoBreak", false);
      color_dict(w, "FillColor", {1.0, 0.0, 0.0, 0.0});
      color_dict(w, "StrokeColor", {1.0, 0.0, 0.0, 0.0});
      w.bool_entry("FillFlag", true);
      w.bool_entry("StrokeFlag", false);
      w.bool_entry("FillFirst", true);
      w.int_entry("YUnderline", 1);
      w.number_entry("OutlineWidth", 1.0);
      w.int_entry("CharacterDirection", 0);
      w.bool_entry("HindiNumbers", false);
      w.int_entry("Kashida", 1);
      w.int_entry("DiacriticPos", 2);
    });
  });
  // The order matters because styles refer to fonts by position. The model's font must stay first;
  // the empty name in the table is a placeholder for it and is not written.
  w.dict_array("FontSet", 3, [&](std::size_t i) {
    static constexpr std::array<std::string_view, 3> kFixed{"", "MyriadPro-Regular", "AdobeInvisFont"};
    w.string_entry("Name", i == 0 ? std::string_view(m.font_name) : kFixed[i]);
    w.int_entry("Script", 0);
    w.int_entry("FontType", i == 0 && !m.outline_flag ? 1 : 0);
    w.int_entry("Synthetic", 0);
  });
  w.number_entry("SuperscriptSize", 0.583);
  w.number_entry("SuperscriptPosition", 0.333);
  w.number_entry("SubscriptSize", 0.583);
  w.number_entry("SubscriptPosition", 0.333);
  w.number_entry("SmallCapSize", 0.7);
}

// Paragraph lengths are worked out before anything is written, because the run arrays must agree
// with the Text entry. The model's position and rotation do not appear in this dictionary.
void engine_dict(EngineDataWriter& w, const PsdTextExportModel& m) {
  const std::string text = to_engine_line_breaks(m.text);
  std::vector<std::int64_t> paragraphs;
  std::size_t start = 0;
  // The loop goes one past the last character so that the final paragraph is closed too. The added
  // 1 counts the paragraph's carriage return: "ab\rc" gives 3 and 2, and empty text gives a single
  // paragraph of 1.
  for (std::size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '\r') {
      paragraphs.push_back(utf16_units(std::string_view(text).substr(start, i - start)) + 1);
      start = i + 1;
    }
  std::int64_t total = 0;
  for (const std::int64_t n : paragraphs) total += n;
  // The appended carriage return is the one already counted for the last paragraph. For "ab\rc"
  // the stored text has 5 units, equal to 3 + 2; without it the run lengths would exceed the text
  // by one.
  w.dict("Editor", [&] { w.string_entry("Text", text + "\r"); });
  w.dict("ParagraphRun", [&] {
    w.dict("DefaultRunData", [&] {
      w.dict("ParagraphSheet", [&] {
        w.int_entry("DefaultStyleSheet", 0);
        w.dict("Properties", [] {});
      });
      adjustments(w);
    });
    // RunArray needs as many elements as RunLengthArray has numbers, so both come from the same
    // vector. The runs have identical properties and differ in length alone.
    w.dict_array("RunArray", paragraphs.size(), [&](std::size_t) {
      w.dict("ParagraphSheet", [&] {
        w.int_entry("DefaultStyleSheet", 0);
        w.dict("Properties", [&] { paragraph_properties(w, m.justification, false); });
      });
      adjustments(w);
    });
    w.run_length_array(paragraphs);
    w.int_entry("IsJoinable", 1);
  });
  w.dict("StyleRun", [&] {
    w.dict("DefaultRunData", [&] { w.dict("StyleSheet", [&] { w.dict("StyleSheetData", [] {}); }); });
    w.dict_array("RunArray", 1, [&](std::size_t) {
      w.dict("StyleSheet", [&] {
        w.dict("StyleSheetData", [&] {
          style_head(w, 0, m.font_size, m.auto_leading, m.leading, m.tracking, m.underline);
          w.int_entry("BaselineDirection", 1);
          w.number_entry("Tsume", 0.0);
          w.int_entry("StyleRunAlignment", 2);
          w.int_entry("Language", 14);
          w.bool_entry("NoBreak", false);
          // Channel bytes are scaled to 0..1 after a leading 1.0; a channel of 128 is written as
          // .50196.
          color_dict(w, "FillColor", {1.0, m.color[0] / 255.0, m.color[1] / 255.0, m.color[2] / 255.0});
          color_dict(w, "StrokeColor", {1.0, 0.0, 0.0, 0.0});
          w.int_entry("YUnderline", 1);
          w.bool_entry("HindiNumbers", false);
          w.int_entry("Kashida", 1);
        });
      });
    });
    // A single run covers the whole text, so its length must be the sum of the paragraph lengths,
    // the final carriage return included.
    w.run_length_array(std::array{total});
    w.int_entry("IsJoinable", 2);
  });
  w.dict("GridInfo", [&] {
    w.bool_entry("GridIsOn", false);
    w.bool_entry("ShowGrid", false);
    w.number_entry("GridSize", 18.0);
    w.number_entry("GridLeading", 22.0);
    color_dict(w, "GridColor", {0.0, 0.0, 0.0, 1.0});
    color_dict(w, "GridLeadingFillColor", {0.0, 0.0, 0.0, 1.0});
    w.bool_entry("AlignLineHeightToGridFlags", false);
  });
  w.int_entry("AntiAlias", 1);
  w.bool_entry("UseFractionalGlyphWidths", true);
  w.dict("Rendered", [&] {
    w.int_entry("Version", 1);
    w.dict("Shapes", [&] {
      w.int_entry("WritingDirection", 0);
      w.dict_array("Children", 1, [&](std::size_t) {
        w.int_entry("ShapeType", m.shape_type);
        w.int_entry("Procession", 0);
        w.dict("Lines", [&] {
          w.int_entry("WritingDirection", 0);
          w.empty_array_entry("Children");
        });
        w.dict("Cookie", [&] {
          w.dict("Photoshop", [&] {
            w.int_entry("ShapeType", m.shape_type);
            // Box text states its area from the origin to the laid-out width and height; with
            // another shape type the entry is left out.
            if (m.shape_type == 1) w.number_array_entry("BoxBounds", std::array{0.0, 0.0, m.width, m.height});
            w.number_array_entry("PointBase", std::array{0.0, 0.0});
            w.dict("Base", [&] {
              w.int_entry("ShapeType", m.shape_type);
              // The three points (1,0), (0,1) and (0,0) form an identity transform, so this
              // dictionary adds no scaling, turn or shift.
              w.number_array_entry("TransformPoint0", std::array{1.0, 0.0});
              w.number_array_entry("TransformPoint1", std::array{0.0, 1.0});
              w.number_array_entry("TransformPoint2", std::array{0.0, 0.0});
            });
          });
        });
      });
    });
  });
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> write_engine_data_document(const PsdTextExportModel& model,
                                                                                 std::size_t byte_limit) {
  // Depth starts at 1 because the outermost marks are written with raw, which does not touch the
  // depth; the entries inside them then get one tab. The limit covers the whole document, both
  // copies of the resources included.
  EngineDataWriter w(byte_limit, 1);
  w.raw("\n\n<<");
  w.dict("EngineDict", [&] { engine_dict(w, model); });
  w.dict("ResourceDict", [&] { resources(w, model); });
  w.dict("DocumentResources", [&] { resources(w, model); });
  w.raw("\n>>");
  return std::move(w).finish();
}

}  // namespace quoril

// The options the Export As chooser shows under the format buttons: the format's
// description, and for the flattened formats (PNG, JPEG, PDF, CMYK TIFF) the crop shape, the
// export width and the watermark switch, followed by the line that says what will be written.
// The crop and width are edited in place; the watermark controls push actions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

class UiContext;

struct ExportOptionsFields {
  std::uint8_t aspect = 0;      // 0 Native, 1 9:16, 2 1:1, 3 16:9
  std::uint32_t width_tag = 0;  // 1: scale to `width`; anything else: full size
  std::uint32_t width = 0;
};

struct ExportOptionsFacts {
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  bool has_vector_layer = false;
  // The PDF's pages when the document has artboards (one each); 0: one page of the canvas.
  std::size_t pdf_pages = 0;
  bool watermark_enabled = false;
  std::uint32_t png_level = 1;  // the preference a PNG is deflated at
  // The summary line of a flattened export (pdf: the PDF wording) for the fields.
  std::function<std::string(const ExportOptionsFields&, bool pdf)> flattened_summary;
};

// The chooser's formats by index: PNG, JPEG, PDF, PSD, OpenRaster, CMYK TIFF, SVG.
bool export_format_is_flattened(std::uint8_t format);
std::string_view export_format_description(std::uint8_t format, bool has_vector_layer, std::size_t pdf_pages = 0);
// The line under the options for a format.
std::string export_summary_line(std::uint8_t format, const ExportOptionsFields& fields, const ExportOptionsFacts& facts);

// Draws the description, the options and the summary for the format.
void export_options_rows(const UiContext& context, std::uint8_t format, ExportOptionsFields& fields,
                         const ExportOptionsFacts& facts, std::vector<AppAction>& actions);

}  // namespace quoril

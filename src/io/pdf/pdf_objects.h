// The object writer's pieces shared by the page kinds: objects numbered in order, written
// with their offsets for the cross-reference table, streams, and deflate.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/pdf/pdf_writer.h"

namespace quoril {

using PdfResult = std::expected<void, std::string>;

PdfResult pdf_write_bytes(PdfWriter& w, std::string_view text);
PdfResult pdf_write_bytes(PdfWriter& w, std::span<const std::uint8_t> data);
std::expected<std::uint32_t, std::string> pdf_allocate_object(PdfWriter& w);
PdfResult pdf_write_object(PdfWriter& w, std::uint32_t number, std::string_view body);
PdfResult pdf_write_stream_object(PdfWriter& w, std::uint32_t number, std::string_view entries,
                                  std::span<const std::uint8_t> data);
enum class PdfSamples : std::uint8_t { Rgb, Grey };  // grey: a soft mask
// An 8-bit image XObject of deflated samples.
PdfResult pdf_write_image_stream(PdfWriter& w, std::uint32_t number, std::uint32_t width, std::uint32_t height,
                                 PdfSamples samples, std::optional<std::uint32_t> soft_mask, std::span<const std::uint8_t> data);
// The same with samples made as it is written: `fill` hands them to the writer it is given in
// pieces, deflated straight into the file; the stream's length is object `length`, written
// after it.
using PdfSamplesWriter = std::function<PdfResult(std::span<const std::uint8_t> samples)>;
PdfResult pdf_write_image_stream_deflating(PdfWriter& w, std::uint32_t number, std::uint32_t length,
                                           std::uint32_t width, std::uint32_t height, PdfSamples samples,
                                           std::optional<std::uint32_t> soft_mask,
                                           const std::function<PdfResult(const PdfSamplesWriter&)>& fill);
// The image XObject `number` of one kind of a picture's samples (its colour, or its alpha as
// a soft mask), taken from its rows a band at a time and deflated into the file as they come
// (pdf_write_image_stream_deflating).
PdfResult pdf_write_image_from_rows(PdfWriter& w, std::uint32_t number, std::uint32_t width, std::uint32_t height,
                                    PdfSamples samples, std::optional<std::uint32_t> soft_mask,
                                    const PdfRowsSource& rows);
// The rows of pixels held whole (straight RGBA), handed over a band at a time; whether any
// of them is translucent.
PdfRowsSource pdf_rows_of(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
bool pdf_translucent(std::span<const std::uint8_t> rgba);
// The file header and the producer object, once.
PdfResult pdf_write_header(PdfWriter& w);
std::expected<std::vector<std::uint8_t>, std::string> pdf_deflate_bytes(std::span<const std::uint8_t> data);

}  // namespace quoril

// The PDF writer: the numbers, the raster page's objects and limits, a finished file's
// header, cross-reference table and trailer, and the same file streamed into a sink.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "io/pdf/pdf_writer.h"
#include "support/text_bytes.h"

namespace quoril {
namespace {

using test::text_of;

TEST(PdfWriter, NumbersAreFixedWithoutTrailingZeros) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{612, "612"},      {0.5, "0.5"},  {1.0 / 3.0, "0.333333333"}, {1e-10, "0"},
                        {-0.0, "-0"},      {-1e-10, "-0"}, {1e20, "100000000000000000000"},
                        {double(0.1f), "0.100000001"}};
  for (const Case& c : cases) EXPECT_EQ(pdf_number(c.value), c.text) << c.text;
  EXPECT_EQ(pdf_box_entry("TrimBox", PdfRect{9, 9, 603, 783}), " /TrimBox [9 9 603 783]");
  EXPECT_EQ(pdf_box_entry("TrimBox", std::nullopt), "");
}

TEST(PdfWriter, ARasterPageMakesAFileThatEndsWithItsCrossReference) {
  std::vector<std::uint8_t> pixels{10, 20, 30, 255, 40, 50, 60, 254};
  PdfWriter writer;
  ASSERT_TRUE(write_pdf_raster_page(writer, {std::nullopt, std::nullopt, pixels, 2, 1, 72.0f}));
  auto file = finish_pdf_document(std::move(writer));
  ASSERT_TRUE(file) << file.error();
  const std::string pdf = text_of(*file);
  EXPECT_TRUE(pdf.starts_with("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n3 0 obj\n<< /Producer (Quoril) >>\nendobj\n"));
  EXPECT_NE(pdf.find("/MediaBox [0 0 2 1]"), std::string::npos);
  EXPECT_NE(pdf.find("/SMask 6 0 R"), std::string::npos) << "one translucent pixel gives a soft mask";
  EXPECT_NE(pdf.find("7 0 obj\n<<  /Length"), std::string::npos) << "the content stream, entries empty";
  EXPECT_NE(pdf.find("q\n2 0 0 1 0 0 cm\n/Im0 Do\nQ\n"), std::string::npos);
  EXPECT_NE(pdf.find("0000000015 00000 n \n"), std::string::npos) << "object 3 at offset 15";
  const auto xref = pdf.rfind("xref\n0 8\n");
  ASSERT_NE(xref, std::string::npos);
  EXPECT_TRUE(pdf.ends_with("trailer\n<< /Size 8 /Root 2 0 R /Info 3 0 R >>\nstartxref\n" + std::to_string(xref) +
                            "\n%%EOF\n"));

  std::vector<std::uint8_t> opaque(4, 255);
  PdfWriter plain;
  ASSERT_TRUE(write_pdf_raster_page(plain, {std::nullopt, std::nullopt, opaque, 1, 1, 72.0f}));
  const std::string one = text_of(*finish_pdf_document(std::move(plain)));
  EXPECT_EQ(one.find("/SMask"), std::string::npos);
  EXPECT_NE(one.find("/FlateDecode /Length"), std::string::npos);
}

TEST(PdfWriter, RefusalsAreStoredAndRepeated) {
  const std::vector<std::uint8_t> big(16384 * 4, 255);
  const std::vector<std::uint8_t> px(4, 255);
  struct Case {
    PdfPageImage page;
    const char* error;
  };
  const Case cases[] = {
      {{std::nullopt, std::nullopt, {}, 0, 0, 0.0f},
       "PDF image dimensions must be between 1 and 16384 pixels with matching RGBA data."},
      {{std::nullopt, std::nullopt, px, 1, 1, -0.0f}, "PDF resolution must be a finite, positive DPI value."},
      {{std::nullopt, std::nullopt, px, 1, 1, NAN}, "PDF resolution must be a finite, positive DPI value."},
      {{std::nullopt, std::nullopt, big, 16384, 1, 1.0f},
       "The PDF page size is outside the supported range. Adjust the canvas DPI."},
      {{PdfRect{0, -1, 1, 1}, PdfRect{5, 5, 1, 1}, px, 1, 1, 72.0f}, "The PDF trim box must fit inside the page."},
      {{std::nullopt, PdfRect{0, 0, 1, 2}, px, 1, 1, 72.0f}, "The PDF bleed box must fit inside the page."},
  };
  for (const Case& c : cases) {
    PdfWriter writer;
    auto page = write_pdf_raster_page(writer, c.page);
    ASSERT_FALSE(page) << c.error;
    EXPECT_EQ(page.error(), c.error);
    EXPECT_TRUE(writer.bytes.empty()) << "refused before anything is written";
    EXPECT_EQ(write_pdf_raster_page(writer, {std::nullopt, std::nullopt, px, 1, 1, 72.0f}).error(), c.error);
    EXPECT_EQ(finish_pdf_document(std::move(writer)).error(), c.error);
  }
  PdfWriter fits;
  EXPECT_TRUE(write_pdf_raster_page(fits, {PdfRect{0, 0, 1, 1}, std::nullopt, px, 1, 1, 72.0f}))
      << "a box reaching the page edge fits";
  EXPECT_EQ(finish_pdf_document(PdfWriter{}).error(), "The PDF needs at least one page.");
}

// What a sink received, in the runs it was handed; it can be told to refuse from a run on.
struct RecordingSink final : PdfByteSink {
  std::vector<std::uint8_t> received;
  std::size_t runs = 0, flushes = 0;
  std::optional<std::size_t> refuse_from;
  std::expected<void, std::string> write_all(std::span<const std::uint8_t> data) override {
    if (refuse_from && runs >= *refuse_from) return std::unexpected(std::string("No space left on device"));
    ++runs;
    received.insert(received.end(), data.begin(), data.end());
    return {};
  }
  std::expected<void, std::string> flush() override {
    ++flushes;
    return {};
  }
};

TEST(PdfWriter, AStreamedFileIsTheSameFileInFewWritesAndItsSinkErrorsAreStored) {
  std::vector<std::uint8_t> pixels(64 * 64 * 4, 200);
  pixels[3] = 10;
  const auto pages = [&](PdfWriter& writer) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(write_pdf_raster_page(writer, {std::nullopt, std::nullopt, pixels, 64, 64, 72.0f}));
  };
  PdfWriter in_memory;
  pages(in_memory);
  const auto expected = finish_pdf_document(std::move(in_memory));
  ASSERT_TRUE(expected);

  RecordingSink raw;
  PdfBufferedSink buffered([&raw](std::span<const std::uint8_t> data) { return raw.write_all(data); });
  PdfWriter streaming(buffered);
  pages(streaming);
  auto finished = finish_pdf_document(std::move(streaming));
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_TRUE(finished->empty()) << "nothing kept in memory";
  EXPECT_EQ(raw.received, *expected) << "the same bytes, offsets and cross-reference";
  EXPECT_LT(raw.runs, 10u) << "small objects gathered into few writes";

  // A sink that fails mid-file: the page reports it, and the writer keeps repeating it.
  RecordingSink full;
  full.refuse_from = 2;
  PdfWriter failing(full);
  auto page = write_pdf_raster_page(failing, {std::nullopt, std::nullopt, pixels, 64, 64, 72.0f});
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "Could not write the PDF: No space left on device");
  EXPECT_EQ(finish_pdf_document(std::move(failing)).error(), page.error());
  EXPECT_EQ(full.flushes, 0u);
}

}  // namespace
}  // namespace quoril

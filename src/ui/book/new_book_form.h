// The New Book dialog's form: page size, resolution, paper, binding, reading order and the
// print guides, and the templates that fill it. Turning the form into the settings of a new
// Book is pure and checked here, so the dialog only draws.
#pragma once

#include "book/book_text.h"

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quoril {

struct NewBookForm {
  std::uint32_t width = 1988;
  std::uint32_t height = 3075;
  float resolution = 300.0f;
  Rgb8 paper{255, 255, 255};
  bool transparent_paper = false;
  bool right_bound = false;
  bool right_to_left = false;
  bool option_flag = false;  // carried, never changed by the dialog
  bool guides = true;        // 3 mm bleed and 5 mm safe margin when on
  std::size_t template_index = 0;
};

struct BookTemplate {
  std::string_view label_key;  // localisation key
  std::uint32_t width, height;
  float dpi;
  bool guides, right_bound, right_to_left;
};
std::span<const BookTemplate> book_templates();
// Copies the template's size, resolution and flags; the paper stays.
void apply_book_template(NewBookForm& form, std::size_t index);

inline constexpr float kNewBookBleedMm = 3.0f;
inline constexpr float kNewBookSafeMm = 5.0f;

NewBookSettings new_book_settings(const NewBookForm& form);
// The settings when they pass validate_book_page_setup, else its sentence.
std::expected<NewBookSettings, std::string> checked_new_book_settings(const NewBookForm& form);

}  // namespace quoril

/*
 * Holds the preset page formats and turns the form's raw values into Book settings. A template
 * only fills in fields, which stay editable; new_book_settings converts them without judging, and
 * checked_new_book_settings adds the validation that decides whether they pass.
 */
#include "ui/book/new_book_form.h"

namespace quoril {

namespace {

constexpr std::array<BookTemplate, 6> kTemplates{{
    {"book.template.comic", 1988, 3075, 300, true, false, false},
    {"book.template.manga_b5", 2150, 3035, 300, true, true, true},
    {"book.template.manga_a5", 1748, 2480, 300, true, true, true},
    {"book.template.tankobon", 1512, 2150, 300, true, true, true},
    {"book.template.webtoon", 800, 12800, 72, false, false, false},
    {"book.template.a4", 2480, 3508, 300, true, false, false},
}};

}  // namespace

std::span<const BookTemplate> book_templates() { return kTemplates; }

// An index past the table leaves the form untouched. Paper, transparency and option_flag survive a
// template change.
void apply_book_template(NewBookForm& form, std::size_t index) {
  if (index >= kTemplates.size()) return;
  const BookTemplate& t = kTemplates[index];
  form.template_index = index;
  form.width = t.width;
  form.height = t.height;
  form.resolution = t.dpi;
  form.guides = t.guides;
  form.right_bound = t.right_bound;
  form.right_to_left = t.right_to_left;
}

NewBookSettings new_book_settings(const NewBookForm& form) {
  NewBookSettings s;
  // With transparent paper, paper_color keeps its default and form.paper is ignored.
  if (!form.transparent_paper) s.paper_color = form.paper;
  s.page_width = form.width;
  s.page_height = form.height;
  s.dpi = form.resolution;
  // Millimetres become pixels through 25.4 mm per inch: 10 mm at 300 dpi gives about 118.1.
  // Without guides, page_setup keeps its default.
  if (form.guides) s.page_setup = {kNewBookBleedMm * form.resolution / 25.4f, kNewBookSafeMm * form.resolution / 25.4f};
  s.binding = form.right_bound ? BookBinding::RightBound : BookBinding::LeftBound;
  s.right_to_left = form.right_to_left;
  s.option_flag = form.option_flag;
  return s;
}

std::expected<NewBookSettings, std::string> checked_new_book_settings(const NewBookForm& form) {
  NewBookSettings s = new_book_settings(form);
  if (auto valid = validate_book_page_setup(s); !valid) return std::unexpected(std::move(valid.error()));
  return s;
}

}  // namespace quoril

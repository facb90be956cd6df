#include "ui/commands/error_text.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/commands/localisation.h"

namespace quoril {

namespace {

// Every caller may meet the general errors; a wider scope adds its own forms (a status line's
// "Saved {name}" must not rewrite an error that starts with "Saved").
constexpr std::string_view kErrorFormPrefix = "error.";
constexpr std::string_view kErrorFormScopes[] = {"error.",       "export_note.", "status.", "operation.",
                                                 "import_note.", "filter_text.", "blend.",  "adjustment_kind.",
                                                 "effect_name."};
// Longer texts are not sentences a lower area writes; they are shown as they came.
constexpr std::size_t kErrorTextMaxBytes = 8192;
constexpr int kErrorTextMaxDepth = 4;

struct ErrorFormPiece {
  std::string_view text;  // a literal, or the placeholder's name
  bool placeholder = false;
};

struct ErrorForm {
  std::string_view key;
  std::vector<ErrorFormPiece> pieces;
  std::size_t literal_bytes = 0;
};

struct ErrorForms {
  std::unordered_multimap<std::string_view, std::string_view> exact;  // English text -> key
  std::vector<ErrorForm> open;                                    // most specific first
};

bool is_error_form_key(std::string_view key) {
  return std::any_of(std::begin(kErrorFormScopes), std::end(kErrorFormScopes),
                     [&](std::string_view p) { return key.starts_with(p); });
}

bool in_error_scope(std::string_view key, std::string_view scope) {
  return key.starts_with(kErrorFormPrefix) || (!scope.empty() && key.starts_with(scope));
}

bool recursive_part(std::string_view name) {
  return name == "reason" || name == "cause" || name == "error" || name == "notes" || name == "mode" ||
         name == "kind" || name == "effects";
}

// A blend mode named inside a sentence ("uses the {mode} blend mode") is read with the
// blend list's own names, an adjustment's kind ("a {kind} adjustment layer") with the kinds'
// names, the layer effects a layer wears ("wears {effects}") with the effects' names; any
// other part with the general errors.
std::string_view part_scope(std::string_view name) {
  if (name == "mode") return "blend.";
  if (name == "kind") return "adjustment_kind.";
  if (name == "effects") return "effect_name.";
  return {};
}

// Splits "{a} was written, but {b}" into pieces; a form with two placeholders side by side
// could split its text anywhere, so it is left out.
std::optional<ErrorForm> split_error_form(std::string_view key, std::string_view english) {
  ErrorForm form{key, {}, 0};
  std::size_t pos = 0;
  while (pos < english.size()) {
    const std::size_t open = english.find('{', pos);
    const std::size_t close = open == std::string_view::npos ? open : english.find('}', open + 1);
    if (open == std::string_view::npos || close == std::string_view::npos) {
      form.pieces.push_back({english.substr(pos), false});
      form.literal_bytes += english.size() - pos;
      break;
    }
    if (open > pos) {
      form.pieces.push_back({english.substr(pos, open - pos), false});
      form.literal_bytes += open - pos;
    } else if (!form.pieces.empty() && form.pieces.back().placeholder) {
      return std::nullopt;
    }
    form.pieces.push_back({english.substr(open + 1, close - open - 1), true});
    pos = close + 1;
  }
  return form;
}

const ErrorForms& error_forms() {
  static const ErrorForms* forms = [] {
    auto* out = new ErrorForms();
    for (const auto& [key, text] : english_table().texts) {
      if (!is_error_form_key(key)) continue;
      if (text.find('{') == std::string_view::npos) {
        out->exact.emplace(text, key);
      } else if (auto form = split_error_form(key, text)) {
        out->open.push_back(std::move(*form));
      }
    }
    // A longer fixed wording wins over a shorter one that would also match ("write failed:
    // {cause}; Quoril retained..." before "write failed: {cause}"); keys break ties.
    std::sort(out->open.begin(), out->open.end(), [](const ErrorForm& a, const ErrorForm& b) {
      return a.literal_bytes != b.literal_bytes ? a.literal_bytes > b.literal_bytes : a.key < b.key;
    });
    return out;
  }();
  return *forms;
}

struct ErrorCapture {
  std::string_view name;
  std::string_view value;
};

// Fills `captures` when the pieces from `i` on match the whole of `text`. A placeholder takes
// at least one byte and ends where the next literal is found, trying each place in turn.
bool match_error_form(const std::vector<ErrorFormPiece>& pieces, std::size_t i, std::string_view text,
                      std::vector<ErrorCapture>& captures) {
  if (i == pieces.size()) return text.empty();
  const ErrorFormPiece& piece = pieces[i];
  if (!piece.placeholder) {
    return text.starts_with(piece.text) && match_error_form(pieces, i + 1, text.substr(piece.text.size()), captures);
  }
  if (text.empty()) return false;
  if (i + 1 == pieces.size()) {
    captures.push_back({piece.text, text});
    return true;
  }
  const std::string_view next = pieces[i + 1].text;
  for (std::size_t at = text.find(next, 1); at != std::string_view::npos; at = text.find(next, at + 1)) {
    captures.push_back({piece.text, text.substr(0, at)});
    if (match_error_form(pieces, i + 1, text.substr(at), captures)) return true;
    captures.pop_back();
  }
  return false;
}

struct ErrorMatch {
  std::string_view key;
  std::vector<ErrorCapture> captures;
};

std::optional<ErrorMatch> find_error_form(std::string_view text, std::string_view scope) {
  const ErrorForms& forms = error_forms();
  for (auto [it, end] = forms.exact.equal_range(text); it != end; ++it)
    if (in_error_scope(it->second, scope)) return ErrorMatch{it->second, {}};
  for (const ErrorForm& form : forms.open) {
    if (!in_error_scope(form.key, scope)) continue;
    std::vector<ErrorCapture> captures;
    if (match_error_form(form.pieces, 0, text, captures)) return ErrorMatch{form.key, std::move(captures)};
  }
  return std::nullopt;
}

std::string translate_error_paragraph(std::string_view text, std::string_view scope, int depth);

std::string translate_error_paragraphs(std::string_view text, std::string_view scope, int depth) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t gap = text.find("\n\n", pos);
    out += translate_error_paragraph(text.substr(pos, gap == std::string_view::npos ? gap : gap - pos), scope, depth);
    if (gap == std::string_view::npos) return out;
    out += "\n\n";
    pos = gap + 2;
  }
}

// "a", "a and b", "a, b and c": each name is read on its own and the list joined again as the
// language joins one. The English names hold no ", " or " and " of their own; a whole list
// that is one known name is still read whole.
std::string translate_name_list(std::string_view list, std::string_view scope, int depth) {
  if (find_error_form(list, scope)) return translate_error_paragraphs(list, scope, depth);
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = list.find(", ", pos), and_at = list.find(" and ", pos);
    const std::size_t at = std::min(comma, and_at);
    names.push_back(
        translate_error_paragraphs(list.substr(pos, at == std::string_view::npos ? at : at - pos), scope, depth));
    if (at == std::string_view::npos) return tr_list(names);
    pos = at + (at == comma ? 2 : 5);
  }
}

std::string translate_error_paragraph(std::string_view text, std::string_view scope, int depth) {
  const std::optional<ErrorMatch> match = find_error_form(text, scope);
  if (!match) return std::string(text);
  std::vector<std::string> values;
  values.reserve(match->captures.size());
  for (const ErrorCapture& c : match->captures) {
    if (depth >= kErrorTextMaxDepth || !recursive_part(c.name))
      values.push_back(std::string(c.value));
    else if (c.name == "effects")
      values.push_back(translate_name_list(c.value, part_scope(c.name), depth + 1));
    else
      values.push_back(translate_error_paragraphs(c.value, part_scope(c.name), depth + 1));
  }
  std::vector<TrArg> args;
  args.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) args.push_back({match->captures[i].name, values[i]});
  return fill_placeholders(tr(match->key), args);
}

}  // namespace

std::string tr_error_text(std::string_view english, std::string_view scope) {
  if (english.empty() || english.size() > kErrorTextMaxBytes || current_ui_language() == "en-US")
    return std::string(english);
  return translate_error_paragraphs(english, scope, 0);
}

bool has_error_text_form(std::string_view english, std::string_view scope) {
  return find_error_form(english, scope).has_value();
}

}  // namespace quoril

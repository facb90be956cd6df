/*
 * Edits a name in place: a label turns into a text field on a double click and back once the edit
 * ends. The draft lives in the context's IdMemory under the caller's key, and its presence there
 * is what marks a rename as in progress. rename_field copies the draft into a buffer each frame,
 * merges changes back through keep_wide_characters, and removes the draft on finish or cancel. The
 * caller must therefore pass the same key from begin_rename until the edit ends.
 */
#include "ui/gui/rename_label.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "common/unicode_text.h"
#include "ui/gui/fonts.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

struct RenameEdit {
  std::string text;
  bool focus = true;  // the field takes the keyboard in its first frame
};

// The text as the field gives it back unedited: the toolkit keeps 16-bit characters, so a
// character past U+FFFF (four UTF-8 bytes) comes back as U+FFFD.
std::string as_field_shows(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Matches the lead byte of a four-byte UTF-8 sequence.
    if ((static_cast<unsigned char>(text[i]) & 0xF8) == 0xF0) {
      out += "\xEF\xBF\xBD";
      i += 4;
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The offset in `draft` of the character that starts at `shown_offset` of as_field_shows(draft).
std::size_t draft_offset(std::string_view draft, std::size_t shown_offset) {
  // Walks both forms in step, by the same rules as as_field_shows; if the two differed, offsets
  // would drift. With a, a four-byte character and b, shown offset 4 is draft offset 5.
  std::size_t d = 0, shown = 0;
  while (d < draft.size() && shown < shown_offset) {
    if ((static_cast<unsigned char>(draft[d]) & 0xF8) == 0xF0) {
      shown += 3;  // U+FFFD
      d += 4;
      while (d < draft.size() && continuation_byte(draft[d])) ++d;
    } else {
      ++shown;
      ++d;
    }
  }
  // A sequence cut short at the end can carry d past the text.
  return std::min(d, draft.size());
}

}  // namespace

std::string keep_wide_characters(std::string_view draft, std::string_view edited) {
  const std::string shown = as_field_shows(draft);
  // The shared start is moved back to a character boundary. An é changed to è shares its first
  // byte, and without the step back the result would be spliced from half characters.
  std::size_t start = 0;
  while (start < shown.size() && start < edited.size() && shown[start] == edited[start]) ++start;
  while (start > 0 && start < shown.size() && continuation_byte(shown[start])) --start;
  std::size_t end = 0;  // bytes the two share at their ends, after `start`
  while (end < shown.size() - start && end < edited.size() - start &&
         shown[shown.size() - 1 - end] == edited[edited.size() - 1 - end])
    ++end;
  while (end > 0 && continuation_byte(shown[shown.size() - end])) --end;
  // Only the changed middle comes from the field; both ends are taken from the draft, which still
  // holds the wide characters. Typing c after a, a four-byte character and b thus keeps that
  // character, although the field returned U+FFFD for it.
  std::string out(draft.substr(0, draft_offset(draft, start)));
  out += edited.substr(start, edited.size() - start - end);
  out += draft.substr(draft_offset(draft, shown.size() - end));
  return out;
}

std::uint64_t rename_label_key(std::string_view name, std::uint64_t index) {
  // Mixed, not xor-ed: keys of two names must not meet at nearby indices.
  return (ui_id(name) ^ index) * 0x100000001b3ull + index;
}

void begin_rename(IdMemory& memory, std::uint64_t key, std::string_view current) {
  memory.set(key, RenameEdit{std::string(current), true});
}

bool rename_in_progress(const IdMemory& memory, std::uint64_t key) { return memory.get<RenameEdit>(key) != nullptr; }

// Empty or blank input and an unchanged name both give nullopt, so callers see a value only when
// there is something to rename.
std::optional<std::string> finished_rename(std::string_view edited, std::string_view current) {
  const std::string_view name = trim_white_space(edited);
  if (name.empty() || name == current) return std::nullopt;
  return std::string(name);
}

RenameFieldResult rename_field(UiContext& context, std::uint64_t key, std::string_view current,
                               const RenameFieldRule& rule) {
  RenameFieldResult out;
  RenameEdit* edit = context.memory().get<RenameEdit>(key);
  if (!edit) return out;
  out.editing = true;
  // Toolkit ids are ints, so both halves of the key are folded in rather than dropping the upper
  // one.
  ImGui::PushID(static_cast<int>(key ^ (key >> 32)));
  ImGui::SetNextItemWidth(rule.width);
  // Focus applies to the next item, so it is requested before InputText, and only once: repeating
  // it each frame would keep pulling the keyboard back to the field.
  if (edit->focus) {
    ImGui::SetKeyboardFocusHere();
    edit->focus = false;
  }
  std::array<char, 512> storage;
  // Capacity counts the terminator, and at least 1 keeps storage[n] valid. With capacity 4, "abé"
  // is four bytes long: n starts at 3, lands inside é and steps back to 2, showing "ab".
  const std::size_t capacity = std::clamp<std::size_t>(rule.capacity, 1, storage.size());
  // A name longer than the buffer shows up to its last character that fits whole, and stays
  // the draft until the user changes something: leaving it untouched renames nothing.
  std::size_t n = std::min(edit->text.size(), capacity - 1);
  while (n > 0 && n < edit->text.size() && (static_cast<unsigned char>(edit->text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(storage.data(), edit->text.data(), n);
  storage[n] = 0;
  // Copied before InputText overwrites the buffer, as the merge needs the text from before the
  // edit.
  const std::string draft(storage.data(), n);
  const std::string shown = as_field_shows(draft);
  if (ImGui::InputText("##rename", storage.data(), capacity, ImGuiInputTextFlags_AutoSelectAll) &&
      shown != storage.data())
    edit->text = keep_wide_characters(draft, storage.data());
  const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
  // Escape also deactivates the field, so the cancel test must come before the finishing branch,
  // or a cancelled edit could be stored as a rename.
  const bool dropped = rule.escape == RenameEscape::Drops ? ImGui::IsKeyPressed(escape, false)
                                                          : ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(escape);
  if (dropped) {
    context.memory().remove(key);
  } else if (ImGui::IsItemDeactivated()) {
    // The draft is read before remove, since edit points into that memory.
    out.renamed = finished_rename(edit->text, current);
    context.memory().remove(key);
  }
  ImGui::PopID();
  return out;
}

RenameLabelResult rename_label(UiContext& context, std::uint64_t key, std::string_view current, bool semibold) {
  RenameLabelResult out;
  const float width = std::clamp(ImGui::GetContentRegionAvail().x, 48.0f, 150.0f);
  // While a draft exists the field replaces the label, and label_shown and hovered keep their
  // defaults.
  if (RenameFieldResult field = rename_field(context, key, current, {width, RenameEscape::Drops}); field.editing) {
    out.renamed = std::move(field.renamed);
    return out;
  }
  ImGui::PushID(static_cast<int>(key ^ (key >> 32)));
  ImFont* font = semibold ? context.font(FontFamily::Semibold, kTextBody) : nullptr;
  if (font) ImGui::PushFont(font);
  ImGui::TextUnformatted(current.data(), current.data() + current.size());
  if (font) ImGui::PopFont();
  out.label_shown = true;
  out.hovered = ImGui::IsItemHovered();
  // The label is already drawn in this frame, so the field appears at the next call with this key.
  if (out.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) begin_rename(context.memory(), key, current);
  ImGui::PopID();
  return out;
}

}  // namespace quoril

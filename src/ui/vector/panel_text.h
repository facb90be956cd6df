// The text pieces every vector panel draws: a translated text, a dimmed wrapped note, and
// the hover text of the last item (shown while disabled too).
#pragma once

#include <string>
#include <string_view>

namespace quoril::vpanel {

std::string text_of(std::string_view key);
void weak_note(std::string_view key);
void hover_text(std::string_view key);

}  // namespace quoril::vpanel

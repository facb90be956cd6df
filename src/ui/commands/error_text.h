// The lower areas (files, document, io, brush, settings, colour) sit below the UI table, so
// their errors and export notes are English sentences. A notice that shows one passes it
// through tr_error_text: the text is matched against the English forms kept under the
// "error." keys (and, for a caller that names a scope such as "status.", "export_note." or
// "operation.", the keys under that scope too), and the same key's text in the current language is
// filled with the parts the form leaves open. A part named {reason}, {cause}, {error} or
// {notes} is itself translated the same way (a cause inside a cause), and paragraphs
// (split at a blank line) are translated one by one. A text no form matches is shown as
// it came; in English every text comes back unchanged.
#pragma once

#include <string>
#include <string_view>

namespace quoril {

std::string tr_error_text(std::string_view english, std::string_view scope = {});

// Whether some English form matches the whole text (for checks that a lower area's
// wording and its form have not drifted apart).
bool has_error_text_form(std::string_view english, std::string_view scope = {});

}  // namespace quoril

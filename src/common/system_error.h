// The display text of an operating-system error number, as every message of the program
// shows it: "<description> (os error <n>)". The description is the C library's wording.
#pragma once

#include <string>

namespace quoril {

std::string system_error_text(int error_number);

}  // namespace quoril

// Display text of an operating-system error number: "<description> (os error <n>)".
#pragma once

#include <string>

namespace quoril::settings_detail {

std::string os_error_text(int error_number);

}  // namespace quoril::settings_detail

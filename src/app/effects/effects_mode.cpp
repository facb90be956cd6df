#include "app/effects/effects_mode.h"

#include "app/ui_access.h"
#include "ui/main_ui.h"

namespace quoril {

}  // namespace quoril

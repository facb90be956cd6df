// The Unicode text rules live with the common helpers; the commands include them from here.
#pragma once

#include "common/unicode_text.h"

/*
 * Prints one line to standard error and returns 0, ignoring its arguments.
 */
#include "app/program_main.h"

#include <cstdio>

namespace quoril {

int program_main(int, char**) {
  std::fprintf(stderr, "Quoril: no window exists yet in this build.\n");
  return 0;
}

}  // namespace quoril

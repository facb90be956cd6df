// The program proper's entry: `quoril` (src/main.cpp) starts it for the window and for
// conversions; run directly it reads the command line the same way.
#include "app/cli/program_main.h"

int main(int argc, char** argv) { return quoril::program_main(argc, argv); }

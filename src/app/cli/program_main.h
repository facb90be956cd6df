// The program's entry, called from main() with the process arguments.
#pragma once

namespace quoril {

int program_main(int argc, char** argv);

}  // namespace quoril

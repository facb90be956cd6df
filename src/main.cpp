#include "app/program_main.h"

int main(int argc, char** argv) { return quoril::program_main(argc, argv); }

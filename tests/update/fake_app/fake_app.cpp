// A stand-in for the installed program in the install tests: started by the installer, it
// records that it ran (with the version beside it) in "ran.txt" next to its folder, then
// answers the installer, unless its folder holds "share/quoril/refuse-to-start".
#include <filesystem>
#include <fstream>
#include <string>

#include "update/staged_install.h"

int main(int, char** argv) {
  namespace fs = std::filesystem;
  const fs::path bundle = fs::canonical(fs::path(argv[0])).parent_path().parent_path();
  std::string version;
  std::ifstream(bundle / "share/quoril/version") >> version;
  std::ofstream(bundle.parent_path() / "ran.txt", std::ios::app) << version << "\n";
  if (fs::exists(bundle / "share/quoril/refuse-to-start")) return 1;
  quoril::answer_update_relaunch();
  return 0;
}

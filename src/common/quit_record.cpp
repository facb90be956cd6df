#include "common/quit_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quoril {

void record_quit_step(std::string_view line) {
  const char* file = std::getenv("QUORIL_QUIT_RECORD");
  if (!file || !*file) return;
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text(line);
  text += '\n';
  // One write: lines from the main thread and the teardown's watch never interleave.
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace quoril

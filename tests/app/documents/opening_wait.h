// Waits (up to four seconds) for a document read on a worker to land; true once one did.
#pragma once

#include <chrono>
#include <thread>

#include "app/documents/document_open.h"

namespace quoril::test {

inline bool opening_landed(App& app) {
  for (int i = 0; i < 2000; ++i) {
    if (finish_document_openings(app)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace quoril::test

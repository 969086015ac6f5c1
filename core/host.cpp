/*
 * Keeps one unowned host pointer, null until set_host runs; host() asserts it is set.
 */
#include "core/host.h"

#include <cassert>

namespace core {
namespace {
Host* current_host = nullptr;
}

Host& host() {
  assert(current_host != nullptr && "the program entry sets the host first");
  return *current_host;
}

void set_host(Host* host) {
  current_host = host;
}

}  // namespace core

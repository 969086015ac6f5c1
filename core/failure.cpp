/*
 * Throws the code and call site together, so fail never returns.
 */
#include "core/failure.h"

namespace core {

void fail(FailureCode code, CallSite site) {
  throw Failure{code, site};
}

}  // namespace core

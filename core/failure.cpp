#include "core/failure.h"

namespace program {

void fail(FailureCode code, CallSite site) {
  throw Failure{code, site};
}

}  // namespace program

// How the platform's file errors map to failure codes.
#pragma once

#include "core/failure.h"

namespace files::detail {

// The failure code for the errno value `error` of a file request: the
// condition each code of the failure table names, 7 for ENOMEM and 75 for
// whatever the table does not name.  ENOENT is 53 here; the caller tells a
// missing directory (76) apart.
core::FailureCode failure_code(int error);

}  // namespace files::detail

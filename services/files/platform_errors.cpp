/*
 * Translates errno values into failure codes with one switch, grouping errors that share a code;
 * it keeps no state and does not read errno itself, so callers pass the value in.
 */
#include "services/files/platform_errors.h"

#include <cerrno>

namespace files::detail {

core::FailureCode failure_code(int error) {
  namespace code = core::code;
  switch (error) {
    case ENOENT:
      return code::file_not_found;
    case ENOTDIR:
      return code::no_such_path;
    case ENOMEM:
      return code::out_of_memory;
    case EMFILE:
    case ENFILE:
      return code::too_many_files;
    case EBADF:
    case EINVAL:
    case EFAULT:
      return code::invalid_request;
    case ENXIO:
    case ENODEV:
      return code::no_such_device;
    case EROFS:
    case ETXTBSY:
    // Where both names have the same value, a second label would be a duplicate case and not
    // compile, hence the condition.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK:
    case ENOLCK:
      return code::permission_denied;
#ifdef ENOMEDIUM
    case ENOMEDIUM:
      return code::not_ready;
#endif
    case EIO:
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE:
#endif
      return code::data_error;
    default:
      return code::access_denied;  // EACCES, EPERM, EISDIR, ELOOP, ... and the rest
  }
}

}  // namespace files::detail

#include "console/io_error.h"

#include <cerrno>

namespace con {

int failure_number(int system_errno, bool writing) {
  switch (system_errno) {
    case ENOENT: return failure::file_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return failure::access_denied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO: return writing ? failure::write_failure : system_errno;
    default: return system_errno;
  }
}

}  // namespace con

// The system's errno values as the DOS codes the game reports:
//
//   ENOENT                          2  file not found
//   ENOTDIR, ENAMETOOLONG, ELOOP    3  path not found
//   EMFILE, ENFILE                  4  too many open files
//   EACCES, EPERM, EISDIR, EEXIST   5  access denied
//   EBADF                           6  invalid handle
//   EAGAIN, EACCES on a lock       33  lock violation: held by another
//   ENOSPC, EDQUOT, EFBIG         101  disk write error (a full disk)
//   EROFS                         150  disk is write-protected
//   ENXIO, ENODEV                 152  drive not ready
//   EIO                           160  write fault, 161 on a read, 162 otherwise
//   anything else                 162  general failure
//
// A full disk is 101 whether the write came up short or the system refused
// it outright: DOS itself never told the two apart.
#include "platform/dos_errors.h"

#include <cerrno>

namespace klackk {

int dosErrorCode(int errnoValue, FileOperation operation) {
    // The lock's own refusal; a lock that fails otherwise fails as any call.
    if (operation == FileOperation::lock && (errnoValue == EAGAIN || errnoValue == EACCES)) return lockViolationError;
    switch (errnoValue) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST: return 5;
    case EBADF: return 6;
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
    case EFBIG: return shortWriteError;
    case EROFS: return 150;
    case ENXIO:
    case ENODEV: return 152;
    case EIO:
        if (operation == FileOperation::write) return 160;
        if (operation == FileOperation::read) return 161;
        return 162;
    default: return 162;
    }
}

}  // namespace klackk

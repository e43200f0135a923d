// This C library starts its processes with a file mode mask of 0777, which
// would create every file without permission bits (and the program could not
// read back what it wrote). A process elsewhere inherits 022 from its shell.
#include <sys/stat.h>

namespace {

[[maybe_unused]] const mode_t previousMask = ::umask(022);

}  // namespace

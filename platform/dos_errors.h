// The one place where the system's errors become the game's error codes.
#pragma once

namespace klackk {

enum class FileOperation { open, create, read, write, seek, close, size, lock, rename, remove };

// The DOS-style code for a failed operation given its errno.
int dosErrorCode(int errnoValue, FileOperation operation);

// DOS's code for a region locked by another.
inline constexpr int lockViolationError = 33;

// Error codes the program assigns itself.
inline constexpr int shortReadError = 100;
inline constexpr int shortWriteError = 101;
inline constexpr int malformedNumberError = 106;
inline constexpr int heapExhaustedError = 203;
inline constexpr int floatingOverflowError = 205;

}  // namespace klackk

# One process of the counter: ITERATIONS times open the file, take its lock
# (waited for), read the 8-byte count, write it back one higher, close.
# With "care", as the game does with klackk.mem: the kernel's cached pages
# dropped once the lock is held, the data flushed before the close.
# Prints the lock waits in milliseconds, one a line.
import fcntl
import os
import struct
import sys
import time

path, iterations = sys.argv[1], int(sys.argv[2])
care = len(sys.argv) > 3 and sys.argv[3] == "care"
for _ in range(iterations):
    fd = os.open(path, os.O_RDWR)
    asked = time.monotonic()
    fcntl.lockf(fd, fcntl.LOCK_EX)
    print(f"{(time.monotonic() - asked) * 1000:.3f}")
    if care:
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    data = os.pread(fd, 8, 0)
    count = struct.unpack("<q", data)[0] if len(data) == 8 else 0
    os.pwrite(fd, struct.pack("<q", count + 1), 0)
    if care:
        os.fdatasync(fd)
    os.close(fd)

"""Waiting with a deadline: the one form of every wait of the browser tests,
for a page, a server or a program to come to a state."""
import time


def eventually(condition, seconds=20, meanwhile=None):
    """What `condition()` gives once it is true; None once `seconds` have passed
    and it never was. It is tried at once, and again after each
    `meanwhile(left)`, which waits for news for at most `left`, the seconds
    left (reads what a server sends, say); without one, a sleep of 50 ms."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        if meanwhile is None:
            time.sleep(min(left, 0.05))
        else:
            meanwhile(left)

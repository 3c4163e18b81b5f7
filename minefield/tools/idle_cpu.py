#!/usr/bin/env python3
"""CPU use of minefield left alone, measured from /proc/PID/stat.

Runs the program in an 80 x 50 pseudo-terminal and reports the share of one
core it used over each 10-second span: waiting in the game, with a button
held down over a square, and waiting for the key after the closing message.

    minefield/tools/idle_cpu.py build/release/minefield/minefield
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time

SPAN = 10.0


def drain(fd, seconds):
    end = time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0:
        if select.select([fd], [], [], left)[0]:
            try:
                os.read(fd, 65536)
            except OSError:
                return


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(pid, fd, label):
    before = cpu_seconds(pid)
    drain(fd, SPAN)
    used = cpu_seconds(pid) - before
    print(f"{label:<40} {used:6.2f} s of CPU in {SPAN:.0f} s = {100 * used / SPAN:5.2f} % of a core")


def main():
    binary = sys.argv[1]
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 80, 0, 0))
        os.execv(binary, [binary])
    drain(fd, 1.0)
    measure(pid, fd, "in the game, nothing happening")
    # The right button, which can never end the game, held on square (1, 1).
    os.write(fd, b"\x1b[<2;6;3M")
    measure(pid, fd, "right button held down on the board")
    os.write(fd, b"\x1b[<2;6;3m")
    drain(fd, 0.2)
    os.write(fd, b"\x1b")  # Esc gives up
    drain(fd, 0.5)
    measure(pid, fd, "closing message, waiting for a key")
    os.write(fd, b"q")
    drain(fd, 0.5)
    _, status = os.waitpid(pid, 0)
    print("exit status", os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()

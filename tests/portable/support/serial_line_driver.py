#!/usr/bin/env python3
"""Plays the console for a Windows test program under Wine.

Makes a pseudo-terminal, links the Wine prefix's COM port to it ($WINEPREFIX/dosdevices/com5 ->
/dev/pts/N; the link alone opens the port, the port list shows it only when the prefix names it,
as scripts/test-windows does), runs the program and does what it asks over a line-based control connection on
127.0.0.1 (its port in KORVANE_LINE_DRIVER_PORT):

    write HEX        the bytes go to the line (replies at once; they are written as the
                     line takes them)
    later MS HEX     the bytes go to the line MS milliseconds from now
    hangup           the pseudo-terminal's master is closed: the line is lost
    reconnect        a new pseudo-terminal, the link moved to it
    sent             "ok N": the bytes the program sent on the line (echoes included)

Commands after a write wait until its bytes are on the line. Exits with the program's status;
anything that keeps the driver from doing its part fails the run.
"""

import argparse
import os
import pty
import selectors
import signal
import socket
import subprocess
import sys
import time

RUN_LIMIT_S = 280


def fail(message):
    print(f"serial_line_driver: {message}", file=sys.stderr, flush=True)
    sys.exit(1)


def hold_as_controlling_terminal(path):
    """A child in a session of its own that holds the terminal as its controlling terminal until
    its pipe closes. Wine's server opens the port itself and, a session leader without a
    terminal, would otherwise take this one as its own: the hang-up would then signal the
    server, which dumps every object it has onto the run's output. The holder ignores the
    hang-up; it also keeps the slave open, without which the master reads as an error over and
    over."""
    read_end, write_end = os.pipe()
    ready_read, ready_write = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            # Nothing of the driver's: a master held here would outlive its hang-up.
            low, high = sorted((read_end, ready_write))
            os.closerange(3, low)
            os.closerange(low + 1, high)
            os.closerange(high + 1, os.sysconf("SC_OPEN_MAX"))
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
            os.setsid()
            os.open(path, os.O_RDWR)  # without O_NOCTTY: the session's terminal
            os.write(ready_write, b"!")
            os.read(read_end, 1)
        finally:
            os._exit(0)
    os.close(read_end)
    os.close(ready_write)
    if os.read(ready_read, 1) != b"!":
        fail(f"could not hold {path}")
    os.close(ready_read)
    return child, write_end


class Line:
    def __init__(self, link):
        self.link = link
        self.master = None
        self.holder = None
        self.sent = 0
        self.open()

    def open(self):
        self.master, slave = pty.openpty()
        os.set_blocking(self.master, False)
        # The settings stay the system's defaults (echo, CR to LF, XON/XOFF): the program's own
        # settings must turn those off.
        path = os.ttyname(slave)
        self.holder = hold_as_controlling_terminal(path)
        os.close(slave)
        if os.path.lexists(self.link):
            if not os.path.islink(self.link):
                fail(f"{self.link} exists and is not a link")
            os.unlink(self.link)
        os.symlink(path, self.link)

    def hang_up(self):
        os.close(self.master)
        self.master = None

    def close(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None
        if self.holder is not None:
            child, pipe = self.holder
            os.close(pipe)
            os.waitpid(child, 0)
            self.holder = None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", default="com5", help="the Wine device name to link")
    parser.add_argument("command", nargs=argparse.REMAINDER, help="the program and its arguments")
    args = parser.parse_args()
    command = [c for c in args.command if c != "--"]
    if not command:
        fail("no program to run")
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not os.path.isdir(os.path.join(prefix, "dosdevices")):
        fail("WINEPREFIX names no Wine prefix (run it through scripts/test-windows)")

    line = Line(os.path.join(prefix, "dosdevices", args.port))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    env = dict(os.environ, KORVANE_LINE_DRIVER_PORT=str(listener.getsockname()[1]))
    program = subprocess.Popen(command, env=env)

    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)
    control = None
    incoming = b""
    commands = []
    outgoing = b""
    later = []  # (time, bytes)
    deadline = time.monotonic() + RUN_LIMIT_S
    status = None

    def reply(text):
        control.sendall(text.encode() + b"\n")

    def run_command(words):
        nonlocal outgoing
        if words[0] == "write" and len(words) == 2:
            outgoing += bytes.fromhex(words[1])
            reply("ok")
        elif words[0] == "later" and len(words) == 3:
            later.append((time.monotonic() + int(words[1]) / 1000, bytes.fromhex(words[2])))
            reply("ok")
        elif words[0] == "hangup" and line.master is not None:
            line.hang_up()
            reply("ok")
        elif words[0] == "reconnect":
            line.close()
            line.open()
            reply("ok")
        elif words[0] == "sent":
            reply(f"ok {line.sent}")
        else:
            reply("error " + " ".join(words))

    while status is None:
        if time.monotonic() > deadline:
            program.kill()
            program.wait()
            fail(f"the program ran longer than {RUN_LIMIT_S} s")
        now = time.monotonic()
        for when, data in [entry for entry in later if entry[0] <= now]:
            outgoing += data
            later.remove((when, data))
        # A command other than a write waits for the bytes before it.
        while commands and (not outgoing or commands[0][0] in ("write", "later")):
            run_command(commands.pop(0))

        if line.master is not None:
            try:
                while True:
                    echoed = os.read(line.master, 65536)
                    if not echoed:
                        break
                    line.sent += len(echoed)
            except (BlockingIOError, OSError):
                pass
            if outgoing:
                try:
                    outgoing = outgoing[os.write(line.master, outgoing):]
                except BlockingIOError:
                    pass
        elif outgoing:
            fail("bytes to write after the line was hung up")

        events = [key.fileobj for key, _ in selector.select(timeout=0.01)]
        if listener in events and control is None:
            control, _ = listener.accept()
            selector.register(control, selectors.EVENT_READ)
        if control is not None and control in events:
            data = control.recv(1 << 20)
            if not data:
                selector.unregister(control)
                control.close()
                control = None
            incoming += data
            while b"\n" in incoming:
                text, incoming = incoming.split(b"\n", 1)
                if text.strip():
                    commands.append(text.decode().split())
        status = program.poll()

    line.close()
    if os.path.islink(line.link):
        os.unlink(line.link)
    sys.exit(status)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""End-to-end latency of the Windows program under Wine: from the last byte of a console frame
written into the pseudo-terminal that the prefix's COM5 points at, to /api/time of
`korvane.exe --headless` answering with that frame's clock (polled over Winsock on 127.0.0.1,
one connection per poll, as broadcast software polls). The frames are those of
bench_end_to_end (game clock 20:00 less one second per frame, whole tenths, so each frame's
clock differs), FRAMES of them, one every PERIOD_S.

Makes a Wine prefix of its own in a temporary folder (or uses WINEPREFIX when set). Usage:
    run_wine_end_to_end.py build-windows/korvane-2.0.4-windows-x64/korvane.exe [frames]
"""

import json
import os
import pty
import socket
import statistics
import subprocess
import sys
import tempfile
import termios
import time
import tty

PERIOD_S = 0.1
FIRST_GAME_SECONDS = 20 * 60
# Frames played before the measured ones, so the reader has learnt the frame's length.
WARM_UP = 20


def frame(k):
    game = FIRST_GAME_SECONDS - k
    shot = 23 - k % 17
    body = bytes([0x21, 0x00, game // 60, game % 60, 0, shot])
    return body + bytes([sum(body) % 256])


def expected(k):
    game = FIRST_GAME_SECONDS - k
    # Above five seconds the broadcast shot clock shows the second it counts down into.
    return f"{game // 60:02d}:{game % 60:02d}", f"{min(23 - k % 17 + 1, 24):02d}"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def api_time(port):
    """The (quarter_time, attack_time) of /api/time; () for an answer with no clock yet; None
    when the service does not answer."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.sendall(b"GET /api/time HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            data = b""
            while chunk := s.recv(4096):
                data += chunk
    except OSError:
        return None
    head, _, body = data.partition(b"\r\n\r\n")
    if head.split(b" ")[1:2] != [b"200"]:
        return None
    try:
        entry = json.loads(body)["data"][0]
        return entry["quarter_time"], entry["attack_time"]
    except (ValueError, KeyError, IndexError):
        return ()


def main():
    program = os.path.abspath(sys.argv[1])
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    work = tempfile.mkdtemp(prefix="korvane-wine-e2e-")
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY="")
    env.setdefault("WINEPREFIX", os.path.join(work, "prefix"))
    prefix = env["WINEPREFIX"]
    if not os.path.isdir(os.path.join(prefix, "dosdevices")):
        subprocess.run(["wineboot", "--init"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        subprocess.run(["wineserver", "-w"], env=env, timeout=300)
    master, slave = pty.openpty()
    tty.setraw(slave)
    attributes = termios.tcgetattr(slave)
    attributes[4] = attributes[5] = termios.B19200
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    link = os.path.join(prefix, "dosdevices", "com5")
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.ttyname(slave), link)
    port = free_port()
    with open(os.path.join(work, "config.json"), "w", encoding="utf-8") as f:
        json.dump({"port": "COM5", "device": "带网口设备", "format": "XML", "path": "./output",
                   "web_port": port}, f, ensure_ascii=False)
    log = open(os.path.join(work, "korvane.log"), "w")
    child = subprocess.Popen(["wine", program, "--headless", "--config", "config.json"], cwd=work,
                             env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + 60
        while api_time(port) is None:
            if time.monotonic() > deadline:
                sys.exit(f"the web service did not answer (see {work}/korvane.log)")
            time.sleep(0.2)
        for k in range(WARM_UP):
            os.write(master, frame(k))
            time.sleep(PERIOD_S)
        latencies_ms, missed = [], 0
        for k in range(WARM_UP, WARM_UP + frames):
            start = time.monotonic()
            os.write(master, frame(k))
            written = time.monotonic()
            want = expected(k)
            while True:
                got = api_time(port)
                now = time.monotonic()
                if got == want:
                    latencies_ms.append((now - written) * 1000)
                    break
                if now - written > 2:
                    missed += 1
                    break
            time.sleep(max(0.0, start + PERIOD_S - time.monotonic()))
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=30)
        child.wait(timeout=30)
    latencies_ms.sort()
    q = statistics.quantiles(latencies_ms, n=100)
    print(f"frames: {frames} at {1 / PERIOD_S:.0f} Hz, seen: {len(latencies_ms)}, missed: {missed}")
    print(f"last byte -> /api/time (ms): median {statistics.median(latencies_ms):.2f}, "
          f"p95 {q[94]:.2f}, p99 {q[98]:.2f}, max {latencies_ms[-1]:.2f}, "
          f"min {latencies_ms[0]:.2f}")
    print(f"load: {' '.join(open('/proc/loadavg').read().split()[:3])}, cores: {os.cpu_count()}")


if __name__ == "__main__":
    main()

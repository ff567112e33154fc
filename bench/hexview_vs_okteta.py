#!/usr/bin/env python3
"""Start to shown of a large file: velmaro-hexdemo against okteta, under Xvfb.

Each round starts both programs afresh on the same file (read again right before each
start, so that both find it in the page cache), in alternating order, and times from the
start of the process until its window is visible with the file's name in its title. The
figure is the median of the per-round ratios hexdemo / okteta.

    hexview_vs_okteta.py --hexdemo build/app/velmaro-hexdemo [--megabytes 1024] [--rounds 5]
                         [--folder DIR] [--cores 0,1]
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def read_again(path):
    with open(path, "rb", buffering=0) as f:
        while f.read(1 << 24):
            pass


def make_file(path, megabytes):
    block = bytearray(os.urandom(1 << 20))
    with open(path, "wb") as f:
        for i in range(megabytes):
            block[0:8] = i.to_bytes(8, "little")
            f.write(block)


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


def visible_with(name, env):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return bool(out.strip())


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def time_to_shown(command, path, env, timeout=120.0):
    """Seconds from starting command until a visible window carries the file's name."""
    read_again(path)
    name = os.path.basename(path)
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while time.monotonic() - start < timeout:
            if visible_with(name, env):
                return time.monotonic() - start
            if process.poll() is not None:
                raise SystemExit(f"{command[0]} ended before it showed the file")
            time.sleep(0.005)
        raise SystemExit(f"{command[0]} did not show the file within {timeout} s")
    finally:
        stop(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hexdemo", required=True)
    parser.add_argument("--megabytes", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--folder", default=tempfile.gettempdir())
    parser.add_argument("--cores", default="", help="pin both programs to these cores (taskset -c)")
    args = parser.parse_args()
    for tool in ("okteta", "Xvfb", "xdotool"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is not installed")

    work = tempfile.mkdtemp(prefix="hexview-bench-", dir=args.folder)
    xvfb = None
    try:
        path = os.path.join(work, f"hexview-bench-{args.megabytes}mb.bin")
        make_file(path, args.megabytes)
        xvfb, display = start_xvfb()
        home = os.path.join(work, "home")
        runtime = os.path.join(work, "runtime")
        buffers = os.path.join(work, "buffers")
        for folder in (home, runtime, buffers):
            os.makedirs(folder, mode=0o700)
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   TMPDIR=buffers, QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        pin = ["taskset", "-c", args.cores] if args.cores else []
        programs = {
            "okteta": pin + ["okteta", path],
            "hexdemo": pin + [os.path.abspath(args.hexdemo), path],
        }

        def run(which):
            seconds = time_to_shown(programs[which], path, env)
            # A program ended by a signal may leave its buffer file: not the next run's to meet.
            for entry in os.listdir(buffers):
                full = os.path.join(buffers, entry)
                shutil.rmtree(full) if os.path.isdir(full) else os.unlink(full)
            return seconds

        # First starts make okteta's caches and settings: not part of the figure.
        run("okteta")
        run("hexdemo")
        okteta, hexdemo, ratios = [], [], []
        for r in range(args.rounds):
            order = ["okteta", "hexdemo"] if r % 2 == 0 else ["hexdemo", "okteta"]
            got = {which: run(which) for which in order}
            okteta.append(got["okteta"])
            hexdemo.append(got["hexdemo"])
            ratios.append(got["hexdemo"] / got["okteta"])
            print(f"round {r + 1}: okteta {got['okteta'] * 1e3:7.0f} ms   hexdemo {got['hexdemo'] * 1e3:7.0f} ms"
                  f"   ratio {ratios[-1]:.2f}", flush=True)
        print(f"{args.megabytes} MB, {args.rounds} rounds, start to shown under Xvfb")
        print(f"okteta   median {statistics.median(okteta) * 1e3:7.0f} ms")
        print(f"hexdemo  median {statistics.median(hexdemo) * 1e3:7.0f} ms")
        median = statistics.median(ratios)
        met = median <= 0.6
        print(f"median of per-round ratios hexdemo/okteta {median:.2f} (target <= 0.6)   {'met' if met else 'MISSED'}")
        return 0 if met else 1
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

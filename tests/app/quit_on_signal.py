#!/usr/bin/env python3
"""The viewer and velmaro-hexdemo ended by SIGTERM, SIGINT or SIGHUP close as File > Exit does:
they exit with 0, the viewer writes its settings file, and no temporary copy of the hex view's
bytes is left behind. Killed outright (SIGKILL), they leave no copy either, and the message
socket a killed viewer leaves is removed by the next start. Without a temporary folder both
start and end as usual."""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def wait_for(probe, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if probe():
            return True
        time.sleep(0.05)
    return False


def files_held_in(pid, folder):
    """The files in folder (named or not) that process pid holds open."""
    held = []
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith(folder + "/"):
                held.append(target)
    except OSError:
        pass
    return held


def sockets_in(runtime):
    folder = os.path.join(runtime, "velmaro-hexview")
    return [n for n in os.listdir(folder) if n.endswith(".sock")] if os.path.isdir(folder) else []


def run_once(home, program, args, sig, settings, no_tmp=False):
    tmp = os.path.join(home, "tmp")
    runtime = os.path.join(home, "run")
    if not no_tmp:
        os.makedirs(tmp, exist_ok=True)
    os.makedirs(runtime, 0o700, exist_ok=True)
    exe = os.path.join(home, "v")
    shutil.copy(program, exe)
    env = dict(os.environ, TMPDIR=tmp, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.Popen([exe] + args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    name = f"{os.path.basename(program)} {sig.name}" + (" without TMPDIR" if no_tmp else "")
    try:
        # Started: the buffer file is made, or, without a folder for it, the hex view's socket.
        started = (lambda: sockets_in(runtime)) if no_tmp else (lambda: files_held_in(proc.pid, tmp))
        if not wait_for(lambda: started() or proc.poll() is not None) or proc.poll() is not None:
            return f"{name}: did not start: {proc.stderr.read().decode(errors='replace')}"
        time.sleep(0.3)  # let the command-line open run
        proc.send_signal(sig)
        code = proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if not no_tmp and os.listdir(tmp):
        return f"{name}: files left in the temporary folder: {os.listdir(tmp)}"
    if sig == signal.SIGKILL:
        return None
    if code != 0:
        return f"{name}: exit status {code}: {proc.stderr.read().decode(errors='replace')}"
    if settings:
        ini = os.path.join(home, "v.ini")
        if not os.path.exists(ini) or "[app]" not in open(ini, encoding="utf-8").read():
            return f"{name}: no settings written"
        with open(ini, encoding="utf-8") as f:
            if os.path.abspath(args[0]) not in f.read():
                return f"{name}: the opened file is not in the recent list"
    if sockets_in(runtime):
        return f"{name}: message sockets left: {sockets_in(runtime)}"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--viewer", required=True)
    ap.add_argument("--hexdemo", required=True)
    ap.add_argument("--sample", required=True)
    args = ap.parse_args()
    results = []
    for program, settings in ((args.viewer, True), (args.hexdemo, False)):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with tempfile.TemporaryDirectory() as home:
                results.append(run_once(home, program, [args.sample], sig, settings))
        with tempfile.TemporaryDirectory() as home:
            # Killed, then started again and ended: the second start removes the first one's socket.
            results.append(run_once(home, program, [args.sample], signal.SIGKILL, settings))
            results.append(run_once(home, program, [args.sample], signal.SIGTERM, settings))
        with tempfile.TemporaryDirectory() as home:
            results.append(run_once(home, program, [args.sample], signal.SIGTERM, settings, no_tmp=True))
    failures = [r for r in results if r]
    for f in failures:
        print("FAIL", f)
    print(f"{len(results) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

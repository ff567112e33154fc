#!/usr/bin/env python3
"""A viewer ended by SIGTERM, SIGINT or SIGHUP closes as File > Exit does: it exits with 0,
writes its settings file and leaves no temporary copy of the hex view's bytes behind."""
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


def run_once(viewer, sample, sig):
    with tempfile.TemporaryDirectory() as home:
        tmp = os.path.join(home, "tmp")
        runtime = os.path.join(home, "run")
        os.mkdir(tmp)
        os.mkdir(runtime, 0o700)
        exe = os.path.join(home, "v")
        shutil.copy(viewer, exe)
        env = dict(os.environ, TMPDIR=tmp, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
        proc = subprocess.Popen([exe, sample], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        temp_files = lambda: [n for n in os.listdir(tmp) if n.endswith(".tmp")]
        try:
            if not wait_for(lambda: temp_files()):
                return f"{sig.name}: the viewer made no buffer file"
            time.sleep(0.3)  # let the command-line open run
            proc.send_signal(sig)
            code = proc.wait(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        if code != 0:
            return f"{sig.name}: exit status {code}: {proc.stderr.read().decode(errors='replace')}"
        if temp_files():
            return f"{sig.name}: temporary files left: {temp_files()}"
        ini = os.path.join(home, "v.ini")
        if not os.path.exists(ini) or "[app]" not in open(ini, encoding="utf-8").read():
            return f"{sig.name}: no settings written"
        with open(ini, encoding="utf-8") as f:
            if os.path.abspath(sample) not in f.read():
                return f"{sig.name}: the opened file is not in the recent list"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--viewer", required=True)
    ap.add_argument("--sample", required=True)
    args = ap.parse_args()
    failures = [f for f in (run_once(args.viewer, args.sample, s)
                            for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)) if f]
    for f in failures:
        print("FAIL", f)
    print(f"{3 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

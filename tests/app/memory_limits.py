#!/usr/bin/env python3
"""The real viewer under limits on its address space (prlimit --as), under Xvfb: a big model
named on the command line, alone, with the problems list shown and with the preview shown,
under a table of caps. In every case either the model opens, or the error box comes and, once
it is closed, the window answers its File menu and is empty (its caption names no file) unless
the box came for a part opened after the model (the preview refused for want of memory); never
a hang, never a crash, and SIGTERM ends the viewer with status 0 within seconds, also while the
box is up. (That the box says "Out of memory" the window tests show; Qt's box on X hands its
text to no tool.)

A sanitizer build cannot run under a small address-space limit (its shadow memory alone is
terabytes of reservations): given --sanitized, the test is skipped; the package test runs it
on the installed release build.

--table lean (the default) is the few cases the test suite runs; --table full sweeps the caps
from 600 MB to 3 GB in steps on a 240 MB model, as a benchmark does."""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_window import TITLE, Display, Failure, wait_for  # noqa: E402

SKIP = 77
ENDS_WITHIN = 15.0  # seconds from SIGTERM to the end
MB = 1 << 20
SETTINGS = {
    "alone": "",
    "problems": "[problems]\nvisible=1\n",
    "preview": "[preview]\nvisible=1\n",
}
# (model, configuration, cap in MB, whether SIGTERM comes while a box is up or after it was
# closed). The lean table: a 120 MB model and 5 M empty chunks, at caps around where the
# outcome turns on a 15-core machine (which outcome comes is not asserted, only that it is one
# of the two).
LEAN = [
    ("mesh", "alone", 600, False),
    ("mesh", "problems", 600, True),
    ("mesh", "preview", 600, True),
    ("mesh", "preview", 900, False),
    ("mesh", "alone", 3000, False),
    ("chunks", "alone", 600, False),
    ("chunks", "alone", 1000, True),
]
# The sweep: a 240 MB model and 25 M empty chunks, caps from 600 MB to 3 GB.
FULL_CAPS = (600, 700, 760, 800, 900, 1000, 1200, 1500, 2000, 2500, 3000)
FULL = [("mesh", conf, cap, i % 2 == 0) for conf in SETTINGS for i, cap in enumerate(FULL_CAPS)] + [
    ("chunks", "alone", cap, cap == 2000) for cap in (1000, 2000, 3000)
]


class Run:
    def __init__(self, display, viewer, model, conf, cap, work):
        self.display = display
        self.home = tempfile.mkdtemp(dir=work)
        self.exe = os.path.join(self.home, "viewer-copy")
        shutil.copy2(viewer, self.exe)
        with open(self.exe + ".ini", "w") as f:
            f.write(SETTINGS[conf])
        self.log_path = os.path.join(self.home, "viewer.log")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(
            ["prlimit", f"--as={cap * MB}", self.exe, model],
            env=display.env, stdout=self.log, stderr=self.log)
        self.name = os.path.basename(model)

    def windows(self):
        code, out = self.display.run("xdotool", "search", "--onlyvisible", "--class", "viewer-copy")
        return out.split() if code == 0 else []

    def names(self):
        names = {}
        for w in self.windows():
            code, out = self.display.run("xdotool", "getwindowname", w)
            if code == 0:
                names[w] = out.strip()
        return names

    def state(self):
        """'crashed', 'box' (with its window), 'open', or None while nothing is decided."""
        if self.process.poll() is not None:
            return ("crashed", None)
        names = self.names()
        for w, n in names.items():
            if n == "viewer-copy":
                return ("box", w)
        if f"{TITLE} - [{self.name}]" in names.values():
            return ("open", None)
        return None

    def answers_menu(self):
        main = [w for w, n in self.names().items() if n.startswith(TITLE)]
        if not main:
            raise Failure(f"no main window left: {self.names()}")
        self.display.xdotool("windowfocus", "--sync", main[0])
        shown = len(self.windows())
        self.display.key("alt+f")
        wait_for("the File menu", lambda: len(self.windows()) > shown, timeout=10)
        self.display.key("Escape")
        return main[0]

    def end(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(ENDS_WITHIN)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


def run_case(display, viewer, model, conf, cap, end_while_up, work):
    r = Run(display, viewer, model, conf, cap, work)
    try:
        state = wait_for("the model or the box", r.state, timeout=60)
        if state[0] == "crashed":
            raise Failure(f"ended by itself with status {r.process.returncode}")
        outcome = "opens"
        if state[0] == "open":
            # A box may still follow (the problems list's check, the preview's scene).
            time.sleep(1.0)
            state = r.state() or state
        if state[0] == "box":
            # Qt's box on X offers its text to no tool, so it is known by its title; nothing
            # else in these runs raises one.
            outcome = "box"
            if end_while_up:
                outcome = "box, ended while up"
            else:
                r.display.xdotool("windowfocus", "--sync", state[1])
                r.display.key("Return")
                wait_for("the box to close", lambda: not any(
                    n == "viewer-copy" for n in r.names().values()), timeout=10)
                main = r.answers_menu()
                # Empty, or showing the model when the box came from a part opened after it
                # (the preview, the problems list).
                title = r.display.xdotool("getwindowname", main).strip()
                if title == f"{TITLE} - [{r.name}]":
                    outcome = "opens, then the box for a part"
                elif title != TITLE:
                    raise Failure(f"after the box the window shows {title!r}")
        elif state[0] == "open":
            r.answers_menu()
        code = r.end()
        if code is None:
            raise Failure("SIGTERM did not end it")
        if code != 0:
            raise Failure(f"SIGTERM ended it with status {code}")
        return outcome
    except Failure as e:
        log = open(r.log_path, errors="replace").read()
        raise Failure(f"{os.path.basename(model)} {conf} under {cap} MB: {e}\n--- log\n{log}")
    finally:
        r.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--make-model", required=True)
    parser.add_argument("--table", choices=("lean", "full"), default="lean")
    parser.add_argument("--mesh-mb", type=int, default=None)
    parser.add_argument("--sanitized", action="store_true")
    args = parser.parse_args()
    if args.sanitized:
        print("SKIP: a sanitizer build cannot run under an address-space limit; "
              "scripts/package-test.sh runs this on the release build")
        return SKIP
    for tool in ("Xvfb", "xdotool", "xclip", "prlimit"):
        if not shutil.which(tool):
            print(f"FAIL: {tool} is not installed (scripts/deps.sh test installs it)")
            return 1
    table = LEAN if args.table == "lean" else FULL
    mesh_mb = args.mesh_mb or (240 if args.table == "full" else 120)
    chunks = 25000000 if args.table == "full" else 5000000
    work = tempfile.mkdtemp(prefix="velmaro-memory-")
    display = None
    try:
        models = {"mesh": os.path.join(work, "big.TMD"), "chunks": os.path.join(work, "chunks.TMD")}
        subprocess.run([args.make_model, models["mesh"], "mesh", str(mesh_mb)], check=True)
        subprocess.run([args.make_model, models["chunks"], "chunks", str(chunks)], check=True)
        display = Display()
        for kind, conf, cap, end_while_up in table:
            start = time.monotonic()
            outcome = run_case(display, args.viewer, models[kind], conf, cap, end_while_up, work)
            print(f"{kind:6} {conf:8} {cap:5} MB: {outcome} ({time.monotonic() - start:.1f} s)",
                  flush=True)
    except (Failure, subprocess.SubprocessError) as e:
        print(f"FAIL: {e}")
        return 1
    finally:
        if display:
            display.close()
        shutil.rmtree(work, ignore_errors=True)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Where a copied viewer keeps its settings: beside itself when its folder is writable or a
settings file is already there, else in the user's configuration folder ($XDG_CONFIG_HOME or
~/.config), whose velmaro folder the first write creates. Never in the executable itself.

Run as root, the viewer runs as the user nobody: root may write into any folder, whatever its
permission bits say, so a read-only folder is only read-only for another user."""
import argparse
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

NOBODY = 65534
AS_OTHER_USER = os.geteuid() == 0


def wait_for(probe, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if probe():
            return True
        time.sleep(0.05)
    return False


def sigterm_handled(pid):
    """True once the viewer catches or blocks SIGTERM, so that it ends as File > Exit does."""
    bit = 1 << (signal.SIGTERM - 1)
    try:
        with open(f"/proc/{pid}/status") as f:
            masks = dict(line.split(":", 1) for line in f if line.startswith(("SigCgt", "SigBlk")))
    except OSError:
        return False
    return any(int(v, 16) & bit for v in masks.values())


def share_suppressions(env, root):
    """The other user may not read the source tree: give it a copy of the sanitizer's
    suppressions file."""
    opts = env.get("LSAN_OPTIONS", "")
    parts = opts.split(":")
    for i, part in enumerate(parts):
        if part.startswith("suppressions="):
            copy = os.path.join(root, "lsan.supp")
            shutil.copy(part.split("=", 1)[1], copy)
            os.chmod(copy, 0o644)
            parts[i] = "suppressions=" + copy
    env["LSAN_OPTIONS"] = ":".join(parts)


class Case:
    def __init__(self, name, exe="velmaro", folder_writable=True, xdg=True, existing=False, expect=""):
        self.name, self.exe, self.folder_writable = name, exe, folder_writable
        self.xdg, self.existing, self.expect = xdg, existing, expect


CASES = [
    Case("writable folder", expect="bin/velmaro.ini"),
    Case("read-only folder, XDG_CONFIG_HOME set", folder_writable=False, expect="xdg/velmaro/velmaro.ini"),
    Case("read-only folder, XDG_CONFIG_HOME unset", folder_writable=False, xdg=False,
         expect="home/.config/velmaro/velmaro.ini"),
    Case("read-only folder, XDG_CONFIG_HOME relative (ignored)", folder_writable=False, xdg="rel",
         expect="home/.config/velmaro/velmaro.ini"),
    Case("read-only folder holding a settings file", folder_writable=False, existing=True,
         expect="bin/velmaro.ini"),
    Case("executable named tool.ini", exe="tool.ini", expect="xdg/velmaro/velmaro.ini"),
]


def run_case(viewer, exe_bytes, sample, case):
    """viewer: a copy of the viewer's, linked into each case's folder under the case's name."""
    with tempfile.TemporaryDirectory() as root:
        os.chmod(root, 0o755)
        for d in ("bin", "home", "xdg", "tmp", "run"):
            os.mkdir(os.path.join(root, d), 0o700 if d == "run" else 0o755)
        exe = os.path.join(root, "bin", case.exe)
        os.link(viewer, exe)
        model = os.path.join(root, "home", "sample.TMD")
        shutil.copy(sample, model)
        if case.existing:
            with open(os.path.join(root, "bin", "velmaro.ini"), "w") as f:
                f.write("[app]\nleft=10\ntop=20\n")
        if AS_OTHER_USER:
            for dirpath, dirnames, filenames in os.walk(root):
                for n in dirnames + filenames:
                    os.chown(os.path.join(dirpath, n), NOBODY, NOBODY)
        os.chmod(os.path.join(root, "bin"), 0o755 if case.folder_writable else 0o555)

        env = {k: v for k, v in os.environ.items() if k not in ("XDG_CONFIG_HOME", "DISPLAY")}
        if AS_OTHER_USER:
            share_suppressions(env, root)
        env.update(HOME=os.path.join(root, "home"), TMPDIR=os.path.join(root, "tmp"),
                   XDG_RUNTIME_DIR=os.path.join(root, "run"), QT_QPA_PLATFORM="offscreen")
        if case.xdg == "rel":
            env["XDG_CONFIG_HOME"] = "xdg"
        elif case.xdg:
            env["XDG_CONFIG_HOME"] = os.path.join(root, "xdg")
        prefix = (["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]
                  if AS_OTHER_USER else [])
        expected = os.path.join(root, case.expect)

        # --help names the file in use, without starting the window or writing anything.
        out = subprocess.run(prefix + [exe, "--help"], env=env, cwd=root, capture_output=True, text=True, timeout=60)
        named = [l.split(": ", 1)[1] for l in out.stdout.splitlines() if l.startswith("Settings file: ")]
        if named != [expected]:
            return f"--help names {named}, not {expected}"
        if os.path.exists(os.path.join(root, "xdg", "velmaro")) or os.path.exists(os.path.join(root, "home", ".config")):
            return "--help created a settings folder"
        if case.existing and not case.folder_writable:
            return None   # writing there fails by design; the window would report it in a box

        # The window writes its settings where --help said, creating the folder.
        proc = subprocess.Popen(prefix + [exe, model], env=env, cwd=root, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        try:
            if not wait_for(lambda: sigterm_handled(proc.pid)):
                return "the viewer did not start"
            proc.send_signal(signal.SIGTERM)
            code = proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            return "the viewer did not end on SIGTERM (an error box at exit?)"
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        if code != 0:
            return f"exit status {code}: {proc.stderr.read().decode(errors='replace')}"
        if not os.path.isfile(expected) or "[app]" not in open(expected, encoding="utf-8").read():
            return f"no settings written to {expected}"
        if expected.endswith("velmaro/velmaro.ini"):
            mode = stat.S_IMODE(os.stat(os.path.dirname(expected)).st_mode)
            if mode != 0o700:
                return f"the settings folder has mode {mode:o}, not 700"
        written = [os.path.relpath(os.path.join(d, n), root) for d, _, files in os.walk(root)
                   for n in files if n.endswith(".ini") and os.path.join(d, n) not in (exe, expected)]
        if written:
            return f"settings written elsewhere too: {written}"
        with open(exe, "rb") as f:
            if f.read() != exe_bytes:
                return "the executable was rewritten"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--viewer", required=True)
    ap.add_argument("--sample", required=True)
    args = ap.parse_args()
    failures = 0
    # One copy for every case, on the cases' file system and free to be handed to another user.
    with tempfile.TemporaryDirectory() as master:
        viewer = os.path.join(master, "velmaro")
        shutil.copy(args.viewer, viewer)
        with open(viewer, "rb") as f:
            exe_bytes = f.read()
        for case in CASES:
            error = run_case(viewer, exe_bytes, args.sample, case)
            print(("FAIL " if error else "ok   ") + case.name + (f": {error}" if error else ""), flush=True)
            failures += bool(error)
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

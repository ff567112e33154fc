#!/usr/bin/env python3
"""The viewer and velmaro-hexdemo ended by SIGTERM, SIGINT or SIGHUP close as File > Exit does:
they exit with 0, the viewer writes its settings file, and no temporary copy of the hex view's
bytes is left behind. Killed outright (SIGKILL), they leave no copy either, and the message
socket a killed viewer leaves is removed by the next start. The viewer ignores SIGXFSZ, so that a
write beyond RLIMIT_FSIZE fails with an error it shows. Without a temporary folder both
start and end as usual. Where the settings cannot be written, a signal still ends the viewer
within seconds, and the write error goes to standard error: both when the signal comes first
and when the error box of an exit by the menu is already up (that case under Xvfb, driven with
xdotool). A file named on the command line opens by the bytes of its name."""
import argparse
import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_window  # noqa: E402

ENDS_WITHIN = 15.0  # seconds from the signal to the end; generous for sanitizer builds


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


def ignores(pid, sig):
    """Whether process pid ignores sig."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("SigIgn:"):
                return bool(int(line.split()[1], 16) >> (sig - 1) & 1)
    return False


def sockets_in(runtime):
    folder = os.path.join(runtime, "velmaro-hexview")
    return [n for n in os.listdir(folder) if n.endswith(".sock")] if os.path.isdir(folder) else []


def start_home(home, viewer):
    tmp = os.path.join(home, "tmp")
    runtime = os.path.join(home, "run")
    os.makedirs(tmp, exist_ok=True)
    os.makedirs(runtime, 0o700, exist_ok=True)
    exe = os.path.join(home, "v")
    # The copies are made before the cases run side by side: a copy still open for writing
    # in a child forked meanwhile by another case could not be started (ETXTBSY).
    if not os.path.exists(exe):
        e2e_window.program_copy(viewer, exe)
    return exe, tmp, dict(os.environ, TMPDIR=tmp, XDG_RUNTIME_DIR=runtime)


def ended_within(proc, seconds):
    try:
        return proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        return None


def unwritable_settings_then_signal(home, viewer, sample):
    """The settings path is a folder, so the write at exit fails; SIGTERM comes first."""
    exe, tmp, env = start_home(home, viewer)
    os.mkdir(os.path.join(home, "v.ini"))
    env["QT_QPA_PLATFORM"] = "offscreen"
    proc = subprocess.Popen([exe, sample], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        if not wait_for(lambda: files_held_in(proc.pid, tmp)):
            return "unwritable settings: the viewer made no buffer file"
        time.sleep(0.3)
        proc.send_signal(signal.SIGTERM)
        code = ended_within(proc, ENDS_WITHIN)
        if code is None:
            return f"unwritable settings: SIGTERM did not end the viewer within {ENDS_WITHIN} s"
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    err = proc.stderr.read().decode(errors="replace")
    if code != 0:
        return f"unwritable settings: exit status {code}: {err}"
    if f"{os.path.join(home, 'v.ini')} に書き込めません" not in err:
        return f"unwritable settings: the write error is not on standard error: {err!r}"
    if os.listdir(tmp):
        return "unwritable settings: temporary files left"
    return None


def signal_while_the_exit_box_is_up(home, viewer):
    """File > 終了 with unwritable settings puts up the error box; SIGTERM then ends it."""
    exe, tmp, env = start_home(home, viewer)
    os.mkdir(os.path.join(home, "v.ini"))
    display = e2e_window.Display()
    v = None
    try:
        display.env.update(TMPDIR=env["TMPDIR"], XDG_RUNTIME_DIR=env["XDG_RUNTIME_DIR"])
        v = e2e_window.Viewer(display, exe, [], os.path.join(home, "log"))
        v.focus()
        v.open_menu_item("x")
        names = lambda: [display.run("xdotool", "getwindowname", w)[1].strip() for w in v.windows()]
        e2e_window.wait_for("the error box", lambda: "v" in names())
        v.process.send_signal(signal.SIGTERM)
        code = ended_within(v.process, ENDS_WITHIN)
        if code is None:
            return f"exit box: SIGTERM did not end the viewer within {ENDS_WITHIN} s"
        if code != 0:
            return f"exit box: exit status {code}"
    except e2e_window.Failure as e:
        return f"exit box: {e}"
    finally:
        if v:
            v.stop()
        display.close()
    return None


def run_once(home, program, sample, sig, settings, no_tmp=False, name=None):
    """With a name, the sample is copied under it and named relative to the current folder."""
    exe, tmp, env = start_home(home, program)
    runtime = env["XDG_RUNTIME_DIR"]
    if no_tmp:
        os.rmdir(tmp)
    env["QT_QPA_PLATFORM"] = "offscreen"
    arg = sample
    if name:
        shutil.copy(sample, os.path.join(home, name))
        arg, sample = name, os.path.join(home, name)
    proc = subprocess.Popen([exe, arg], env=env, cwd=home if name else None,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    what = f"{os.path.basename(program)} {sig.name}" + (" without TMPDIR" if no_tmp else "")
    try:
        # Started: the buffer file is made, or, without a folder for it, the hex view's socket.
        started = (lambda: sockets_in(runtime)) if no_tmp else (lambda: files_held_in(proc.pid, tmp))
        if not wait_for(lambda: started() or proc.poll() is not None) or proc.poll() is not None:
            return f"{what}: did not start: {proc.stderr.read().decode(errors='replace')}"
        time.sleep(0.3)  # let the command-line open run
        # A save beyond RLIMIT_FSIZE is to show the write error, not end the window.
        if settings and not ignores(proc.pid, signal.SIGXFSZ):
            return f"{what}: SIGXFSZ is not ignored"
        proc.send_signal(sig)
        code = proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if not no_tmp and os.listdir(tmp):
        return f"{what}: files left in the temporary folder: {os.listdir(tmp)}"
    if sig == signal.SIGKILL:
        return None
    if code != 0:
        return f"{what}: exit status {code}: {proc.stderr.read().decode(errors='replace')}"
    if settings:
        ini = os.path.join(home, "v.ini")
        if not os.path.exists(ini) or b"[app]" not in open(ini, "rb").read():
            return f"{what}: no settings written"
        with open(ini, "rb") as f:
            if b"\n0=" + os.fsencode(os.path.abspath(sample)) + b"\n" not in f.read():
                return f"{what}: the opened file is not in the recent list"
    if sockets_in(runtime):
        return f"{what}: message sockets left: {sockets_in(runtime)}"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--viewer", required=True)
    ap.add_argument("--hexdemo", required=True)
    ap.add_argument("--sample", required=True)
    args = ap.parse_args()
    homes = []

    def home_for(program):
        homes.append(tempfile.mkdtemp())
        start_home(homes[-1], program)
        return homes[-1]

    def in_home(home, *runs):
        """Runs in one temporary home, one after the other."""
        return [run_once(home, program, args.sample, sig, settings, **extra)
                for program, sig, settings, extra in runs]

    cases = []
    for program, settings in ((args.viewer, True), (args.hexdemo, False)):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            cases.append(lambda h=home_for(program), p=program, s=sig, k=settings: in_home(h, (p, s, k, {})))
        # Killed, then started again and ended: the second start removes the first one's socket.
        cases.append(lambda h=home_for(program), p=program, k=settings:
                     in_home(h, (p, signal.SIGKILL, k, {}), (p, signal.SIGTERM, k, {})))
        cases.append(lambda h=home_for(program), p=program, k=settings:
                     in_home(h, (p, signal.SIGTERM, k, {"no_tmp": True})))
    # A name that is no valid UTF-8 (Linux allows any bytes) opens from the command line.
    cases.append(lambda h=home_for(args.viewer):
                 in_home(h, (args.viewer, signal.SIGTERM, True, {"name": os.fsdecode(b"s\xff\xfe.TMD")})))
    cases.append(lambda h=home_for(args.viewer): [unwritable_settings_then_signal(h, args.viewer, args.sample)])
    cases.append(lambda h=home_for(args.viewer): [signal_while_the_exit_box_is_up(h, args.viewer)])
    # Each case has a home of its own and mostly waits on its program: they run side by side.
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = [r for rs in pool.map(lambda case: case(), cases) for r in rs]
    finally:
        for home in homes:
            shutil.rmtree(home, ignore_errors=True)
    failures = [f for f in results if f]
    for f in failures:
        print("FAIL", f)
    print(f"{len(results) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

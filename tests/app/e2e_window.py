#!/usr/bin/env python3
"""The real viewer under Xvfb, driven from the keyboard as a person would drive it.

A copy of the viewer under another name runs in a temporary folder, so it reads and writes
its own settings file there. The recent list names the sample; the test opens it from
File > 履歴, walks the chunk tree with the arrow keys, copies the chunk text box through the
clipboard and compares it with the dump's lines, leaves with File > 終了 and reads the
settings back. Then it starts the viewer with the sample on the command line.
"""
import argparse
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

TITLE = "Velmaro 1.0"
WAIT = 30.0  # seconds for anything to happen; generous for sanitizer builds


class Failure(Exception):
    pass


def program_copy(program, path):
    """The program under another path: a hard link where the file system allows one (the
    sanitized viewer is large), else a copy."""
    try:
        os.link(program, path)
    except OSError:
        shutil.copy2(program, path)


def wait_for(what, probe, timeout=WAIT):
    """Polls probe() until it returns something true; returns that value."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = probe()
        if last:
            return last
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what} (last seen: {last!r})")


class Display:
    def __init__(self, log=None):
        """With a log, the server's own messages go there."""
        read_end, write_end = os.pipe()
        out = open(log, "w") if log else subprocess.DEVNULL
        # An X server resets when its last client leaves and drops a client that connects
        # meanwhile ("could not connect to display"); -noreset keeps it as it is.
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=out)
        if log:
            out.close()
        os.close(write_end)
        # Xvfb writes the number and then a newline in two writes, and dies if the pipe is
        # gone in between: read up to the newline before closing it.
        text = b""
        deadline = time.monotonic() + WAIT
        while not text.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            part = os.read(read_end, 64) if ready else b""
            if not part:
                break
            text += part
        os.close(read_end)
        number = text.decode().strip() if text.endswith(b"\n") else ""
        if not number:
            self.close()
            raise Failure("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number, QT_QPA_PLATFORM="xcb")
        self.env.pop("WAYLAND_DISPLAY", None)

    def run(self, *args, timeout=10):
        done = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=timeout)
        return done.returncode, done.stdout

    def xdotool(self, *args):
        code, out = self.run("xdotool", *args)
        if code != 0:
            raise Failure(f"xdotool {' '.join(args)} failed")
        return out

    def key(self, *keys):
        self.xdotool("key", "--delay", "30", *keys)

    def clipboard(self):
        code, out = self.run("xclip", "-o", "-selection", "clipboard", timeout=5)
        return out if code == 0 else None

    def close(self):
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()


class Viewer:
    def __init__(self, display, program, args, log):
        self.display = display
        self.cls = os.path.basename(program)
        self.log = open(log, "w")
        self.process = subprocess.Popen([program, *args], env=display.env, stdout=self.log, stderr=self.log)
        found = wait_for("the main window", lambda: self.windows() or self.ended_early())
        self.window = found[0]

    def ended_early(self):
        code = self.process.poll()
        if code is not None:
            server = self.display.server.poll()
            raise Failure(f"the viewer ended with {code} before its window showed (the X server "
                          + ("is running)" if server is None else f"ended with {server})"))
        return None

    def windows(self):
        code, out = self.display.run("xdotool", "search", "--onlyvisible", "--class", self.cls)
        return out.split() if code == 0 else []

    def title(self):
        return self.display.xdotool("getwindowname", self.window).strip()

    def wait_title(self, expected):
        wait_for(f"the title {expected!r}", lambda: self.title() == expected)

    def focus(self):
        self.display.xdotool("windowfocus", "--sync", self.window)

    def open_menu_item(self, *keys):
        """Alt+F, then each key once its menu is on screen."""
        shown = len(self.windows())
        self.display.key("alt+f")
        for key in keys:
            shown += 1
            wait_for("a menu", lambda: len(self.windows()) >= shown)
            self.display.key(key)

    def exit_by_menu(self):
        """File > 終了; the viewer must end cleanly."""
        self.open_menu_item("x")
        try:
            code = self.process.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("the viewer did not end")
        if code != 0:
            raise Failure(f"the viewer ended with {code}")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


def chunk_lines(dump, *rows):
    node = {"children": dump["chunks"]}
    for row in rows:
        node = node["children"][row]
    return node["name"], "\n".join(node["lines"])


def copied_chunk_text(display, expected):
    """From the chunk tree: Tab to the chunk text box, select all, copy; then back.
    Each check expects a text different from the one before, so a stale clipboard fails."""
    display.key("Tab", "Tab", "ctrl+a", "ctrl+c")
    try:
        text = wait_for("the copied text", lambda: display.clipboard() == expected and expected)
    except Failure:
        text = display.clipboard()
    display.key("shift+Tab", "shift+Tab")
    return text


def run(args, work, display):
    viewer = os.path.join(work, "viewer-copy")
    program_copy(args.viewer, viewer)
    sample = os.path.join(work, "sample.TMD")
    shutil.copy2(args.sample, sample)
    settings = viewer + ".ini"
    with open(settings, "w") as f:
        f.write(f"; kept by the viewer\n[app]\nleft=40\ntop=30\n[files]\n0={sample}\n")
    own_settings = os.path.splitext(args.viewer)[0] + ".ini"
    own_before = os.stat(own_settings).st_mtime_ns if os.path.exists(own_settings) else None
    dump = json.loads(subprocess.run([args.dump, "--json", sample], check=True, capture_output=True,
                                     text=True, timeout=60).stdout)

    v = Viewer(display, viewer, [], os.path.join(work, "viewer.log"))
    try:
        if v.title() != TITLE:
            raise Failure(f"title at start: {v.title()!r}")
        geometry = display.xdotool("getwindowgeometry", "--shell", v.window)
        if "X=40\n" not in geometry or "Y=30\n" not in geometry:
            raise Failure(f"stored position not applied: {geometry!r}")
        v.focus()

        # File > 履歴 > the first entry: the recent submenu opens on it.
        v.open_menu_item("r", "Return")
        v.wait_title(f"{TITLE} - [sample.TMD]")

        # Back from the bone text box to the chunk tree, which selects MAIN on entry;
        # then down to OBJECTBLOCK, open it, down to MATERIALTRACK, open it, first MATERIAL.
        display.key("shift+Tab", "shift+Tab", "shift+Tab")
        display.key("Down", "Down", "Right", "Down", "Right", "Down")
        checks = [((0, 1, 0, 0), ()), ((0, 1, 0, 1), ("Down",)), ((0, 1, 1), ("Down",))]
        for rows, keys in checks:
            if keys:
                display.key(*keys)
            name, expected = chunk_lines(dump, *rows)
            got = copied_chunk_text(display, expected)
            if got != expected:
                raise Failure(f"chunk text box for {name} at {rows}:\n{got!r}\nexpected\n{expected!r}")

        display.xdotool("windowmove", "--sync", v.window, "100", "80")
        wait_for("the moved window", lambda: "X=100\n" in display.xdotool("getwindowgeometry", "--shell", v.window))
        v.exit_by_menu()
    finally:
        v.stop()

    with open(settings) as f:
        text = f.read()
    expected = f"; kept by the viewer\n[app]\nleft=100\ntop=80\n[files]\n0={sample}\n"
    if text != expected:
        raise Failure(f"settings after exit:\n{text!r}\nexpected\n{expected!r}")
    own_after = os.stat(own_settings).st_mtime_ns if os.path.exists(own_settings) else None
    if own_after != own_before:
        raise Failure("the copy wrote the settings file of the original program")

    # velmaro FILE opens the file once the window is shown.
    v = Viewer(display, viewer, [sample], os.path.join(work, "viewer2.log"))
    try:
        v.wait_title(f"{TITLE} - [sample.TMD]")
        v.focus()
        v.exit_by_menu()
    finally:
        v.stop()


def run_under_display(run, tools, prefix, logs=("viewer.log",), prepare=None):
    """The frame of every end-to-end test: the options --viewer, --dump and --sample, the tools
    it needs, a temporary folder and a private Xvfb for run(args, work, display); the logs
    named are printed on a failure. Returns the exit status."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--sample", required=True)
    args = parser.parse_args()
    for tool in ("Xvfb",) + tuple(tools):
        if not shutil.which(tool):
            print(f"FAIL: {tool} is not installed (scripts/deps.sh test installs it)")
            return 1
    work = tempfile.mkdtemp(prefix=prefix)
    display = None
    try:
        display = Display(os.path.join(work, "xvfb.log"))
        if prepare:
            prepare(display)
        run(args, work, display)
    except (Failure, subprocess.SubprocessError) as e:
        print(f"FAIL: {e}")
        for log in logs + ("xvfb.log",):
            path = os.path.join(work, log)
            if os.path.exists(path):
                print(f"--- {log}\n" + open(path, errors="replace").read())
        return 1
    finally:
        if display:
            display.close()
        shutil.rmtree(work, ignore_errors=True)
    print("PASS")
    return 0


def main():
    return run_under_display(run, ("xdotool", "xclip"), "velmaro-e2e-", logs=("viewer.log", "viewer2.log"))


if __name__ == "__main__":
    sys.exit(main())

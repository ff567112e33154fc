#!/usr/bin/env python3
"""The 3D preview in the real viewer under Xvfb, used as a person would use it.

The viewer opens the sample; 表示 > 3Dプレビュー opens the preview. The test looks at the
picture for the mesh's colour, clicks there, and reads the chunk text box through the
clipboard: it shows the GEOMETRY chunk. Then it enters the bone tree, which selects its first
bone, and the next picture shows that joint in the highlight colour.
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from e2e_window import TITLE, Failure, Viewer, run_under_display, wait_for  # noqa: E402

PREVIEW_TITLE = "3Dプレビュー"
HIGHLIGHT = (255, 140, 26)


def picture(display, window, path):
    """The window's pixels as (width, height, rows of (r, g, b))."""
    code, _ = display.run("import", "-window", window, path, timeout=30)
    if code != 0:
        raise Failure("import could not take the screenshot")
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                          check=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    rows = [[tuple(raw[3 * (y * width + x):3 * (y * width + x) + 3]) for x in range(width)] for y in range(height)]
    return width, height, rows


BACKGROUND = (51, 51, 56)


def mesh_pixels(rows):
    """Where the sample's blue cloth material shows, lit, and not the blue axis; below the
    window's title and toggles, where the picture's background starts."""
    top = next((y for y, row in enumerate(rows) if all(abs(a - b) <= 2 for a, b in zip(row[8], BACKGROUND))),
               len(rows))
    found = []
    for y, row in enumerate(rows[top:], top):
        for x, (r, g, b) in enumerate(row):
            if 50 < b < 215 and b > 1.6 * r + 10 and b > 1.4 * g + 10:
                found.append((x, y))
    return found


def highlighted(rows):
    return sum(1 for row in rows for p in row if all(abs(a - b) <= 3 for a, b in zip(p, HIGHLIGHT)))


def focus(display, window):
    """Focus a window; a window just mapped may refuse for a moment."""
    wait_for("the focus", lambda: display.run("xdotool", "windowfocus", window)[0] == 0)


def find_chunk(nodes, name):
    """The first chunk of that name in the dump's tree, depth first."""
    stack = list(reversed(nodes))
    while stack:
        node = stack.pop()
        if node["name"] == name:
            return node
        stack.extend(reversed(node.get("children", [])))
    return None


def run(args, work, display):
    viewer = os.path.join(work, "viewer-copy")
    shutil.copy2(args.viewer, viewer)
    sample = os.path.join(work, "sample.TMD")
    shutil.copy2(args.sample, sample)
    dump = json.loads(subprocess.run([args.dump, "--json", sample], check=True, capture_output=True,
                                     text=True, timeout=60).stdout)
    geometry = find_chunk(dump["chunks"], "GEOMETRY")
    if not geometry:
        raise Failure("the sample has no GEOMETRY chunk")

    v = Viewer(display, viewer, [sample], os.path.join(work, "viewer.log"))
    try:
        v.wait_title(f"{TITLE} - [sample.TMD]")
        focus(display, v.window)
        shown = len(v.windows())
        display.key("alt+v")
        wait_for("the 表示 menu", lambda: len(v.windows()) > shown)
        display.key("3")
        found = wait_for("the preview window", lambda: display.run(
            "xdotool", "search", "--onlyvisible", "--name", PREVIEW_TITLE)[1].split())
        dock = found[0]

        shot = os.path.join(work, "preview.png")
        pixels = wait_for("the mesh in the picture", lambda: mesh_pixels(picture(display, dock, shot)[2]))
        x = sum(p[0] for p in pixels) // len(pixels)
        y = sum(p[1] for p in pixels) // len(pixels)
        if (x, y) not in set(pixels):
            raise Failure(f"the middle of the mesh ({x}, {y}) does not show the mesh")
        if highlighted(picture(display, dock, shot)[2]):
            raise Failure("a joint is highlighted before any bone is selected")
        display.xdotool("mousemove", "--window", dock, str(x), str(y), "click", "1")

        # Back in the main window the focus is on the bone text box; Shift+Tab reaches the
        # chunk text box, which shows the chunk the click selected.
        expected = "\n".join(geometry["lines"])
        focus(display, v.window)
        display.key("shift+Tab", "ctrl+a", "ctrl+c")
        got = wait_for("the GEOMETRY chunk's text", lambda: display.clipboard() == expected and expected,
                       timeout=15) if display.clipboard() != expected else expected
        if got != expected:
            raise Failure(f"chunk text after the click:\n{display.clipboard()!r}\nexpected\n{expected!r}")

        # Shift+Tab again enters the bone tree, which selects its first bone: its joint lights up.
        display.key("shift+Tab")
        wait_for("the highlighted joint", lambda: highlighted(picture(display, dock, shot)[2]) >= 30)
        v.exit_by_menu()
    finally:
        v.stop()
    with open(viewer + ".ini") as f:
        settings = f.read()
    if "[preview]" not in settings or "visible=1" not in settings:
        raise Failure(f"the preview's state was not kept:\n{settings}")


def main():
    return run_under_display(run, ("xdotool", "xclip", "import", "convert", "identify"), "velmaro-e2e-preview-")


if __name__ == "__main__":
    sys.exit(main())

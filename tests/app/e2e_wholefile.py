#!/usr/bin/env python3
"""The whole-file hex view of the real viewer under Xvfb, as a person uses it.

The viewer opens the sample; 表示 > ファイル全体 is turned on from the keyboard. The test finds
the hex view's rows and columns on a screenshot (the offsets and the column header are drawn
in the address colour), clicks a byte inside a material's payload and reads the chunk text
box back through the clipboard: it names that material. Then it goes to the chunk tree, moves
to the next chunk and copies eight bytes from the caret in the hex view: they are that chunk's
header, as the raw block on the clipboard shows.
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_window import Failure, TITLE, Viewer, program_copy, run_under_display, wait_for  # noqa: E402

ADDRESS = (0, 78, 152)  # the hex view's address colour


def chunks_of(dump):
    """(start, payload start, end, depth, lines) of every chunk, in tree order."""
    out = []
    stack = [(c, 0) for c in reversed(dump["chunks"])]
    while stack:
        node, depth = stack.pop()
        fields = dict(line.split(": ", 1) for line in node["lines"][:3])
        payload = int(fields["Offset"], 16)
        size = int(fields["Size"], 16)
        out.append((payload - 8, payload, payload + max(size - 8, 0), depth, "\n".join(node["lines"])))
        stack.extend((c, depth + 1) for c in reversed(node.get("children", [])))
    return out


def owner(chunks, offset):
    """The deepest chunk holding the byte (the later one of equal depth)."""
    best = None
    for c in chunks:
        if c[0] <= offset < c[2] and (best is None or c[3] >= best[3]):
            best = c
    return best


def screenshot(display, window):
    """The window as rows of (r, g, b), from a binary PPM."""
    done = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=display.env, capture_output=True,
                          timeout=30)
    if done.returncode != 0:
        raise Failure("import failed")
    data = done.stdout
    parts, pos = [], 0
    while len(parts) < 4:  # magic, width, height, maximum
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        parts.append(data[start:pos])
    pos += 1
    width, height = int(parts[1]), int(parts[2])
    pixels = data[pos:]
    return width, height, lambda x, y: tuple(pixels[3 * (y * width + x):3 * (y * width + x) + 3])


def address_like(p):
    r, g, b = p
    return b > 100 and r < 90 and g < 140 and b - r > 70


def bands(values, gap):
    """Groups sorted numbers into runs whose members are at most gap apart; their centres."""
    runs = []
    for v in sorted(set(values)):
        if runs and v - runs[-1][-1] <= gap:
            runs[-1].append(v)
        else:
            runs.append([v])
    return [(r[0] + r[-1]) // 2 for r in runs]


def grid_of(display, window):
    """Centres of the hex columns +0..+F and of the data rows, in window pixels; None while the
    screenshot shows no hex view or not all of its column headers (it may be painting)."""
    width, height, pixel = screenshot(display, window)
    left, right = 220, min(width, 852)  # the hex view's designed place in the client area
    ys = [y for y in range(0, min(height, 340)) for x in range(left, right, 2) if address_like(pixel(x, y))]
    if not ys:
        return None
    rows = bands(ys, 2)
    header_y = rows[0]
    line = [x for x in range(left, right) for y in range(header_y - 3, header_y + 4) if address_like(pixel(x, y))]
    columns = bands(line, 4)[:16]  # "+0" .. "+F"; the character column's header follows
    if len(columns) < 16:
        return None
    offset_right = columns[0] - 12
    data_rows = bands([y for y in ys if y > header_y + 6
                       and any(address_like(pixel(x, y)) for x in range(left, offset_right))], 2)
    return columns, data_rows


def run(args, work, display):
    viewer = os.path.join(work, "viewer-copy")
    program_copy(args.viewer, viewer)
    sample = os.path.join(work, "sample.TMD")
    shutil.copy2(args.sample, sample)
    with open(viewer + ".ini", "w") as f:
        f.write("[app]\nleft=40\ntop=30\n")
    dump = json.loads(subprocess.run([args.dump, "--json", sample], check=True, capture_output=True,
                                     text=True, timeout=60).stdout)
    chunks = chunks_of(dump)
    data = open(sample, "rb").read()

    v = Viewer(display, viewer, [sample], os.path.join(work, "viewer.log"))
    try:
        v.wait_title(f"{TITLE} - [sample.TMD]")
        v.focus()
        # 表示 > ファイル全体 from the keyboard.
        shown = len(v.windows())
        display.key("alt+v")
        wait_for("the 表示 menu", lambda: len(v.windows()) > shown)
        display.key("w")
        wait_for("the menu to close", lambda: len(v.windows()) == shown)

        # A byte in the payload of the first material, in the rows on screen.
        target = next(c for c in chunks if c[4].startswith("ChunkID: 2101"))
        byte = target[1] + 20
        if owner(chunks, byte) != target:
            raise Failure("the sample changed: the chosen byte has another owner")
        columns, rows = wait_for("the hex view's 16 columns and rows", lambda: (
            lambda g: g if g and len(g[1]) > byte // 16 else None)(grid_of(display, v.window)))
        x, y = columns[byte % 16], rows[byte // 16]
        display.xdotool("mousemove", "--window", v.window, str(x), str(y), "click", "1")

        # The chunk text box (right of the bone tree, below the hex view) names the owner.
        hex_left, hex_top = columns[0] - 12 - 74 - 10, rows[0] - 27
        display.xdotool("mousemove", "--window", v.window, str(hex_left + 348 + 140), str(hex_top + 288 + 80),
                        "click", "1")
        display.key("ctrl+a", "ctrl+c")
        expected = target[4]
        text = wait_for("the owner's lines", lambda: display.clipboard() == expected and expected)
        if text != expected:
            raise Failure(f"chunk text after the click:\n{display.clipboard()!r}\nexpected\n{expected!r}")

        # To the chunk tree (back past the bone tree), one node down: the next material.
        display.key("shift+Tab", "shift+Tab", "Down")
        following = next(c for c in chunks if c[0] > target[0] and c[4].startswith("ChunkID: 2101"))
        # Back into the hex view; Shift+Right seven times and copy: the eight header bytes.
        display.key("shift+Tab")
        display.key(*(["shift+Right"] * 7), "ctrl+c")
        header = data[following[0]:following[1]]

        def copied():
            code, out = display.run_bytes("xclip", "-o", "-selection", "clipboard", "-t", "CF_ORNBINARY")
            return out if code == 0 and out == header else None
        try:
            wait_for("the header bytes", copied)
        except Failure:
            code, out = display.run_bytes("xclip", "-o", "-selection", "clipboard", "-t", "CF_ORNBINARY")
            raise Failure(f"copied {out!r}, expected the header {header!r}")
        # Leave from the chunk tree (a click below its nodes keeps the selection).
        display.xdotool("mousemove", "--window", v.window, str(hex_left - 120), str(hex_top + 500), "click", "1")
        v.exit_by_menu()
    finally:
        v.stop()


def main():
    def prepare(display):
        display.run_bytes = lambda *a: (lambda d: (d.returncode, d.stdout))(
            subprocess.run(list(a), env=display.env, capture_output=True, timeout=5))
    return run_under_display(run, ("xdotool", "xclip", "import"), "velmaro-e2e-whole-", prepare=prepare)


if __name__ == "__main__":
    sys.exit(main())

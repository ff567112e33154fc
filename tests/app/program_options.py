#!/usr/bin/env python3
"""A program answers --help and --version on standard output without a display, refuses an
unknown option on standard error with status 2, and fails when its output cannot be written."""
import argparse
import os
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--version", required=True)
    args = ap.parse_args()
    name = os.path.basename(args.program)
    # No display: a program that started the toolkit for --help would fail here.
    no_display = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    no_display["QT_QPA_PLATFORM"] = "xcb"
    offscreen = dict(no_display, QT_QPA_PLATFORM="offscreen")
    cases = [
        # arguments, environment, stdout target, status, stdout starts with, stderr holds
        (["--help"], no_display, subprocess.PIPE, 0, f"usage: {name}", None),
        (["--version"], no_display, subprocess.PIPE, 0, f"{name} (Velmaro) {args.version}\n", None),
        (["--no-such-option"], offscreen, subprocess.PIPE, 2, "", "unknown option --no-such-option"),
        (["--version"], no_display, "/dev/full", 2, None, "cannot write the output"),
    ]
    failures = 0
    for argv, env, target, status, out_starts, err_has in cases:
        out_file = open(target, "w") if isinstance(target, str) else None
        run = subprocess.run([args.program] + argv, env=env, stdout=out_file or target,
                             stderr=subprocess.PIPE, text=True, timeout=120)
        if out_file:
            out_file.close()
        problems = []
        if run.returncode != status:
            problems.append(f"status {run.returncode}, not {status}")
        if out_starts is not None and not (run.stdout or "").startswith(out_starts):
            problems.append(f"stdout {run.stdout!r}")
        if out_starts == "" and run.stdout:
            problems.append(f"stdout not empty: {run.stdout!r}")
        if err_has is None and run.stderr:
            problems.append(f"stderr not empty: {run.stderr!r}")
        if err_has is not None and err_has not in run.stderr:
            problems.append(f"stderr {run.stderr!r} lacks {err_has!r}")
        print(("FAIL " if problems else "ok   ") + " ".join(argv) + (": " + "; ".join(problems) if problems else ""))
        failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

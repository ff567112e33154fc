#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it, tries the installed
# programs, desktop entry, metainfo and file type, and removes it again.
# Run by test.sh after the unit tests; needs root (or sudo) for dpkg.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
jobs=${JOBS:-$(nproc)}
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# Lintian warnings we accept, as "tag  # reason" lines; none so far.
accepted_warnings=(
)

# A release build with Debian's build flags (hardening included), as a package is built.
# Given on every configure: CMake reads CXXFLAGS only when it makes its cache, and no CPPFLAGS.
flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMARO_TESTS=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr \
      -DCMAKE_C_FLAGS="$(flag CPPFLAGS) $(flag CFLAGS)" \
      -DCMAKE_CXX_FLAGS="$(flag CPPFLAGS) $(flag CXXFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(flag LDFLAGS)" >/dev/null
ninja -C build-package -j "$jobs" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-package/CMakeCache.txt)
rm -f build-package/velmaro_*.deb
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls "$src"/build-package/velmaro_"$version"_*.deb)
echo "package: $deb"

echo "lintian:"
suppress=$(printf '%s\n' "${accepted_warnings[@]}" | sed 's/ *#.*//' | paste -sd, -)
lintian --fail-on error,warning --tag-display-limit 0 ${suppress:+--suppress-tags "$suppress"} "$deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One package test at a time on this machine: the package is installed system-wide.
[ -d /run/lock ] || "${sudo_cmd[@]}" mkdir -p -m 1777 /run/lock
exec 9>/run/lock/velmaro-package-test.lock
flock -w 1200 9

# dpkg does not wait for a lock another apt or dpkg holds; retry while it is busy.
dpkg_run() {
    local deadline=$((SECONDS + 600))
    until "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive dpkg "$@" </dev/null >"$work/dpkg.log" 2>&1; do
        if ! grep -q 'lock' "$work/dpkg.log" || [ $SECONDS -ge $deadline ]; then
            cat "$work/dpkg.log" >&2
            return 1
        fi
        sleep 2
    done
}
installed() { dpkg-query -W -f='${Status}' velmaro 2>/dev/null | grep -q 'ok installed'; }
if installed; then
    echo "velmaro is installed on this machine already; remove it (dpkg -r velmaro) to run this test" >&2
    exit 1
fi
remove_package() { dpkg_run --purge velmaro || echo "could not remove the velmaro package" >&2; }
trap 'if installed; then remove_package; fi; rm -rf "$work"' EXIT
dpkg_run -i "$deb"

fail=0
check() {   # check WHAT COMMAND...: runs the command, reports it
    local what=$1
    shift
    if "$@" >"$work/out" 2>&1; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        sed 's/^/    /' "$work/out"
        fail=1
    fi
}
same() { [ "$1" = "$2" ] || { echo "got '$1', expected '$2'"; return 1; }; }
differs() { [ "$1" != "$2" ] || { echo "got '$1'"; return 1; }; }
version_line() { [ "$(/usr/bin/"$1" --version | head -n1)" = "$1 (Velmaro) $version" ]; }
dump_json() {
    /usr/bin/velmaro-dump --json "$src/samples/sample.TMD" >"$work/sample.json"
    python3 -c 'import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["error"] is None and doc["chunks"] and doc["bones"], doc' "$work/sample.json"
}
for p in $(dpkg-query -L velmaro | sed -n 's|^/usr/bin/||p'); do
    check "installed $p --version" version_line "$p"
    check "manual page of $p" same "$(man -w "$p")" "/usr/share/man/man1/$p.1.gz"
done
check "installed velmaro-dump --json on the sample" dump_json
# The check of the samples folder: one file, no errors, so exit status 0.
dump_check() {
    /usr/bin/velmaro-dump --check --json "$src/samples" >"$work/check.json"
    python3 -c 'import json, sys
doc = json.load(open(sys.argv[1]))
assert len(doc["files"]) == 1 and doc["numErrors"] == 0, doc' "$work/check.json"
}
check "installed velmaro-dump --check on the samples" dump_check
# Root may write to /usr/bin, but an installed viewer keeps its settings in the user's folder.
mkdir "$work/home"
check "installed velmaro keeps its settings in ~/.config" \
    same "$(env -u XDG_CONFIG_HOME HOME="$work/home" /usr/bin/velmaro --help | sed -n 's/^Settings file: //p')" \
    "$work/home/.config/velmaro/velmaro.ini"
# The Blender add-on registers from the installed folder, and finds the installed programs.
blender_addon() {
    env PATH=/usr/bin:/bin blender -b --factory-startup --python-exit-code 1 --python-expr '
import sys
sys.dont_write_bytecode = True
import addon_utils, bpy
bpy.context.preferences.filepaths.script_directory = "/usr/share/velmaro/blender"
bpy.utils.refresh_script_paths()
velmaro_io = addon_utils.enable("velmaro_io", default_set=True, handle_error=None)
assert velmaro_io and hasattr(bpy.types, "EXPORT_SCENE_OT_velmaro")
assert velmaro_io._program("velmaro-import") == "/usr/bin/velmaro-import"
'
}
check "installed Blender add-on" blender_addon
check "desktop-file-validate" desktop-file-validate /usr/share/applications/org.velmaro.Velmaro.desktop
check "appstreamcli validate" appstreamcli validate --no-net /usr/share/metainfo/org.velmaro.Velmaro.metainfo.xml

# The file type, by the header whatever the name; a name alone claims nothing, so text named
# like a model keeps its own type. xdg-mime asks the shared MIME database (through
# File::MimeInfo) outside a desktop session.
for f in model.tmd model.PRT noext; do
    cp "$src/samples/sample.TMD" "$work/$f"
done
for f in notes.TMD notes.prt; do
    printf 'not a model\n' >"$work/$f"
done
printf 'KORVEDAN but no model\n' >"$work/other"
filetype() {
    env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
        xdg-mime query filetype "$1"
}
for f in model.tmd model.PRT noext; do
    check "xdg-mime query filetype $f" same "$(filetype "$work/$f")" application/x-velmaro-model
done
for f in notes.TMD notes.prt; do
    check "xdg-mime query filetype $f (text)" same "$(filetype "$work/$f")" text/plain
done
check "xdg-mime query filetype other (no model)" differs "$(filetype "$work/other")" application/x-velmaro-model

# The installed viewer under address-space limits (the test build's sanitizers cannot run
# there); its big models come from the test build's fixture writer, which test.sh built.
make_model=$src/build-test/tests/support/velmaro-make-model
if [ -x "$make_model" ]; then
    check "installed velmaro under memory limits" \
        python3 "$src/tests/app/memory_limits.py" --viewer /usr/bin/velmaro --make-model "$make_model"
else
    echo "FAILED: installed velmaro under memory limits: build the tests first (scripts/test.sh)"
    fail=1
fi

# Leave the machine as found: the programs and the file type are gone again.
remove_package
check "removed: no velmaro-dump left" test ! -e /usr/bin/velmaro-dump
check "removed: the file type is gone" differs "$(filetype "$work/noext")" application/x-velmaro-model
exit $fail

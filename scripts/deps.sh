#!/usr/bin/env bash
# Installs the Debian packages Velmaro needs when any is missing.
#   deps.sh run    what building and running needs
#   deps.sh test   that plus what the tests need
#   deps.sh bench  that plus what the benchmarks compare against
set -euo pipefail
kind=${1:-run}

pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev libsimpleini-dev nlohmann-json3-dev
      fonts-ipafont-gothic libgl-dev libqt6opengl6-dev qt6-image-formats-plugins librsvg2-bin
      libstb-dev zlib1g-dev)
if [ "$kind" != run ]; then
    pkgs+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format-14
           xvfb xauth xdotool xclip imagemagick locales python3
           nodejs assimp-utils blender python3-numpy f3d
           dpkg-dev lintian man-db desktop-file-utils appstream shared-mime-info xdg-utils
           libfile-mimeinfo-perl libtinygltf-dev)
    # npm may come from outside Debian's package; Debian's only when there is none.
    command -v npm >/dev/null 2>&1 || pkgs+=(npm)
fi
# The hex editor the hex view's start to shown is measured against.
[ "$kind" = bench ] && pkgs+=(okteta)

missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A locale with a decimal comma, so the number formatting is tested with one.
if [ "$kind" != run ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || true
fi

# The Khronos glTF validator (an npm library) for the export tests, kept in a cache folder.
if [ "$kind" != run ]; then
    node_dir=${XDG_CACHE_HOME:-$HOME/.cache}/velmaro/node
    validator_version=2.0.0-dev.3.10
    if ! grep -qs "\"version\": \"$validator_version\"" "$node_dir/node_modules/gltf-validator/package.json"; then
        mkdir -p "$node_dir"
        npm install --silent --no-audit --no-fund --prefix "$node_dir" "gltf-validator@$validator_version" >/dev/null
    fi
fi

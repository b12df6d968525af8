#!/usr/bin/env bash
# Volarion's two entry points for a fresh Debian machine:
#   bash tools/dev.sh demo   install what is missing, build, run the demo cartridge (writes demo.png)
#   bash tools/dev.sh test   install what is missing, build plain and ASan/UBSan, run every test
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc 2>/dev/null || echo 2)"

# xvfb, xdotool and openbox run the app on a real X server in one test.
packages=(cmake ninja-build g++ nasm pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
          qt6-base-dev libsdl2-dev xvfb xdotool openbox)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

configure() {  # build-dir extra-cmake-args...
    local dir="$1"; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

configure_and_build() {  # build-dir extra-cmake-args...
    configure "$@"
    cmake --build "$1" -j "$jobs"
}

case "${1:-}" in
    demo)
        install_missing
        configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
        targets=(volarion-run)
        if cmake --build build/release --target help | grep -q "^volarion:"; then targets+=(volarion); fi
        cmake --build build/release -j "$jobs" --target "${targets[@]}"
        build/release/tools/volarion-run demo --frames 300 --screenshot demo.png --benchmark
        echo "Wrote demo.png, the demo cartridge's picture after 300 frames."
        if [ -x build/release/src/shell/volarion ]; then
            echo "To play: build/release/src/shell/volarion demo   (or a CARTRIDGE.ws)"
        fi
        ;;
    test)
        install_missing
        configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
        ctest --test-dir build/release -j "$jobs" --output-on-failure
        configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DVOLARION_SANITIZE=ON -DVOLARION_BUILD_BENCHMARKS=OFF
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest --test-dir build/asan -j "$jobs" --output-on-failure
        ;;
    *)
        echo "usage: bash tools/dev.sh demo|test" >&2
        exit 2
        ;;
esac

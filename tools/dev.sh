#!/usr/bin/env bash
# Volarion's entry points for a fresh Debian machine:
#   bash tools/dev.sh demo   install what is missing, build, run the demo cartridge (writes demo.png)
#   bash tools/dev.sh test   install what is missing, run every test in a plain build, the web page's test
#                            (web-test below), fuzz the loader and a few frames for 30 seconds, then run
#                            every test under ASan/UBSan
#   bash tools/dev.sh fuzz [SECONDS]   only the fuzzing, for SECONDS (default 600)
#   bash tools/dev.sh web    install emscripten, build the web page into build/web/ (index.html,
#                            volarion.js, volarion.wasm: serve that folder)
#   bash tools/dev.sh web-test   build the page and test it in headless chromium (part of `test`)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc 2>/dev/null || echo 2)"

# xvfb, xdotool and openbox run the app on a real X server in one test.
packages=(cmake ninja-build libqt6opengl6-dev g++ nasm pkg-config libelf-dev gdb libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libspeexdsp-dev liblz4-dev
          qt6-base-dev libsdl2-dev libarchive-dev libavcodec-dev libavformat-dev libswresample-dev libswscale-dev libwebp-dev ffmpeg clang libclang-rt-dev retroarch-dev retroarch xvfb xdotool openbox
          libxcb-render0-dev libxcb-shm0-dev)

# The web page: Debian's emscripten (node-acorn for its JavaScript optimiser).
web_packages=(cmake ninja-build nasm emscripten node-acorn)
# Its test: Debian's chromium, headless.
web_test_packages=(chromium python3)

install_missing() {  # [packages...] (default: the packages above)
    local missing=() wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${packages[@]}")
    for p in "${wanted[@]}"; do
        grep -q "ok installed" <<<"$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" || missing+=("$p")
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

# Builds the libFuzzer targets with clang and runs them for $1 seconds in all:
# half for the cartridge target from fuzz/corpus, half for the save-state
# target from fuzz/state_corpus (read only; new inputs go to a scratch
# folder). A crash leaves its input in build/fuzz/ and fails the command.
fuzz() {
    CC=clang CXX=clang++ configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOLARION_FUZZ=ON \
        -DVOLARION_BUILD_TESTS=OFF -DVOLARION_BUILD_BENCHMARKS=OFF
    cmake --build build/fuzz -j "$jobs" --target volarion_fuzz volarion_state_fuzz
    # The two targets share the time: the cartridge loader, then the states.
    local total="$1" half
    half=$(( total / 2 > 0 ? total / 2 : 1 ))
    fuzz_one volarion_fuzz fuzz/corpus "$half" &&
        fuzz_one volarion_state_fuzz fuzz/state_corpus "$(( total - half > 0 ? total - half : 1 ))" -max_len=4096
}

fuzz_one() {  # target seed-corpus seconds extra-libfuzzer-args...
    local target="$1" seeds="$2" seconds="$3"; shift 3
    local scratch status=0
    scratch="$(mktemp -d)"
    mkdir "$scratch/corpus" "$scratch/tmp"
    echo "$target, $seconds s:"
    TMPDIR="$scratch/tmp" "build/fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix=build/fuzz/ "$@" "$scratch/corpus" "$seeds" >"$scratch/log" 2>&1 || status=$?
    grep -E "^stat::number_of_executed_units|^#[0-9]+ *DONE|^Done" "$scratch/log" || true
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$scratch/log"
        rm -rf "$scratch"
        return 1
    fi
    rm -rf "$scratch"
}

# Builds the web page into build/web/ with emscripten (its CMake tree in
# build/web-cmake). The demo's cartridge maker runs under node there, named
# here since Debian's emscripten configuration gives node a flag that newer
# node versions refuse.
web_build() {
    install_missing "${web_packages[@]}"
    export NODE_PATH=/usr/share/nodejs
    local node
    node="$(command -v node || command -v nodejs)"
    emcmake cmake -S . -B build/web-cmake -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOLARION_BUILD_TESTS=OFF \
        -DVOLARION_BUILD_BENCHMARKS=OFF -DVOLARION_WEB_DIR="$root/build/web" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$node" >/dev/null
    cmake --build build/web-cmake -j "$jobs"
    ls -l build/web
}

# Tests the page in headless chromium against the runner's picture of the
# demo and the test cartridges of build/release (brought up to date first).
web_test() {
    web_build
    install_missing "${web_test_packages[@]}"
    configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build/release -j "$jobs" --target volarion-run test_cartridges
    python3 tests/web/page_test.py --page build/web --runner build/release/tools/volarion-run \
        --roms build/release/roms
}

case "${1:-}" in
    demo)
        install_missing
        configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
        targets=(volarion-run)
        if grep -q "^volarion:" <<<"$(cmake --build build/release --target help)"; then targets+=(volarion); fi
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
        web_test
        fuzz 30
        # The sanitizer run comes last, so that the command ends on its test summary.
        configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DVOLARION_SANITIZE=ON -DVOLARION_BUILD_BENCHMARKS=OFF
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest --test-dir build/asan -j "$jobs" --output-on-failure
        ;;
    fuzz)
        install_missing
        fuzz "${2:-600}"
        ;;
    web)
        web_build
        echo "Serve build/web/ (for example: python3 -m http.server -d build/web 8000) and open"
        echo "http://127.0.0.1:8000/?cart=demo"
        ;;
    web-test)
        install_missing
        web_test
        ;;
    *)
        echo "usage: bash tools/dev.sh demo|test|fuzz [SECONDS]|web|web-test" >&2
        exit 2
        ;;
esac

#!/usr/bin/env bash
# Runs volarion-run under callgrind and splits the host instructions into the
# CPU's share (the run loop without the work between budgets), the
# renderer's (render_frame) and, when the run is
# given --device-screenshot, the device screen's presentation
# (DeviceScreen::present), per emulated instruction and per pixel of the
# 224 x 144 picture of each drawn frame.
#   bash tools/callgrind_split.sh BUILD_DIR CARTRIDGE [volarion-run options...]
# KEEP=1 keeps the callgrind files. E.g.
#   bash tools/callgrind_split.sh build/release build/release/roms/cpu_mix.ws --frames 60 --frame-skip 0
set -euo pipefail
build="$1"; shift
out="$(mktemp -d)"
if [ -z "${KEEP:-}" ]; then trap 'rm -rf "$out"' EXIT; else echo "callgrind files kept in $out"; fi
valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" "$build/tools/volarion-run" "$@" --benchmark \
    >"$out/run.txt" 2>"$out/valgrind.txt"
cat "$out/run.txt"
callgrind_annotate --inclusive=yes --threshold=100 "$out/cg.out" >"$out/annotated.txt" 2>/dev/null
# The whole of a function, inlined parts included, is the line with its full
# source path (with no object name after it, when the function also has
# lines of its own under the short path).
inclusive() {
    { grep -E "  /[^ ]*:$1( \[[^]]*\])?$" "$out/annotated.txt" || true; } | head -1 | awk '{gsub(",", "", $1); print $1}'
}
instructions="$(sed -n 's/.*(\([0-9]*\) instructions,.*/\1/p' "$out/run.txt")"
frames="$(sed -n 's/.*instructions, \([0-9]*\) frames drawn.*/\1/p' "$out/run.txt")"
# The frame loop runs the CPU through cpu_run_chain, which calls the work
# between budgets (next_budget: the events due, which render, and interrupt
# entry) from inside: the CPU's share is the rest. Runs of single budgets
# (cpu_run) count too.
slices="$(inclusive 'volarion::cpu::cpu_run_chain\(.*\)')"
between="$(inclusive 'volarion::core::\(anonymous namespace\)::next_budget\([^)]*\)')"
single="$(inclusive 'volarion::cpu::cpu_run\([^)]*\)')"
cpu=$(( ${slices:-0} - ${between:-0} + ${single:-0} ))
render="$(inclusive 'volarion::video::render_frame\([^)]*\)')"
present="$(inclusive 'volarion::DeviceScreen::present\(volarion::FrameView const&, volarion::Orientation\)')"
total="$(grep -m1 "PROGRAM TOTALS" "$out/annotated.txt" | awk '{gsub(",", "", $1); print $1}')"
awk -v cpu="${cpu:-0}" -v render="${render:-0}" -v present="${present:-0}" -v total="$total" \
    -v n="$instructions" -v frames="$frames" 'BEGIN {
    pixels = 224 * 144
    printf "total %d Ir; CPU %d Ir = %.1f per emulated instruction (%d instructions)\n", total, cpu, cpu / n, n
    if (frames > 0) {
        printf "render_frame %d Ir = %.1f per pixel over %d drawn frames\n", render, render / frames / pixels, frames
        printf "DeviceScreen::present %d Ir = %.2f per pixel\n", present, present / frames / pixels
    }
}'

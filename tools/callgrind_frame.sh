#!/usr/bin/env bash
# Host instructions per pixel of one render_frame of the busy colour frame
# (BM_RenderFrame: both screens, the screen-2 window, 128 sprites) in each
# tile format, and of one DeviceScreen::present in each orientation
# (BM_PresentFrame), measured with callgrind over a single benchmark
# iteration.
#   bash tools/callgrind_frame.sh BUILD_DIR [--portable]
# With --portable the frames are drawn with the renderer's portable routines
# (BM_RenderFramePortable), which hosts without AVX2 take.
set -euo pipefail
bench="$1/bench/volarion_bench"
frame=BM_RenderFrame
if [ "${2:-}" = "--portable" ]; then
    frame=BM_RenderFramePortable
elif [ -n "${2:-}" ]; then
    echo "usage: bash tools/callgrind_frame.sh BUILD_DIR [--portable]" >&2
    exit 2
fi
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
measure() {  # benchmark-filter function-pattern label
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" "$bench" --benchmark_filter="$1" \
        --benchmark_min_time=0 >/dev/null 2>&1
    callgrind_annotate --inclusive=yes --threshold=100 "$out/cg.out" 2>/dev/null >"$out/annotated.txt"
    local ir
    ir="$({ grep -E "  /[^ ]*:$2$" "$out/annotated.txt" || true; } | head -1 | awk '{gsub(",", "", $1); print $1}')"
    awk -v ir="${ir:-0}" -v label="$3" 'BEGIN { printf "%-28s %9d Ir  %6.2f per pixel\n", label, ir, ir / (224 * 144) }'
}
measure "$frame/128\$" 'volarion::video::render_frame\([^)]*\)' "render_frame 2-bit planar"
measure "$frame/160\$" 'volarion::video::render_frame\([^)]*\)' "render_frame 2-bit packed"
measure "$frame/192\$" 'volarion::video::render_frame\([^)]*\)' "render_frame 4-bit planar"
measure "$frame/224\$" 'volarion::video::render_frame\([^)]*\)' "render_frame 4-bit packed"
present='volarion::DeviceScreen::present\(volarion::FrameView const&, volarion::Orientation, unsigned int\)'
measure 'BM_PresentFrame/0$' "$present" "present level"
measure 'BM_PresentFrame/1$' "$present" "present upright"

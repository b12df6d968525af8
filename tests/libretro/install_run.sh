#!/usr/bin/env bash
# The libretro core as the README installs it: `cmake --install` into a
# fresh prefix, then RetroArch from a clean configuration that names only
# the folders Debian's retroarch.cfg names (the prefix's libretro core and
# info folders) and its own state and save folders. It must find the
# core's .info (which says the core saves states): a first run saves a
# state at its end, a second run loads it.
#   install_run.sh BUILD_DIR RETROARCH XVFB CARTRIDGE OUT_DIR
set -euo pipefail
build="$1" retroarch="$2" xvfb="$3" cart="$4" out="$5"
rm -rf "$out" && mkdir -p "$out/states" "$out/saves" "$out/home"
prefix="$out/prefix"
cmake --install "$build" --prefix "$prefix" --component libretro >"$out/install.log"
core=$(find "$prefix" -name volarion_libretro.so -path '*/libretro/*')
info=$(find "$prefix" -name volarion_libretro.info -path '*/libretro/info/*')
[ -n "$core" ] || { echo "FAIL: no core under $prefix/.../libretro"; cat "$out/install.log"; exit 1; }
[ -n "$info" ] || { echo "FAIL: no .info under $prefix/.../libretro/info"; cat "$out/install.log"; exit 1; }
grep -q '^savestate = "true"' "$info" || { echo "FAIL: the .info offers no states"; exit 1; }
grep -q '^savestate_features = "deterministic"' "$info" || { echo "FAIL: states not deterministic"; exit 1; }

cat >"$out/retroarch.cfg" <<CFG
libretro_directory = "$(dirname "$core")"
libretro_info_path = "$(dirname "$info")"
savestate_directory = "$out/states"
savefile_directory = "$out/saves"
savestate_auto_save = "true"
savestate_auto_load = "true"
video_driver = "gl"
audio_driver = "null"
input_joypad_driver = "null"
config_save_on_exit = "false"
pause_nonactive = "false"
CFG

exec 3< <("$xvfb" -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>"$out/xvfb.log")
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
read -r -t 20 number <&3 || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$number" HOME="$out/home" XDG_CONFIG_HOME="$out/home"

run() {  # LOG FRAMES
    timeout 120 "$retroarch" --verbose --config "$out/retroarch.cfg" -L "$core" "$cart" --max-frames="$2" >"$out/$1" 2>&1 ||
        { echo "FAIL: RetroArch ended with $?"; cat "$out/$1"; exit 1; }
}
run first.log 120
state=$(find "$out/states" -name '*.state.auto')
[ -n "$state" ] || { echo "FAIL: no state saved"; grep -i state "$out/first.log"; exit 1; }
run second.log 1
grep -q 'Auto-loading save state from .* succeeded' "$out/second.log" ||
    { echo "FAIL: the state was not loaded"; grep -i state "$out/second.log"; exit 1; }
if grep -q 'Core does not support save states' "$out/second.log"; then
    echo "FAIL: RetroArch did not read the core's .info"; exit 1
fi
echo "ok: $core with $info; state $state loaded"

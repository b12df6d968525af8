#!/usr/bin/env bash
# The app on a real X server (Xvfb, the openbox window manager, xdotool):
# screenshots of the default window, the device layout and full screen,
# each checked for size and for a picture that is
# not black; a second start handing its cartridge over; a SIGTERM while a
# dialog is open, which must close the app and write the save file. With
# the app's tests given, their pixel test of the window runs on this X
# server too, for the X RENDER path beside the software path.
#   xvfb_run.sh VOLARION WINDOW_GRAB TEST_ROM_DIR OUT_DIR [APP_TESTS]
set -euo pipefail
app="$1" grab="$2" roms="$3" out="$4" app_tests="${5:-}"
rm -rf "$out" && mkdir -p "$out/home"
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share"
export XDG_RUNTIME_DIR="$out/home/run" SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb VOLARION_INSTANCE="volarion-xvfb-$$"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# In a sanitizer build, what the system libraries keep is not reported.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/xvfb_lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Mesa's OpenGL driver, unloaded at the exit, leaves an allocation that
# LeakSanitizer can neither name nor have suppressed: a sanitizer build runs
# here without OpenGL (the picture goes the software way, as it does on
# Xvfb anyway).
# Even so, now and then a library that the desktop's stack loads and unloads
# again before the exit (seen: 128 bytes from an unknown module) is reported
# the same way. This run is for the window, its pictures and the signals;
# the app's own leaks are checked by its offscreen tests, which run under
# LeakSanitizer with no such libraries. So a sanitizer build checks no leaks
# here, and every memory error still ends the app.
# (ldd's whole output is read first: with pipefail, grep -q ending at the
# first match can leave ldd killed by SIGPIPE, which fails the test now
# and then.)
if grep -q libasan <<<"$(ldd "$app" 2>/dev/null)"; then
    export QT_XCB_GL_INTEGRATION=none
    # The test command sets detect_leaks=1 in ASAN_OPTIONS, which decides.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fi
screen_w=1920 screen_h=1200

display=""
for n in $(seq 40 80); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display"; exit 1; }
Xvfb "$display" -screen 0 ${screen_w}x${screen_h}x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
app_pid="" wm=""
cleanup() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null || true
    kill "$wm" "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
# A window manager, for full screen as on a desktop.
openbox >"$out/openbox.log" 2>&1 &
wm=$!
sleep 0.5

fail() { echo "FAIL: $*"; exit 1; }
log="$XDG_DATA_HOME/Volarion/Volarion/ws.log"
wait_log() {  # text
    for _ in $(seq 100); do grep -qF "$1" "$log" 2>/dev/null && return 0; sleep 0.1; done
    fail "the log never said '$1'"
}
# Keys go through the XTEST extension to the focused window: Qt ignores
# events sent to a window directly.
xkey() {
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key "$@"
}
# shot NAME MIN_W MIN_H: grabs the app's window, checks its size and that
# at least a tenth of it is lit.
shot() {
    sleep 0.7
    local result w h lit
    # A window being resized or mapped by the window manager has no
    # picture for a moment: a few tries.
    for try in 1 2 3 4; do
        result="$("$grab" "$window" "$out/$1.png" 2>>"$out/grab.log")" && break
        xdotool search --name "^Volarion - " >>"$out/grab.log" 2>&1 || true
        [ "$try" = 4 ] && fail "no screenshot of $1"
        sleep 0.5
    done
    w="${result%%x*}"; h="${result#*x}"; h="${h%% *}"; lit="${result##* }"
    echo "$1: ${w}x${h}, ${lit}% not black"
    [ "$w" -ge "$2" ] && [ "$h" -ge "$3" ] || fail "$1 is ${w}x${h}, expected at least $2x$3"
    [ "$lit" -ge 10 ] || fail "$1 is black"
}

"$app" demo >"$out/app.log" 2>&1 &
app_pid=$!
window="$(xdotool search --sync --name '^Volarion - ' | head -1)"
wait_log "started"
sleep 1
shot default 672 432
xkey ctrl+d
shot device 720 960
xkey ctrl+d
xkey F11
sleep 0.5
shot fullscreen "$screen_w" "$screen_h"
xkey F11

# A second start hands its cartridge to the running app and ends.
cp "$roms/core_save.ws" "$out/core_save.wsc"  # saves as core_save.sv1
"$app" "$out/core_save.wsc" || fail "the second start failed"
wait_log "started $out/core_save.wsc"
sleep 0.5
# A dialog opens (About) and a SIGTERM arrives: the app closes like Close.
xkey ctrl+a
xdotool search --sync --name '^About Volarion$' >/dev/null
kill -TERM "$app_pid"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the app did not end on SIGTERM with a dialog open"
wait "$app_pid" || fail "the app ended with status $?"
app_pid=""
[ -f "$out/core_save.sv1" ] || fail "no save file written"
[ "$(od -An -tu1 -N1 "$out/core_save.sv1" | tr -d ' ')" = 1 ] || fail "the save file does not hold the first run"
# The automatic choice on Xvfb, whose OpenGL is Mesa's llvmpipe: the X
# server scales the picture (X RENDER), or, in a build without xcb-render,
# the software path draws it; the log says which and why.
if grep -qF "no X RENDER: built without xcb-render" "$log"; then
    grep -qF "picture: software (" "$log" || fail "the log does not say the picture is drawn in software"
else
    grep -qE "picture: X RENDER[^(]* \((the OpenGL driver, .*, renders on the CPU|no OpenGL context|built without OpenGL)\)" "$log" ||
        fail "the log does not say the X server scales the picture: $(grep -F "picture:" "$log" | head -1)"
fi
# The window's pixels on both paths, by the app's own test; the X RENDER
# path once with its pictures through shared memory and once through the
# connection, as to an X server on another host.
if [ -n "$app_tests" ]; then
    for no_shm in "" 1; do
        QT_X11_NO_MITSHM="$no_shm" "$app_tests" --gtest_filter='AppPicture.TheWindowHoldsThePictureScaledNearestNeighbour' \
            >"$out/app_tests.log" 2>&1 || { tail -30 "$out/app_tests.log"; fail "the window's pixels on this X server"; }
        grep -qF "[  PASSED  ] 1 test." "$out/app_tests.log" || fail "the window's pixel test did not run"
    done
fi
# The OpenGL path, chosen by hand: the log says so and the window shows the
# picture.
if ! grep -qE "picture: [^(]*\((built without OpenGL|no OpenGL context)" "$log"; then
    conf="$XDG_CONFIG_HOME/Volarion/Volarion.conf"
    python3 - "$conf" <<'PY'
import configparser, sys
c = configparser.RawConfigParser(); c.optionxform = str; c.read(sys.argv[1])
if not c.has_section("video"): c.add_section("video")
c.set("video", "renderer", "opengl"); c.set("video", "device_layout", "false")
with open(sys.argv[1], "w") as f: c.write(f, space_around_delimiters=False)
PY
    "$app" demo >"$out/app-gl.log" 2>&1 &
    app_pid=$!
    wait_log "picture: OpenGL ("
    window="$(xdotool search --sync --onlyvisible --pid "$app_pid" --name '^Volarion - ' | head -1)"
    sleep 2
    shot opengl 672 432
    kill -TERM "$app_pid"
    wait "$app_pid" || fail "the app on OpenGL ended with status $?"
    app_pid=""
fi

echo "PASS"

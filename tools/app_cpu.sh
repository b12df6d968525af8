#!/usr/bin/env bash
# What the app costs the host while it plays the built-in demo: the CPU time
# of the app's process (all its threads, user and system, from
# /proc/PID/stat) over a stretch of host time, on an X server of its own
# (Xvfb at 1280 x 1024 with the openbox window manager), once in a window at
# the default 3x scale and once in full screen. The X server's own time is
# given beside it.
#   tools/app_cpu.sh [VOLARION] [SECONDS]      (defaults: build/src/shell/volarion, 20)
# Environment: VOLARION_CPU_ARGS adds options to the app's command line;
# VOLARION_CPU_RENDERER sets the picture's path (video/renderer: auto,
# software, opengl, xrender; default auto); SDL_AUDIODRIVER picks the sound
# driver (default dummy: a device that plays nothing at its own clock, as a
# sound card would).
set -euo pipefail
app="${1:-build/src/shell/volarion}" seconds="${2:-20}"
[ -x "$app" ] || { echo "no app at $app (give its path)"; exit 2; }
for tool in Xvfb xdotool openbox; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install xvfb xdotool openbox)"; exit 2; }
done
out="$(mktemp -d /tmp/volarion-cpu.XXXXXX)"
mkdir -p "$out/home/run" && chmod 700 "$out/home/run"
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share"
export XDG_RUNTIME_DIR="$out/home/run" QT_QPA_PLATFORM=xcb VOLARION_INSTANCE="volarion-cpu-$$"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
if [ -n "${VOLARION_CPU_RENDERER:-}" ]; then
    mkdir -p "$XDG_CONFIG_HOME/Volarion"
    printf '[video]\nrenderer=%s\n' "$VOLARION_CPU_RENDERER" >"$XDG_CONFIG_HOME/Volarion/Volarion.conf"
fi

display=""
for n in $(seq 81 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display"; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
app_pid="" wm=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$out"
}
trap cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
sleep 0.5

ticks() {  # PID: user + system clock ticks so far
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}
threads() {  # PID: "TID NAME TICKS" a line, for each thread
    local t
    for t in /proc/"$1"/task/*; do
        printf '%s %s %s\n' "${t##*/}" "$(tr ' ' _ <"$t/comm")" "$(awk '{ print $14 + $15 }' "$t/stat")"
    done 2>/dev/null | sort
}
hz="$(getconf CLK_TCK)"

measure() {  # LABEL [APP OPTIONS...]
    local label="$1"
    shift
    # shellcheck disable=SC2086
    "$app" demo "$@" ${VOLARION_CPU_ARGS:-} >"$out/app.log" 2>&1 &
    app_pid=$!
    xdotool search --sync --name '^Volarion - ' >/dev/null
    sleep 3  # past the start-up
    local window size a0 x0 t0 a1 x1 t1
    window="$(xdotool search --name '^Volarion - ' | head -1)"
    size="$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { print $2 }')"
    threads "$app_pid" >"$out/threads0"
    a0="$(ticks "$app_pid")" x0="$(ticks "$xvfb")" t0="$(date +%s.%N)"
    sleep "$seconds"
    a1="$(ticks "$app_pid")" x1="$(ticks "$xvfb")" t1="$(date +%s.%N)"
    threads "$app_pid" >"$out/threads1"
    awk -v l="$label" -v s="$size" -v a=$((a1 - a0)) -v x=$((x1 - x0)) -v hz="$hz" -v t="$t0" -v u="$t1" \
        'BEGIN { w = u - t; printf "%-12s window %-10s app %5.2f %% of a core, X server %5.2f %% (%.1f s)\n",
                 l, s, 100 * a / hz / w, 100 * x / hz / w, w }'
    # The picture's path the app took, as its log says.
    grep -h "picture:" "$XDG_DATA_HOME/Volarion/Volarion/ws.log" 2>/dev/null | tail -1 | sed 's/^[^ ]* /    /' || true
    # The threads that took a tenth of a percent or more.
    join "$out/threads0" "$out/threads1" | awk -v hz="$hz" -v w="$seconds" \
        '{ p = 100 * ($5 - $3) / hz / w; if (p >= 0.1) printf "    thread %-16s %5.2f %%\n", $2, p }'
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}

measure "window 3x"
measure "full screen" --fullscreen

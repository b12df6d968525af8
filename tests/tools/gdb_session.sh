#!/bin/bash
# Debian's gdb against volarion-run --gdb on tests/roms/debug_target.asm: a
# broken client and a malformed packet close only their own connection; a
# raw client's Ctrl+C stops a running game; then gdb breaks with
# "Breakpoint 1", shows the instruction, steps, reads memory, catches a
# watchpoint with its old and new value, asks a monitor command and kills
# the run, which writes its dump and exits 0.
set -u
run=$1 cart=$2 gdb=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*"; echo "--- runner"; cat "$work/runner.log"; exit 1; }

# A free port: the runner says it is listening, or another one is tried.
for try in $(seq 1 20); do
    port=$((20000 + (RANDOM % 40000)))
    "$run" "$cart" --gdb "127.0.0.1:$port" --dump "$work/dump.json" >"$work/runner.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 50); do
        grep -q "waiting for gdb" "$work/runner.log" && break 2
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    wait $pid 2>/dev/null
done
grep -q "waiting for gdb on 127.0.0.1:$port" "$work/runner.log" || fail "the runner did not listen"

# A client that sends what is not the protocol, and one with a bad checksum.
exec 3<>"/dev/tcp/127.0.0.1/$port" && printf 'GET / HTTP/1.0\r\n\r\n' >&3 && sleep 0.3 && exec 3>&-
exec 3<>"/dev/tcp/127.0.0.1/$port" && printf '$g#00' >&3 && sleep 0.3 && exec 3>&-
kill -0 $pid 2>/dev/null || fail "a malformed packet ended the runner"

# A raw client: continue, then Ctrl+C stops the game with SIGINT, then detach.
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf '$c#63' >&3
sleep 0.5
printf '\003' >&3
reply=$(timeout 5 head -c 18 <&3)
case "$reply" in *'$T02thread:01;'*) ;; *) fail "Ctrl+C gave '$reply'";; esac
printf '$D#44' >&3
sleep 0.2
exec 3>&-

out=$(timeout 60 "$gdb" -batch -nx \
    -ex 'set architecture i8086' \
    -ex "target remote 127.0.0.1:$port" \
    -ex 'break *0xF0080' \
    -ex 'continue' \
    -ex 'info registers eip cs' \
    -ex 'x/i $pc' \
    -ex 'stepi' \
    -ex 'x/2xh 0x200' \
    -ex 'delete 1' \
    -ex 'watch *(short*)0x204' \
    -ex 'continue' \
    -ex 'monitor bank' \
    -ex 'kill' 2>&1)
echo "$out"
expect() { grep -qF -- "$1" <<<"$out" || fail "gdb did not show: $1"; }
expect 'Breakpoint 1, 0x000f0080 in ?? ()'
expect '=> 0xf0080:	incw   0x202'
expect 'cs             0xf000'
expect '0x000f0084 in ?? ()'
expect 'Hardware watchpoint 2: *(short*)0x204'
# The raw client's run counted some VBlanks already: one more each time.
old=$(sed -n 's/^Old value = \([0-9]*\)$/\1/p' <<<"$out")
new=$(sed -n 's/^New value = \([0-9]*\)$/\1/p' <<<"$out")
[ -n "$old" ] && [ "$new" = $((old + 1)) ] || fail "the watchpoint gave old '$old', new '$new'"
expect 'F0000-FFFFF  rom:7'
expect '[Inferior 1 (Remote target) killed]'
grep -qE '^0x200:	0x[0-9a-f]{4}	0x[0-9a-f]{4}$' <<<"$out" || fail "x/2xh 0x200 did not show the counters"

wait $pid
status=$?
[ $status -eq 0 ] || fail "the runner exited with $status after kill"
grep -q '"ip": 197' "$work/dump.json" || fail "the dump does not hold the stop's registers (IP 0x00C5)"
echo "PASS"

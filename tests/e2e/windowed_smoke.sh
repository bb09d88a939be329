#!/usr/bin/env bash
# The windowed run under a virtual X server: start it on the test ROM set,
# press its hot keys (t, p, F5, F7, s, f, F11, F3) and Escape, and check
# that it quits with code 0, wrote state1.sav in its preference directory
# and showed a picture that is not all black. Exit code 77: skipped (no Xvfb, xdotool, ImageMagick or ROM set).
set -u
program=$(realpath -m "$1")
rom=$(realpath -m "$2")

skip() { echo "skipped: $*"; exit 77; }
fail() {
  echo "FAILED: $*"
  for f in "$work"/run/out "$work"/run/err "$work"/xvfb.log; do
    [ -s "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }
  done
  exit 1
}

for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[ -f "$rom" ] || skip "test ROM set not built: $rom"

work=$(mktemp -d /tmp/skv_smoke_XXXXXX)
xvfb_pid=""
program_pid=""
# A process that ignores the polite signal for five seconds is killed outright,
# so that a failure is reported instead of hanging until the test's timeout.
stop() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null
}
cleanup() {
  [ -n "$program_pid" ] && stop "$program_pid"
  [ -n "$xvfb_pid" ] && stop "$xvfb_pid"
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run" "$work/home" "$work/data"

# Let the server pick a free display and tell us its number.
Xvfb -displayfd 3 -screen 0 1024x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

# The preference path (and so state1.sav) lands inside the scratch folder.
export HOME="$work/home" XDG_DATA_HOME="$work/data" SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER SteamDeck SteamAppId
# In a sanitizer build: the platform's own libraries (D-Bus) keep memory past exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
state="$XDG_DATA_HOME/recomp/skarnvale/state1.sav"

cd "$work/run"
"$program" --window 2 "$rom" >out 2>err &
program_pid=$!

# Up to two and a half minutes: on a machine loaded by other tests the
# window has once taken over a minute to appear.
window=""
for _ in $(seq 750); do
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before showing a window"
  window=$(xdotool search --onlyvisible --name '^Skarnvale$' 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || fail "no Skarnvale window appeared"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 2

key() {
  xdotool key --clearmodifiers "$1"
  sleep 0.5
}
# Waits up to a minute for a condition: a loaded machine, or a sanitizer
# build sharing two cores with other tests, may be slow.
eventually() {
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
# Mean brightness of the window between 0 and 1; a black picture is 0.
brightness() { import -window "$window" "$1" && convert "$1" -colorspace Gray -format '%[fx:mean]' info:; }
is_black() { awk -v m="$1" 'BEGIN { exit !(m < 0.001) }'; }

lit() { rotated=$(brightness "$work/rotated.png") && ! is_black "$rotated"; }
eventually lit || fail "the rotated picture is all black"
key t
unrotated=$(brightness "$work/unrotated.png") || fail "no screenshot"
is_black "$unrotated" && fail "the unrotated picture is all black"
cmp -s "$work/rotated.png" "$work/unrotated.png" && fail "t did not change the picture"

# Loading before anything was saved is refused with one line and the run goes on.
key F7
eventually grep -q '^could not load a state from .*state1.sav$' err || fail "F7 without a state file said nothing"
key p
key F5
eventually test -s "$state" || fail "F5 wrote no $state"
key F7
key p
# The remaining hot keys: smoothing, fullscreen there and back, reset.
for k in s f F11 s F3; do key "$k"; done
kill -0 "$program_pid" 2>/dev/null || fail "the run ended before Escape"
key Escape

for _ in $(seq 600); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "Escape did not end the run"
wait "$program_pid"
code=$?
program_pid=""
[ "$code" -eq 0 ] || fail "exit code $code"
grep -q '^Skarnvale: .* mode, ROM ' out || fail "no mode line"
[ "$(grep -c . err)" -eq 1 ] || fail "unexpected messages on standard error"
echo "windowed smoke test passed (brightness rotated $rotated, unrotated $unrotated)"

#!/usr/bin/env bash
# The windowed run under a virtual X server: start it on the test ROM set,
# press its hot keys (t, p, F5, F7, s, f, F11, F3) and Escape, and check
# that it quits with code 0, wrote state1.sav in its preference directory
# and showed a picture that is not all black. Along the way: a window scale
# too large for the desktop is cut to fit, headless-only options are said to
# be ignored, F7 on a FIFO answers at once, F5 through a link fills the link's
# target, a read-only state file is left alone, and without a preference
# folder (none can be made, or a file or a dangling link holds its name) the
# state goes to the working folder. Last, on a ROM set that does
# not load: SIGTERM or SIGINT ends the program at once while its error box is
# up, and the box goes with it; Return dismisses it with exit code 1. Exit
# code 77: skipped (no Xvfb, xdotool, ImageMagick or ROM set).
set -u
program=$(realpath -m "$1")
rom=$(realpath -m "$2")

skip() { echo "skipped: $*"; exit 77; }
fail() {
  echo "FAILED: $*"
  for f in "$work"/run/out "$work"/run/err "$work"/run2-*/out "$work"/run2-*/err "$work"/box/err "$work"/xvfb.log; do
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

# Let the server pick a free display and tell us its number. Without
# -noreset the server starts afresh each time its last client leaves, and a
# program that connects in that moment is dropped: on a loaded machine the
# error box's start, right after the previous run quits, then found no display.
Xvfb -displayfd 3 -noreset -screen 0 1024x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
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

# Starts the program in $1 with the rest as its arguments and waits for its
# window. Up to two and a half minutes: on a machine loaded by other tests the
# window has once taken over a minute to appear.
# The platform layer may replace its first window by another when the
# renderer starts (one made for the renderer's visual): the window taken is
# one that still answers, looked for again once the start has settled.
live_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Skarnvale$' 2>/dev/null); do
    xdotool getwindowgeometry "$w" >/dev/null 2>&1 && { echo "$w"; return; }
  done
}
start_program() {
  cd "$1" || fail "no folder $1"
  shift
  "$program" "$@" "$rom" >out 2>err &
  program_pid=$!
  window=""
  for _ in $(seq 750); do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before showing a window"
    window=$(live_window)
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || fail "no Skarnvale window appeared"
  sleep 1
  window=$(live_window)
  [ -n "$window" ] || fail "the Skarnvale window went away"
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  sleep 2
}

# After $3, the program must end within $2 tenths of a second, with exit
# code $1.
await_end() {
  for _ in $(seq "$2"); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$program_pid" 2>/dev/null && fail "$3 did not end the program within $(($2 / 10)) seconds"
  wait "$program_pid"
  code=$?
  program_pid=""
  [ "$code" -eq "$1" ] || fail "exit code $code after $3, not $1"
}

# Escape must end the run with exit code 0.
quit_program() {
  kill -0 "$program_pid" 2>/dev/null || fail "the run ended before Escape"
  key Escape
  await_end 0 600 Escape
}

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
has_line() { grep -qxF -- "$1" err; }

# Scale 64 would ask for a 14336 x 16384 window: on this 1024 x 900 desktop
# it becomes 3 (672 x 768).
printf '40 bf ff\n44 ff ff\n' >"$work/run/inputs.txt"
start_program "$work/run" --window 64 --hash h.txt --script inputs.txt
has_line "window scale 64 does not fit the desktop (1024x900 usable); using 3" || fail "scale 64 was not cut to fit"
geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry:/ { print $2 }')
[ "$geometry" = "672x768" ] || fail "window is $geometry, not 672x768"
has_line "--hash and --script only apply to a headless run (--headless N); the windowed run ignores them" ||
  fail "--hash and --script were not said to be ignored"

lit() { rotated=$(brightness "$work/rotated.png") && ! is_black "$rotated"; }
eventually lit || fail "the rotated picture is all black"
key t
unrotated=$(brightness "$work/unrotated.png") || fail "no screenshot"
is_black "$unrotated" && fail "the unrotated picture is all black"
cmp -s "$work/rotated.png" "$work/unrotated.png" && fail "t did not change the picture"

# A FIFO where the state file belongs: F7 answers at once instead of waiting
# for a writer. Then, with no state file at all, the load is refused with one
# line and the run goes on.
mkfifo "$state" || fail "no FIFO at $state"
key F7
eventually has_line "could not load a state from $state: not a regular file" || fail "F7 on a FIFO said nothing"
rm -f "$state"
key F7
eventually has_line "could not load a state from $state: No such file or directory" ||
  fail "F7 without a state file said nothing"

# The state file is a link into another folder (say a synced one): F5 fills
# the link's target and the link stays.
mkdir -p "$work/synced"
ln -s "$work/synced/state.sav" "$state"
key p
key F5
eventually test -s "$work/synced/state.sav" || fail "F5 wrote nothing through the link"
[ -L "$state" ] || fail "F5 replaced the link"
key F7
key p

# A state file marked read-only is not replaced behind the user's back.
chmod 444 "$work/synced/state.sav"
cp "$work/synced/state.sav" "$work/kept.sav"
key F5
eventually has_line "could not save the state to $state: Permission denied" || fail "F5 on a read-only file said nothing"
cmp -s "$work/synced/state.sav" "$work/kept.sav" || fail "F5 replaced a read-only state file"

# The remaining hot keys: smoothing, fullscreen there and back, reset.
for k in s f F11 s F3; do key "$k"; done
quit_program
grep -q '^Skarnvale: .* mode, ROM ' out || fail "no mode line"
[ "$(grep -c . err)" -eq 5 ] || fail "unexpected messages on standard error"
[ -e "$work/run/h.txt" ] && fail "the windowed run wrote a hash file"

# Without a preference folder the state file goes to the working folder, and
# the program says where once: when the folder cannot be made, and when its
# name is taken by a file or by a link to nowhere, which stay as they were.
mkdir -p "$work/blocked-file/recomp" "$work/blocked-link/recomp"
echo hi >"$work/blocked-file/recomp/skarnvale"
ln -s "$work/nowhere" "$work/blocked-link/recomp/skarnvale"
for data in /dev/null "$work/blocked-file" "$work/blocked-link"; do
  run2="$work/run2-$(basename "$data")"
  mkdir -p "$run2"
  XDG_DATA_HOME=$data start_program "$run2"
  grep -q "^no preference folder (.*): F5 saves to $run2/state1.sav\$" err ||
    fail "no line saying where the state goes (XDG_DATA_HOME=$data)"
  key F5
  eventually test -s "$run2/state1.sav" || fail "F5 wrote no state1.sav in the working folder (XDG_DATA_HOME=$data)"
  quit_program
  [ "$(grep -c . err)" -eq 1 ] || fail "unexpected messages on standard error (XDG_DATA_HOME=$data)"
done
[ "$(cat "$work/blocked-file/recomp/skarnvale")" = hi ] || fail "the file in the preference folder's place changed"
[ "$(readlink "$work/blocked-link/recomp/skarnvale")" = "$work/nowhere" ] && [ ! -e "$work/nowhere" ] ||
  fail "the link in the preference folder's place changed"

# The error box's window. Its title is set in UTF-8 only, which
# xdotool's --name does not match, though getwindowname reads it.
box_window() {
  for w in $(xdotool search --onlyvisible --class '' 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = Skarnvale ] && { echo "$w"; return 0; }
  done
  return 1
}
no_box() { ! box_window >/dev/null; }
# The processes under the given one, at any depth.
descendants() {
  for p in $(pgrep -P "$1"); do
    echo "$p"
    descendants "$p"
  done
}
# None of the given processes is still running (a zombie has ended).
all_ended() {
  for p in "$@"; do
    case "$(ps -o stat= -p "$p")" in "" | Z*) ;; *) return 1 ;; esac
  done
}

# Starts the program on a ROM set that is not there and waits for its error
# box; box_pids are then the processes under it. A shell starts a background
# command with SIGINT ignored, which the program would keep: that is undone.
start_box() {
  cd "$work/box" || fail "no folder $work/box"
  env --default-signal=INT "$program" "$work/none.zip" >out 2>err &
  program_pid=$!
  for _ in $(seq 750); do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before showing its error box"
    box_window >/dev/null && break
    sleep 0.2
  done
  box_window >/dev/null || fail "no error box appeared"
  mapfile -t box_pids < <(descendants "$program_pid")
  grep -qxF "Could not load the Skarnvale ROM set from:" err || fail "no ROM-set message on standard error"
}
# After $2, the program must end within a few seconds with exit code $1, and
# take its box and the processes under it along.
expect_end() {
  await_end "$1" 50 "$2"
  eventually no_box || fail "the error box outlived the program after $2"
  eventually all_ended "${box_pids[@]}" || fail "a process under the box outlived the program after $2"
}
mkdir -p "$work/box"
for sig in TERM INT; do
  start_box
  kill -s "$sig" "$program_pid"
  expect_end $((128 + $(kill -l "$sig"))) "SIG$sig"
done
start_box
window=$(box_window)
timeout 10 xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
key Return
expect_end 1 "Return in the error box"

echo "windowed smoke test passed (brightness rotated $rotated, unrotated $unrotated)"

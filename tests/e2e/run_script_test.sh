#!/usr/bin/env bash
# run.sh started from the user's own folder: relative ROM-set paths, the
# program's search of the working folder and the fallback to the test ROM set
# must all mean that folder, not the repository. The real run.sh runs in a
# scratch copy of the repository (its path holds a space) whose deps.sh only
# prints a line, whose cmake is a stub and whose build/frontend/skarnvale notes
# the descriptors it was started with and hands over to the built program.
# Also checked: that standard output carries the program's lines alone, which
# arguments the program takes for a ROM path, where the preference folder and
# Downloads are, that a build folder made before keeps its generator and that
# a failed build stops run.sh. Exit code 77: skipped (program or test ROM set
# missing, or a ROM set beside the program that its own search would take
# first).
set -u
program=$(realpath -m "$1")
rom=$(realpath -m "$2")
run_sh=$(realpath -m "$(dirname "$0")/../../run.sh")
fallback_message="The game's ROM set was not found; playing the test ROM set built from source."

skip() { echo "skipped: $*"; exit 77; }
failures=0
fail() {
  echo "FAILED: $*"
  for f in "$work/out" "$work/err"; do
    [ -s "$f" ] && { echo "--- ${f##*/}"; tail -n 20 "$f"; }
  done
  failures=$((failures + 1))
}

[ -x "$program" ] || skip "program not built: $program"
[ -f "$rom" ] || skip "test ROM set not built: $rom"
[ -f "$run_sh" ] || skip "no run.sh at $run_sh"
# The program looks beside its real binary first; a set there would win over
# every case below.
for name in skarnvle.zip roms/skarnvle.zip skarnvle; do
  [ -e "$(dirname "$program")/$name" ] && skip "a ROM set sits beside the program: $name"
done

work=$(mktemp -d /tmp/skv_runsh_XXXXXX)
trap 'rm -rf "$work"' EXIT
work=$(cd "$work" && pwd -P)
repo="$work/the repo"
mkdir -p "$repo/build/frontend" "$repo/build/testrom" "$work/bin" "$work/home" "$work/data" \
         "$work/game" "$work/default" "$work/empty" "$work/dash" "$work/prefs"
cp "$run_sh" "$repo/run.sh"
# Both stubs print on standard output, as the real install and build do.
printf '#!/usr/bin/env bash\necho "deps.sh stub: every package is installed"\n' >"$repo/deps.sh"
# The descriptors a process was started with, one a line, into the file $1.
printf '#!/usr/bin/env bash\nls /proc/$$/fd >"$1"\n' >"$work/bin/open-fds"
printf '#!/usr/bin/env bash\n"$OPEN_FDS" "$FD_LOG"\nexec %q "$@"\n' "$program" \
  >"$repo/build/frontend/skarnvale"
chmod +x "$work/bin/open-fds" "$repo/build/frontend/skarnvale"
cp "$rom" "$repo/build/testrom/skarnvle.zip"
cp "$rom" "$work/game/game.zip"
cp "$rom" "$work/default/skarnvle.zip"
cp "$rom" "$work/dash/-x.zip"

# The stub cmake writes down, resolved from where it was called, each folder
# it was asked to configure or build, so that a build of the caller's folder
# shows, and the generator it was given, in either spelling. With
# CMAKE_STUB_FAIL set, the build fails, its error on standard output as
# ninja prints a compiler's.
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake stub: cmake $*"
building=${1-}
while [ $# -gt 0 ]; do
  case "$1" in
    -S|-B|--build)
      [ $# -ge 2 ] || break
      echo "$1 $(cd -- "$2" 2>/dev/null && pwd -P)" >>"$CMAKE_STUB_LOG"
      shift ;;
    -G)
      [ $# -ge 2 ] || break
      echo "-G $2" >>"$CMAKE_STUB_LOG"
      shift ;;
    -G*) echo "-G ${1#-G}" >>"$CMAKE_STUB_LOG" ;;
  esac
  shift
done
if [ "$building" = --build ] && [ -n "${CMAKE_STUB_FAIL:-}" ]; then
  echo "cmake stub: FAILED: the build stopped"
  exit 2
fi
exit 0
EOF
chmod +x "$work/bin/cmake"
export PATH="$work/bin:$PATH" CMAKE_STUB_LOG="$work/cmake.log" \
       OPEN_FDS="$work/bin/open-fds" FD_LOG="$work/fds.program"
export HOME="$work/home" XDG_DATA_HOME="$work/data"
unset APPIMAGE SKV_WAV SKV_DBG USERPROFILE
search_env() {
  echo "HOME '${HOME-(unset)}', USERPROFILE '${USERPROFILE-(unset)}', XDG_DATA_HOME '${XDG_DATA_HOME-(unset)}'"
}
usual_search_env=$(search_env)

# One case: the folder to start in, how run.sh is named (abs: its absolute
# path, rel: relative to that folder), the exit code, the ROM set the mode line
# must name ("-" for no mode line), whether the fallback is announced (on
# standard error), and run.sh's arguments. The generator
# run.sh must pass to cmake is in want_generator (empty: none). Every case
# also wants standard output to hold the program's lines alone, the mode line
# first, and the program to be started with the caller's descriptors, no more.
want_generator=Ninja
check() {
  local folder=$1 call=$2 want_code=$3 want_rom=$4 want_fallback=$5
  shift 5
  local script="$repo/run.sh" label="in ${folder##*/}, run.sh $*" env
  env=$(search_env)
  [ "$env" = "$usual_search_env" ] || label="$label, $env"
  [ "$call" = rel ] && script="../the repo/run.sh"
  rm -f "$CMAKE_STUB_LOG" "$FD_LOG"
  (cd "$work/$folder" && "$OPEN_FDS" "$work/fds.caller" && bash "$script" "$@") \
    >"$work/out" 2>"$work/err"
  local code=$?
  [ "$code" -eq "$want_code" ] \
    || { fail "$label: exit code $code, expected $want_code"; return; }

  grep -qF -e 'deps.sh stub:' -e 'cmake stub:' -e "$fallback_message" "$work/out" \
    && { fail "$label: standard output holds lines of the install, the build or run.sh"; return; }
  grep -qF 'deps.sh stub:' "$work/err" && grep -qF 'cmake stub:' "$work/err" \
    || { fail "$label: what the install and the build printed is not on standard error"; return; }
  if [ -f "$FD_LOG" ] && ! cmp -s "$work/fds.caller" "$FD_LOG"; then
    fail "$label: the program was started with descriptors $(tr '\n' ' ' <"$FD_LOG")," \
         "the caller had $(tr '\n' ' ' <"$work/fds.caller")"
    return
  fi

  local rom_line
  rom_line=$(sed -n 's/^Skarnvale: [a-z]* mode, ROM //p' "$work/out")
  if [ "$want_rom" = - ]; then
    [ -z "$rom_line" ] || { fail "$label: a mode line where none was expected"; return; }
  else
    [ "$rom_line" = "$want_rom" ] || { fail "$label: mode line names '$rom_line', expected '$want_rom'"; return; }
    head -n 1 "$work/out" | grep -q '^Skarnvale: [a-z]* mode, ROM ' \
      || { fail "$label: standard output does not start with the mode line"; return; }
  fi

  local announced=0
  grep -qxF "$fallback_message" "$work/err" && announced=1
  [ "$announced" -eq "$want_fallback" ] || { fail "$label: fallback announced $announced, expected $want_fallback"; return; }

  local built
  built=$(printf '%s\n' "-S $repo" "-B $repo/build" "--build $repo/build")
  [ -n "$want_generator" ] && built+=$'\n'"-G $want_generator"
  [ "$(sort "$CMAKE_STUB_LOG")" = "$(sort <<<"$built")" ] \
    || { fail "$label: cmake was not asked to build the repository with generator" \
              "'${want_generator:-(none given)}': $(tr '\n' ';' <"$CMAKE_STUB_LOG")"; return; }
}

check game    abs 0 game.zip                           0 --headless 1 game.zip
check game    rel 0 game.zip                           0 --headless 1 game.zip
check default abs 0 skarnvle.zip                       0 --headless 1
check empty   abs 0 "$repo/build/testrom/skarnvle.zip" 1 --headless 1
check empty   rel 0 "$repo/build/testrom/skarnvle.zip" 1 --headless 1
check empty   abs 1 -                                  0 --headless 1 nothere.zip
grep -q 'nothere\.zip' "$work/err" || fail "the failed load did not name nothere.zip"

# Whether a path was given is read as the program reads its arguments: a word
# that starts with "-" but is no option is a path, an option's value is the
# next argument whatever it looks like, an option that wants a value but comes
# last is itself the path, and -h or --help only prints help. Names are
# compared exactly: --Hash is no option.
check dash    abs 0 -x.zip                             0 --headless 1 -x.zip
for value in -y.txt -h; do
  check empty abs 0 "$repo/build/testrom/skarnvle.zip" 1 --hash "$value" --headless 1
  [ -f "$work/empty/$value" ] || fail "--hash $value did not write $value in the caller's folder"
  rm -f "$work/empty/$value"
done
check empty   abs 1 -                                  0 --headless 1 --hash
grep -qF -- '--hash' "$work/err" || fail "the failed load did not name --hash"
check empty   abs 0 -                                  0 --help
grep -qF 'skarnvale [options]' "$work/out" || fail "--help printed no help"
check empty   abs 0 -                                  0 --headless 1 -h nothere.zip
check empty   abs 1 -                                  0 --headless 1 --Hash x.txt
grep -q 'x\.txt' "$work/err" || fail "the failed load did not name x.txt"

# The preference folder and Downloads. XDG_DATA_HOME, HOME and USERPROFILE
# count only as absolute paths, an empty or relative one as unset; the
# preference folder is under XDG_DATA_HOME, else HOME's .local/share, and
# Downloads under HOME, else USERPROFILE. The set is placed in one spot (a
# relative one meaning the starting folder, prefs), and then is taken there
# by the program's own search, or run.sh plays the fallback: run.sh's mirror
# of the search and the program must agree.
pref=recomp/skarnvale/skarnvle.zip
dl=Downloads/skarnvle.zip
set_or_unset() { if [ "$2" = unset ]; then unset "$1"; else export "$1=$2"; fi; }
check_search() {
  local home=$1 profile=$2 xdg=$3 place=$4 outcome=$5
  mkdir -p "$(dirname "$place")"
  cp "$rom" "$place"
  set_or_unset HOME "$home"
  set_or_unset USERPROFILE "$profile"
  set_or_unset XDG_DATA_HOME "$xdg"
  case "$outcome" in
    taken)    check prefs abs 0   "$place"                           0 --headless 1 ;;
    fallback) check prefs abs 0   "$repo/build/testrom/skarnvle.zip" 1 --headless 1 ;;
  esac
  export HOME=$work/home XDG_DATA_HOME=$work/data
  unset USERPROFILE
  rm -f "$place"
}
#            HOME         USERPROFILE XDG_DATA_HOME place                               outcome
check_search "$work/home" unset       "$work/data"  "$work/data/$pref"                  taken
check_search "$work/home" unset       ""            "$work/home/.local/share/$pref"     taken
check_search "$work/home" unset       share         "$work/home/.local/share/$pref"     taken
check_search "$work/home" unset       share         "$work/prefs/share/$pref"           fallback
check_search rh           unset       share         "$work/prefs/rh/.local/share/$pref" fallback
check_search rh           unset       "$work/data"  "$work/data/$pref"                  taken
check_search "$work/home" unset       "$work/data"  "$work/home/$dl"                    taken
check_search "$work/home" "$work/up"  "$work/data"  "$work/up/$dl"                      fallback
check_search unset        "$work/up"  "$work/data"  "$work/up/$dl"                      taken
check_search ""           "$work/up"  "$work/data"  "$work/up/$dl"                      taken
check_search rh           "$work/up"  "$work/data"  "$work/up/$dl"                      taken
check_search rh           unset       "$work/data"  "$work/prefs/rh/$dl"                fallback
check_search unset        up          "$work/data"  "$work/prefs/up/$dl"                fallback

# A build folder configured before, by hand with cmake's default generator,
# keeps that generator; the cases above had a new folder, given Ninja.
printf 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles\n' >"$repo/build/CMakeCache.txt"
want_generator=
check game    abs 0 game.zip                           0 --headless 1 game.zip
want_generator=Ninja
rm "$repo/build/CMakeCache.txt"

# A failed build stops run.sh with the build's status, its error on standard
# error, before the program starts.
CMAKE_STUB_FAIL=1 check game abs 2 - 0 --headless 1 game.zip
grep -qF 'cmake stub: FAILED: the build stopped' "$work/err" || fail "the build's error is not on standard error"
[ -s "$work/out" ] && fail "a failed build printed on standard output"
[ -e "$FD_LOG" ] && fail "the program was started after a failed build"

[ "$failures" -eq 0 ] || exit 1
echo "run.sh test passed"

#!/usr/bin/env bash
# The command line as a user meets it: errors that end a run reach standard error even with
# --quiet, bad option values say what is wrong, and without a display the app says so and runs
# headless (the prompt on a terminal, the guided tour otherwise) instead of drawing unseen.
#   command_line.sh SENSORKIT
set -uo pipefail
exe=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/sensorkit-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# run NAME WANT_CODE STDERR_PATTERN ARGS... : runs with stdin from /dev/null, no display and the
# default data folder in the scratch folder.
run() {
  local name=$1 want=$2 pattern=$3
  shift 3
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$work/xdg" \
    timeout 60 "$exe" "$@" </dev/null >"$work/out" 2>"$work/err"
  local code=$?
  if [ "$code" != "$want" ]; then
    echo "FAIL $name: exit $code, wanted $want"; sed 's/^/  stderr: /' "$work/err" | head -5
    failures=$((failures + 1))
  elif [ -n "$pattern" ] && ! grep -qE -- "$pattern" "$work/err"; then
    echo "FAIL $name: standard error lacks /$pattern/"; sed 's/^/  stderr: /' "$work/err" | head -5
    failures=$((failures + 1))
  elif [ -z "$pattern" ] && [ -s "$work/err" ]; then
    echo "FAIL $name: standard error should be empty"; sed 's/^/  stderr: /' "$work/err" | head -5
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

printf 'frames 2\nexpect scene Splashscreen\n' >"$work/ok.tour"

run "quiet run echoes nothing" 0 "" --headless --quiet --script "$work/ok.tour"
run "unknown scene, quiet" 2 "Scene 'Nope' is not in the scene catalogue; it has .*Hauptmeneue.*Sensorik" \
  --headless --quiet --scene Nope
run "unknown scene" 2 "Scene 'Nope' is not in the scene catalogue; it has .*Hauptmeneue" --headless --scene Nope
if [ "$(grep -c "Nope" "$work/err")" != 1 ]; then
  echo "FAIL unknown scene: reported $(grep -c "Nope" "$work/err") times, wanted once"; failures=$((failures + 1))
fi
run "missing assets folder, quiet" 2 "^sensorkit: the assets folder $work/nowhere does not exist" --headless --quiet --assets "$work/nowhere"
mkdir -p "$work/empty"
run "assets folder without pages" 2 "^sensorkit: the assets folder $work/empty has no scenes/catalogue.json" --headless --quiet --assets "$work/empty"
run "scene name in the wrong case" 2 "Scene 'modul53605' is not in the scene catalogue \(did you mean 'Modul53605'\?\)" \
  --headless --quiet --scene modul53605
run "screenshot into a missing folder" 2 "^sensorkit: --screenshot $work/no/shot.png: the folder $work/no does not exist" \
  --quiet --script "$work/ok.tour" --screenshot "$work/no/shot.png"
if [ -s "$work/out" ]; then echo "FAIL screenshot into a missing folder: the session ran"; failures=$((failures + 1)); fi
env -u DISPLAY "$exe" --help >"$work/help" 2>&1
if grep -q -- "--script.*(headless)" "$work/help" && ! grep -q -- "--script.*--screenshot" "$work/help"; then
  echo "FAIL --help: --script is called headless only"; failures=$((failures + 1))
else
  echo "ok   --help on --script"
fi
run "--dt not a number" 105 "--dt: 'abc' is not a number" --headless --quiet --dt abc
run "--dt half a number" 105 "--dt: '0.02s' is not a number" --headless --quiet --dt 0.02s
run "--dt out of range" 105 "--dt: 5 is outside 0.0001 to 1" --headless --quiet --dt 5
run "script that never ends" 2 "cannot read script: '/dev/zero' is longer than 16 MiB" --headless --quiet --script /dev/zero
run "script from a pipe" 0 "" --headless --quiet --script <(printf 'frames 2\nexpect scene Splashscreen\n')
run "--axis-sensitivity not a number" 105 "--axis-sensitivity: 'fast' is not a number" --headless --quiet --axis-sensitivity fast
run "--seed not a number" 105 "--seed: 'x' is not a whole number" --headless --quiet --seed x

# A line the 53610 page logs every frame reaches the terminal once, with its count.
printf 'frames 600\n' >"$work/frames.tour"
run "a repeated line is echoed once" 0 "… repeated [0-9]+ times" --headless --scene Modul53610 --script "$work/frames.tour"
if [ "$(grep -c '^X:0$' "$work/err")" != 1 ]; then
  echo "FAIL repeated line: echoed $(grep -c '^X:0$' "$work/err") times, wanted once"; failures=$((failures + 1))
fi

# The same for an error logged every frame: three cameras overfill testwebc's table of two.
run "a repeated error is echoed once" 0 "… repeated [0-9]+ times" --headless --scene Kamera \
  --camera A=pattern --camera B=pattern --camera C=pattern --script "$work/frames.tour"
if [ "$(grep -c 'testwebc' "$work/err")" != 1 ]; then
  echo "FAIL repeated error: echoed $(grep -c 'testwebc' "$work/err") times, wanted once"; failures=$((failures + 1))
fi

# No display, no terminal: the guided tour, to its end, in a data folder of its own.
rm -rf "$work/xdg"
run "no display plays the tour" 0 "no display \(neither DISPLAY nor WAYLAND_DISPLAY is set\); running headless"
if ! grep -q "^== page Sensorik" "$work/out" || ! grep -q "passed, 0 failed" "$work/out"; then
  echo "FAIL no display: the guided tour did not reach the sensor page"; tail -3 "$work/out"; failures=$((failures + 1))
fi
if [ -e "$work/xdg/sensorkit/settings.sqlite3" ]; then
  echo "FAIL no display: the tour wrote the user's settings store"; failures=$((failures + 1))
fi

# No display on a terminal: the prompt.
printf 'frames 1\nquit\n' | env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
  XDG_DATA_HOME="$work/xdg" timeout 60 script -qec "'$exe' --quiet" /dev/null >"$work/tty" 2>&1
if grep -q "no display" "$work/tty" && grep -q "one command a line" "$work/tty"; then
  echo "ok   no display on a terminal gives the prompt"
else
  echo "FAIL no display on a terminal: no prompt"; head -5 "$work/tty"; failures=$((failures + 1))
fi

# A typo at the prompt gets a hint and help a line of explanation per command; quit still ends well.
printf 'clik /Canvas\nhelp\nquit\n' | env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
  XDG_DATA_HOME="$work/xdg" timeout 60 script -qec "'$exe' --headless --quiet" /dev/null >"$work/tty" 2>&1
code=$?
if [ "$code" = 0 ] && grep -q "did you mean 'click'" "$work/tty" && grep -qE "frames N +advance" "$work/tty"; then
  echo "ok   a typo at the prompt is no failed check"
else
  echo "FAIL typo at the prompt: exit $code"; tail -3 "$work/tty"; failures=$((failures + 1))
fi

echo "$failures failed"
[ "$failures" = 0 ]

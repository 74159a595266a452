#!/bin/sh
# Loads both plugins in jalv on a private JACK server with the dummy backend
# (so the plugin runs on JACK's process thread, activated from jalv's main
# thread), applies the preset "Gentle Chorus" from jalv's console and checks
# the controls it reports.
#   jalv_smoke.sh LV2_PATH [LD_PRELOAD for jalv] [openbox]
# With "openbox": on a private Xvfb managed by openbox, jalv -s shows each
# plugin's editor in a window of its own, which must appear (viewable, named
# after the plugin), while the plugin reports the control it was started
# with; jalv then ends cleanly.
set -u
. "$(dirname "$0")/support/private_xvfb.sh"
lv2_path=$1
preload=${2:-}
desktop=${3:-}
server=pelorin_test_$$
export JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1 LV2_PATH=$lv2_path
work=$(mktemp -d)
jack_pid=
xvfb_pid=
wm_pid=
cleanup() {
  for pid in $wm_pid $xvfb_pid $jack_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

jackd -n "$server" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
jack_pid=$!
if ! jack_wait -w -t 20 >/dev/null 2>&1; then
  echo "FAIL: the JACK server did not start"
  exit 1
fi

# Whether a viewable window of class Pelorin is named $1.
editor_shows() {
  for id in $(xdotool search --onlyvisible --class '^Pelorin$' 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && return 0
  done
  return 1
}

# Waits up to 20 s for a command to succeed.
within_20_s() {
  i=0
  while [ $i -lt 200 ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

if [ "$desktop" = openbox ]; then
  for program in Xvfb openbox xdotool; do
    if ! command -v $program >/dev/null 2>&1; then
      echo "FAIL: $program is not installed (scripts/setup installs it)"
      exit 1
    fi
  done
  # A display of our own.
  if ! start_private_xvfb "$work" 1280x1024x24; then
    echo "FAIL: Xvfb did not start"
    exit 1
  fi
  export DISPLAY="$xvfb_display"
  mkdir -p "$work/home" "$work/config"
  if ! start_private_openbox "$work"; then
    echo "FAIL: openbox did not take the screen"
    exit 1
  fi
  status=0
  for plugin in mono stereo; do
    case $plugin in mono) name=Pelorin ;; stereo) name="Pelorin Stereo" ;; esac
    log="$work/jalv_$plugin.log"
    env LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0 HOME="$work/home" \
      XDG_CONFIG_HOME="$work/config" \
      jalv -s -p -x -n "pelorin_$plugin" -c forward_vibrato_delay=15 "urn:pelorin:$plugin" \
      </dev/null >"$log" 2>&1 &
    jalv_pid=$!
    if ! within_20_s editor_shows "$name"; then
      echo "FAIL: $plugin: no editor window named '$name' shows"
      status=1
    fi
    # The plugin runs with the control it was given, and tells the UI.
    if ! within_20_s grep -q "forward_vibrato_delay_in_use = 15.000000" "$log"; then
      echo "FAIL: $plugin: jalv reported no delay in use of 15 ms"
      status=1
    fi
    # The console jalv ends at the second SIGTERM once its UI is open.
    kill -TERM $jalv_pid
    sleep 1
    kill -TERM $jalv_pid 2>/dev/null
    i=0
    while kill -0 $jalv_pid 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    if kill -0 $jalv_pid 2>/dev/null; then
      kill -KILL $jalv_pid
      echo "FAIL: $plugin: jalv did not end"
      status=1
    fi
    wait $jalv_pid
    code=$?
    before=$status
    if [ $code -ne 0 ]; then
      echo "FAIL: $plugin: jalv exited with $code"
      status=1
    fi
    if grep -qiE "failed|error|no editor" "$log"; then
      echo "FAIL: $plugin: jalv reported an error"
      status=1
    fi
    # What jalv said (without the stream of values in use), on a failure.
    [ $status -ne $before ] && grep -v '_in_use = ' "$log"
  done
  exit $status
fi

status=0
for plugin in mono stereo; do
  # jalv knows presets only after listing them.
  out=$(printf 'presets\npreset urn:pelorin:%s:preset:gentle_chorus\ncontrols\n' "$plugin" |
        env LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0 \
        timeout 60 jalv -n "pelorin_$plugin" "urn:pelorin:$plugin" 2>&1)
  echo "$out"
  # Gentle Chorus: dry 0 dB, wet -3 dB, forward delay 15 ms, depth 5 ms.
  for expected in "Plugin: *urn:pelorin:$plugin" "wet_mix_level = -3.000000" \
                  "forward_vibrato_delay = 15.000000" "forward_vibrato_depth = 5.000000"; do
    if ! echo "$out" | grep -q "$expected"; then
      echo "FAIL: $plugin: no line matching '$expected'"
      status=1
    fi
  done
  if echo "$out" | grep -qiE "failed|error"; then
    echo "FAIL: $plugin: jalv reported an error"
    status=1
  fi
done
exit $status

#!/bin/sh
# Loads both plugins in jalv on a private JACK server with the dummy backend
# (so the plugin runs on JACK's process thread, activated from jalv's main
# thread), applies the preset "Gentle Chorus" from jalv's console and checks
# the controls it reports.
#   jalv_smoke.sh LV2_PATH [LD_PRELOAD for jalv]
set -u
lv2_path=$1
preload=${2:-}
server=pelorin_test_$$
export JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1 LV2_PATH=$lv2_path

jackd -n "$server" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
jack_pid=$!
trap 'kill $jack_pid 2>/dev/null; wait $jack_pid 2>/dev/null' EXIT
if ! jack_wait -w -t 20 >/dev/null 2>&1; then
  echo "FAIL: the JACK server did not start"
  exit 1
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

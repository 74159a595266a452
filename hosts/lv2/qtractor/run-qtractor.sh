#!/bin/sh
# Runs Qtractor with the build tree's pelorin.lv2 on a machine without the
# ALSA sequencer (no /dev/snd/seq, as in containers), for trying the editor
# by hand. Qtractor does not start its engine without a sequencer; this
# compiles alsa_seq_standin.c (beside this script; needs a C compiler and
# libasound2-dev) and preloads it, so Qtractor gets a sequencer client of
# its own, connected to nothing (audio works, MIDI goes nowhere).
#   run-qtractor.sh [BUILD_DIR] [qtractor arguments...]
# BUILD_DIR defaults to build/release. With no JACK server running (or with
# PELORIN_PRIVATE_JACK=1), a private one with the dummy backend is started
# for Qtractor and stopped afterwards. Not part of the tests.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
[ $# -gt 0 ] && shift
bundle_dir=$(cd "$build/lv2" 2>/dev/null && pwd) || {
  echo "run-qtractor.sh: no $build/lv2: build the project first" >&2
  exit 1
}
command -v qtractor >/dev/null || { echo "run-qtractor.sh: qtractor is not installed" >&2; exit 1; }
cache=${XDG_CACHE_HOME:-$HOME/.cache}/pelorin
mkdir -p "$cache"
standin=$cache/alsa_seq_standin.so
if [ ! -f "$standin" ] || [ "$here/alsa_seq_standin.c" -nt "$standin" ]; then
  cc -std=c11 -Wall -Wextra -O2 -shared -fPIC -fvisibility=hidden \
    -o "$standin" "$here/alsa_seq_standin.c" -lasound
fi
preload=
[ -e /dev/snd/seq ] || preload=$standin

jack_pid=
if [ "${PELORIN_PRIVATE_JACK:-0}" = 1 ] || ! jack_lsp >/dev/null 2>&1; then
  export JACK_DEFAULT_SERVER=pelorin_qtractor_$$ JACK_NO_AUDIO_RESERVATION=1
  jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
  jack_pid=$!
  trap 'kill $jack_pid 2>/dev/null; wait $jack_pid 2>/dev/null' EXIT
  trap 'exit 130' INT TERM
  jack_wait -w -t 20 >/dev/null
fi
export LV2_PATH="$bundle_dir:${LV2_PATH:-/usr/lib/lv2}"
# Qt 6 under Xvfb: no shared-memory images.
export QT_X11_NO_MITSHM=1
# Qtractor in the foreground, its end the script's; the server goes with it.
env ${preload:+LD_PRELOAD="$preload"} qtractor "$@" &
qtractor_pid=$!
trap 'kill $qtractor_pid 2>/dev/null; exit 130' INT TERM
wait $qtractor_pid

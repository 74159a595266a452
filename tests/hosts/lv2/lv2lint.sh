#!/bin/sh
# Builds the third-party LV2 checker lv2lint from the snapshot beside the
# repository (../shared/tools/lv2lint) and runs it, with its X11 UI tests,
# on both plugins of the build tree's bundle on a private Xvfb. Passes when
# lv2lint reports no FAIL and no warning but the two the project cannot
# mend (it has no author e-mail and no homepage).
#   lv2lint.sh TOOL_DIR BUILD_DIR BUNDLE [LD_PRELOAD for lv2lint]
# Exit 77 (skipped) when TOOL_DIR is absent.
set -uf
. "$(dirname "$0")/support/private_xvfb.sh"
tool=$1
out=$2
bundle=$3
preload=${4:-}
if [ ! -f "$tool/build" ]; then
  echo "SKIPPED: no lv2lint snapshot at $tool (it sits beside the repository in CI)"
  exit 77
fi
if ! bash "$tool/build" "$out" >"$out.log" 2>&1; then
  cat "$out.log"
  echo "FAIL: lv2lint did not build (scripts/setup installs what it needs)"
  exit 1
fi
# With a sanitizer runtime preloaded, the runtime's own system calls (pipe2,
# close) land in the plugin's run, where lv2lint's syscall test looks for
# the plugin's: that one test is left to the release build there.
skip=
[ -n "$preload" ] && skip="-t Plugin?Syscall"
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# A display of our own.
if ! start_private_xvfb "$work" 1280x1024x24; then
  echo "FAIL: Xvfb did not start"
  exit 1
fi
mkdir -p "$work/config"
status=0
for plugin in mono stereo; do
  # Only the bundle under test (-I), so lilv does not load it twice.
  report=$(env DISPLAY="$xvfb_display" LV2_PATH=/usr/lib/lv2 XDG_CONFIG_HOME="$work/config" \
             LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0 \
             timeout 120 "$out/lv2lint.bin" -Mpack -Spass $skip -I "$bundle/" "urn:pelorin:$plugin" 2>&1)
  code=$?
  echo "$report"
  if [ $code -ne 0 ]; then
    echo "FAIL: $plugin: lv2lint exited with $code"
    status=1
  fi
  if echo "$report" | grep -q '\[FAIL\]'; then
    echo "FAIL: $plugin: lv2lint reports a FAIL"
    status=1
  fi
  unexpected=$(echo "$report" | grep '\[WARN\]' |
               grep -v -e 'Plugin Author Email$' -e 'Plugin Author Homepage$')
  if [ -n "$unexpected" ]; then
    echo "FAIL: $plugin: warnings other than the author's e-mail and homepage:"
    echo "$unexpected"
    status=1
  fi
  # The X11 tests ran (they need the display): the UI's window was checked.
  for test in "UI Widget" "UI Hints" "UI Resize Feature"; do
    if ! echo "$report" | grep -q "\[PASS\]  $test\$"; then
      echo "FAIL: $plugin: no PASS of '$test'"
      status=1
    fi
  done
done
exit $status

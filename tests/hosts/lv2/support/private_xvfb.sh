# shellcheck shell=sh
# Sourced by the LV2 host test scripts: a private X display for one run.
#
# start_private_xvfb WORK SCREEN starts Xvfb with a screen of geometry
# SCREEN (WxHxDepth) on a display number it picks itself and writes to fd 3,
# through a fifo in the folder WORK. It sets xvfb_pid (for the caller's
# cleanup) and xvfb_display (":N"); it returns 1 when Xvfb gave no number
# within 20 s.
# shellcheck disable=SC2034 # the variables are the caller's
start_private_xvfb() {
  mkfifo "$1/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "$2" 3>"$1/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  xvfb_number=$(timeout 20 head -n 1 "$1/display")
  [ -n "$xvfb_number" ] || return 1
  xvfb_display=":$xvfb_number"
}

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

# start_private_openbox WORK manages $DISPLAY with openbox, its home and
# configuration in the folder WORK (the caller's environment otherwise), and
# waits up to 20 s until it has taken the screen (the root then names the
# current desktop). An openbox that ended before that is started once more
# (seen once on a loaded machine); one that hangs is not. It sets wm_pid
# (for the caller's cleanup); it returns 1, after printing what openbox
# said, when openbox did not take the screen.
start_private_openbox() {
  mkdir -p "$1/openbox-home" "$1/openbox-config"
  _openbox_started=0
  while [ $_openbox_started -lt 2 ]; do
    HOME="$1/openbox-home" XDG_CONFIG_HOME="$1/openbox-config" \
      XDG_CACHE_HOME="$1/openbox-home" XDG_DATA_HOME="$1/openbox-home" SESSION_MANAGER= \
      openbox --sm-disable >>"$1/openbox.log" 2>&1 &
    wm_pid=$!
    _openbox_started=$((_openbox_started + 1))
    _i=0
    while [ $_i -lt 200 ]; do
      xdotool get_desktop >/dev/null 2>&1 && return 0
      kill -0 "$wm_pid" 2>/dev/null || break
      sleep 0.1
      _i=$((_i + 1))
    done
    kill -0 "$wm_pid" 2>/dev/null && break
    echo "openbox ended before it took the screen"
  done
  echo "openbox did not take the screen; its output:"
  cat "$1/openbox.log"
  return 1
}

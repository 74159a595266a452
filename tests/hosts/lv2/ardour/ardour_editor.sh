#!/bin/sh
# The editor in Ardour 7's GUI, as a musician uses it: a session with a
# stereo track carrying Pelorin Stereo (made with ardour7-new_empty_session
# and ardour7-lua), opened in Ardour on a private Xvfb managed by openbox
# with Ardour's "None (Dummy)" audio backend and a private home. The plugin's
# editor opens with the session (its window was saved as open); a readout
# is dragged, a value is typed into another, the session is saved from
# Ardour's window, and the saved session file must hold both values.
#   ardour_editor.sh LV2_DIR PELORIN_PROGRAM [sanitizer runtime to preload]
# LV2_DIR is the build tree's folder holding pelorin.lv2. Exit 77 (skipped)
# when a program it needs is missing. Set PELORIN_KEEP=1 to keep the work
# folder (session, logs, Ardour's configuration) for a look afterwards.
set -u
. "$(dirname "$0")/../support/private_xvfb.sh"
lv2_dir=$1
pelorin=$2
preload=${3:-}
for program in ardour ardour7-new_empty_session ardour7-lua Xvfb openbox xdotool python3; do
  if ! command -v $program >/dev/null 2>&1; then
    echo "SKIPPED: $program is not installed (scripts/setup installs it)"
    exit 77
  fi
done

# A sanitizer build's modules need the sanitizer runtime preloaded, and
# with it Ardour's programs hang before doing anything (even ardour7-lua on
# a script that only prints); the release build runs this test.
if [ -n "$preload" ]; then
  echo "SKIPPED: Ardour hangs with the sanitizer runtime preloaded; the release build runs this test"
  exit 77
fi

work=$(mktemp -d /tmp/pelorin_ardour_XXXXXX)
xvfb_pid=
wm_pid=
ardour_pid=
cleanup() {
  for pid in $ardour_pid $wm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if [ "${PELORIN_KEEP:-}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/ardour.log" ] && { echo "--- Ardour said:"; tail -n 40 "$work/ardour.log"; }
  exit 1
}
# Runs a command until it succeeds, for up to $1 tenths of a second.
within() {
  limit=$1
  shift
  i=0
  while [ $i -lt "$limit" ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# Everything Ardour, openbox and the editor keep goes into the work folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/home"
export LV2_PATH="$lv2_dir:/usr/lib/lv2" SESSION_MANAGER=
mkdir -p "$XDG_CONFIG_HOME/ardour7" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
unset JACK_DEFAULT_SERVER

# The session: a stereo track with the plugin, saved.
session="$work/session"
ardour7-new_empty_session "$session" pelorin >"$work/new_session.log" 2>&1 ||
  fail "ardour7-new_empty_session failed: $(cat "$work/new_session.log")"
cat >"$work/make.lua" <<LUA
AudioEngine:set_backend ("None (Dummy)", "", "")
assert (AudioEngine:start (false) == 0, "the dummy backend did not start")
local s = load_session ("$session", "pelorin")
assert (s, "the session did not load")
local tracks = s:new_audio_track (2, 2, nil, 1, "Pelorin Track",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local plugin = ARDOUR.LuaAPI.new_plugin (s, "urn:pelorin:stereo", ARDOUR.PluginType.LV2, "")
assert (not plugin:isnil (), "Ardour does not find urn:pelorin:stereo")
assert (tracks:front ():add_processor_by_index (plugin, 0, nil, true) == 0, "no processor added")
s:save_state ("", false, false, false, false, false)
close_session ()
print ("session made")
LUA
timeout 120 ardour7-lua "$work/make.lua" >"$work/make.log" 2>&1
grep -q "session made" "$work/make.log" || fail "ardour7-lua did not make the session: $(tail -n 20 "$work/make.log")"
file="$session/pelorin.ardour"

# The plugin's editor window saved as open, so that Ardour opens it with
# the session (its window proxy is "P-<route id>-<processor id>").
python3 - "$file" <<'PY' || fail "no Pelorin Stereo in the session"
import sys, xml.etree.ElementTree as ET
path = sys.argv[1]
tree = ET.parse(path)
root = tree.getroot()
route = next(r for r in root.iter("Route") if r.get("name") == "Pelorin Track")
proc = next(p for p in route.iter("Processor") if p.get("unique-id") == "urn:pelorin:stereo")
extra = root.find("Extra")
if extra is None:
    extra = ET.SubElement(root, "Extra")
ui = extra.find("UI")
if ui is None:
    ui = ET.SubElement(extra, "UI")
name = "P-%s-%s" % (route.get("id"), proc.get("id"))
for w in ui.findall("Window"):
    if w.get("name") == name:
        ui.remove(w)
ET.SubElement(ui, "Window", {"name": name, "visible": "1", "x-off": "-1", "y-off": "-1",
                             "x-size": "-1", "y-size": "-1", "custom-ui": "1"})
tree.write(path, encoding="UTF-8", xml_declaration=True)
PY

# Ardour's own configuration: been here before (no first-run wizard), the
# dummy backend shown and started at once with the state it last ran with.
touch "$XDG_CONFIG_HOME/ardour7/.a7"
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML

# The editor's layout: where the two readouts are in its window.
"$pelorin" editor --layout >"$work/layout.json" 2>"$work/layout.log" ||
  fail "pelorin editor --layout failed: $(cat "$work/layout.log")"
readout() { # field -> "x y" of its centre in window points (scale 1)
  python3 -c '
import json, sys
for c in json.load(open(sys.argv[1]))["controls"]:
    if c["field"] == sys.argv[2]:
        x, y, w, h = c["frame"]
        print(int(x + w / 2), int(y + h / 2))
' "$work/layout.json" "$1"
}

# A display of our own, managed by openbox.
start_private_xvfb "$work" 1600x1000x24 || fail "Xvfb did not start"
export DISPLAY="$xvfb_display"
start_private_openbox "$work" || fail "openbox did not take the screen"

ardour --no-splash --no-announcements "$file" >"$work/ardour.log" 2>&1 &
ardour_pid=$!
editor_window() {
  xdotool search --onlyvisible --classname '^pelorin_editor$' 2>/dev/null | head -n 1
}
editor_shown() { [ -n "$(editor_window)" ]; }
within 900 editor_shown || fail "the plugin's editor did not open in Ardour"
editor=$(editor_window)
eval "$(xdotool getwindowgeometry --shell "$editor")"
ex=$X
ey=$Y
[ "$WIDTH" = "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["size"][0])' "$work/layout.json")" ] ||
  fail "the editor is $WIDTH pixels wide, not its layout's width"

# Drag "Dry Level" 50 points up in five steps: -80 + 80 * 0.005 * 50 = -60 dB.
set -- $(readout _output_dry_level_parameter)
dx=$((ex + $1))
dy=$((ey + $2))
xdotool mousemove --sync $dx $dy mousedown 1 \
  mousemove --sync $dx $((dy - 10)) mousemove --sync $dx $((dy - 20)) \
  mousemove --sync $dx $((dy - 30)) mousemove --sync $dx $((dy - 40)) \
  mousemove --sync $dx $((dy - 50)) mouseup 1

# Type 250 into "Forward Vibrato delay": a double click opens the entry over
# it, which takes the keyboard; Return commits the value.
set -- $(readout _vibrato_one_delay_parameter)
xdotool mousemove --sync $((ex + $1)) $((ey + $2)) click --repeat 2 --delay 80 1
# The entry is a pop-up of the editor's own, over the readout: once it shows
# (it has no name; waited for as the pointer's window changing from the
# editor's), the keys.
entry_open() {
  eval "$(xdotool getmouselocation --shell 2>/dev/null)"
  [ "$WINDOW" != "$editor" ]
}
within 50 entry_open || echo "note: no pop-up window under the pointer after the double click"
xdotool key --delay 30 ctrl+a BackSpace
xdotool type --delay 30 -- 250
xdotool key Return

# Save from Ardour's main window (Session > Save, Ctrl+S).
# (its title is the session's name, with a "*" in front once modified).
# xdotool gives up on a search when a window vanishes under it (the entry
# closing), so the search is tried again for a while.
main=
find_main() {
  for w in $(xdotool search --onlyvisible --name 'Ardour' 2>/dev/null); do
    case "$(xdotool getwindowname "$w" 2>/dev/null)" in *" - Ardour") main=$w ;; esac
  done
  [ -n "$main" ]
}
within 100 find_main
[ -n "$main" ] || fail "no Ardour main window among: $(for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do printf '"%s" ' "$(xdotool getwindowname "$w")"; done)"
before=$(stat -c %Y.%s "$file")
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers ctrl+s
saved() { [ "$(stat -c %Y.%s "$file")" != "$before" ]; }
within 200 saved || fail "Ardour did not save the session"

python3 - "$file" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
proc = next(p for p in root.iter("Processor") if p.get("unique-id") == "urn:pelorin:stereo")
values = {c.get("symbol"): float(c.get("value")) for c in proc.iter("Controllable") if c.get("symbol")}
wanted = {"dry_mix_level": -60.0, "forward_vibrato_delay": 250.0}
status = 0
for symbol, value in wanted.items():
    got = values.get(symbol)
    ok = got is not None and abs(got - value) <= 1e-4
    print("%s: %s in the saved session, %s expected%s" % (symbol, got, value, "" if ok else "  <- FAIL"))
    status |= 0 if ok else 1
sys.exit(status)
PY
result=$?

# Quit (saved: no question) and look at what Ardour said.
xdotool key --clearmodifiers ctrl+q
i=0
while kill -0 $ardour_pid 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
if grep -E "X Window System error|BadWindow|Pelorin: no editor|ERROR: AddressSanitizer" "$work/ardour.log"; then
  echo "FAIL: Ardour reported an error of the editor"
  result=1
fi
[ $result -eq 0 ] || fail "the saved session lacks the editor's values"
echo "PASS: both values the editor set are in the saved session"

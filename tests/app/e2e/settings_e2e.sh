#!/usr/bin/env bash
# The gallery's settings panel in the real program, on a French keyboard layout, driven with
# the pointer and the keyboard inside the headless session that scripts/headless.sh starts and
# checked from outside: what the screen shows, the settings file, the library's files, and
# which shortcut opens the selection.
#   usage: settings_e2e.sh <tilora binary> <screen_probe binary> <fixtures folder>
set -uo pipefail

tilora=$1
probe=$2
fixtures=$3
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# ---- helpers ----

overlay_shown() { [ -n "$(xdotool search --onlyvisible --name '^Tilora s.*lection$' 2>/dev/null | head -n1)" ]; }
client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
                           /^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print x, y, w, h}'
}
record_count() {
  python3 -c 'import json,sys
try: print(len(json.load(open(sys.argv[1]))))
except FileNotFoundError: print(0)' "$captures/index.json"
}
last_mode() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[-1]["mode"])' "$captures/index.json"; }
settings_value() {
  python3 -c 'import json,sys
try: d=json.load(open(sys.argv[1]))
except FileNotFoundError: sys.exit(1)
for k in sys.argv[2:]: d=d.get(k) if isinstance(d, dict) else None
print(d)' "$XDG_CONFIG_HOME/ch.tilora.app/settings.json" "$@"
}

bus_of() { echo "org.kde.StatusNotifierItem-$1-1"; }
# Picks a tray menu entry over D-Bus, as the tray host would on a click: 11 is "Réglages…",
# 14 "Quitter Tilora".
tray_pick() {
  gdbus call --session --dest "$(bus_of "$app")" --object-path /StatusNotifierItem/Menu \
    --method com.canonical.dbusmenu.Event -- "$1" clicked '<int32 0>' 0 >/dev/null
}

start_program() {
  "$tilora" --hidden >>"$work/tilora.out" 2>>"$work/tilora.err" &
  app=$!
  pids+=("$app")
  wait_for "[ -S '$XDG_RUNTIME_DIR/ch.tilora.app.sock' ]" 30 || give_up "the program never listened"
  wait_for "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
              --method org.freedesktop.DBus.NameHasOwner $(bus_of "$app") | grep -q true" 30 \
    || give_up "the tray never came up"
}

# Opens the settings from the tray and reads where the gallery window lies. Right after start
# the gallery's page may still be loading and miss the request: it is made again.
open_settings() {
  local attempt
  for attempt in 1 2 3; do
    tray_pick 11 || fail "the tray has no entry « Réglages… »"
    wait_for '[ -n "$(gallery_window)" ]' 30 || give_up "the gallery never showed"
    gallery=$(gallery_window)
    read -r gx gy gw gh <<<"$(client_geometry "$gallery")"
    wait_for panel_open 20 && return 0
  done
  give_up "the settings panel did not open: $(header_text)"
}

# What the panel shows, read from the page's DOM through the program's test bridge, and where
# its controls are, from their boxes on the page.
panel_open() { page_is main '!!document.querySelector(".settings-panel")' true; }
header_text() { page_value main 'document.querySelector(".settings-panel [role=tablist]")?.textContent ?? null'; }
click_tab() { click_on_page '.settings-panel [role=tab]' 0 "$1" || fail_and_show "no tab « $1 » in the header: $(header_text)"; }
# The shortcut row whose label holds $1: its whole text, and its key button.
row_js() { echo "[...document.querySelectorAll('.keyrow')].find((r) => r.querySelector('.lblk')?.textContent.includes('$1'))"; }
row_text() { page_value main "$(row_js "$1")?.textContent ?? null"; }
row_shows() { [[ $(row_text "$1" 2>/dev/null) == *"$2"* ]]; }
key_text() { page_value main "$(row_js "$1")?.querySelector('button.keys')?.textContent ?? null"; }
key_shows() { [[ $(key_text "$1" 2>/dev/null) == *"$2"* ]]; }
click_key() {
  local box
  box=$(page_value main "(() => { const r = $(row_js "$1")?.querySelector('button.keys')?.getBoundingClientRect();
    return r ? [r.left + r.width / 2, r.top + r.height / 2].map(Math.round).join(' ') : null })()" 2>/dev/null) || return 1
  [ "$box" != null ] || return 1
  read -r x y <<<"${box//\"/}"
  xdotool mousemove $((gx + x)) $((gy + y)) click 1
}
cleanup_warning() { page_value main 'document.querySelector(".settings-panel .warn.wrap")?.textContent ?? null'; }
tab_badge() { page_value main 'document.querySelector(".settings-panel [role=tab][data-tab=shortcuts] .badge")?.textContent ?? null'; }

kept=${TMPDIR:-/tmp}/settings_e2e

# ---- the desktop, a French keyboard, and a library with old captures ----
start_desktop "$fixtures/desktop-3840x2160.png"
setxkbmap fr || fail "setxkbmap fr failed"
use_user "réglages"
gx=0 gy=0 gw=3840 gh=2160
start_program
for i in 1 2 3 4; do
  "$tilora" --capture screen || fail "--capture screen exited $?"
  wait_for "[ \"\$(record_count)\" -ge $i ]" 20 || give_up "capture $i was not recorded"
done
# The program ends before it answers the call.
tray_pick 14 2>/dev/null
wait_for "! kill -0 $app 2>/dev/null" 20 || give_up "the program did not quit"
# Three captures become ten days old: one pinned, one locked, one plain; the fourth stays new.
python3 - "$captures/index.json" <<'EOF'
import datetime, json, sys
path = sys.argv[1]
records = json.load(open(path))
old = (datetime.datetime.now().astimezone() - datetime.timedelta(days=10)).isoformat(timespec="seconds")
for r in records[:3]:
    r["created"] = old
records[0]["pinned"] = True
records[1]["locked"] = True
json.dump(records, open(path, "w"), indent=2)
EOF
read -r pinned_png locked_png plain_png new_png < <(python3 -c 'import json,sys; print(*[r["path"] for r in json.load(open(sys.argv[1]))])' "$captures/index.json")

start_program
xdotool mousemove 20 20
open_settings
pass "« Réglages… » in the tray opens the settings panel"

# ---- automatic cleanup: the warning counts only the old, unpinned, unlocked capture ----
click_tab Captures
# With the folder in place (no warning under it), the cleanup choices sit at y 292 and the
# warning at y 348.
wait_for 'click_on_page ".seg label" 0 "7 jours"' 20 || fail_and_show "no choice « 7 jours »"
wait_for '[[ $(cleanup_warning 2>/dev/null) == *"1 capture de plus de 7 jours sera supprimée"* ]]' 20 \
  && pass "choosing « 7 jours » warns « À l'enregistrement, 1 capture de plus de 7 jours sera supprimée »" \
  || fail_and_show "no cleanup warning for one capture: $(cleanup_warning)"
xdotool key ctrl+s
wait_for "[ ! -e '$plain_png' ]" 15 && pass "the save removed the old plain capture's file" \
  || fail "the old plain capture is still on disk"
[ -e "$pinned_png" ] && [ -e "$locked_png" ] && [ -e "$new_png" ] \
  && pass "the pinned, the locked and the new captures are kept" || fail "a kept capture's file is gone"
wait_for '[ "$(record_count)" -eq 3 ]' 10 && pass "the index holds three records" \
  || fail "the index holds $(record_count) records"
[ "$(settings_value cleanupDays)" = 7 ] && pass "settings.json holds cleanupDays 7" \
  || fail "settings.json holds cleanupDays $(settings_value cleanupDays)"

# ---- a new zone shortcut recorded on the French layout ----
click_tab Raccourcis
wait_for 'row_shows "Sélection" Ctrl' 20 || fail_and_show "no zone row: $(row_text "Sélection")"
click_key "Sélection" || fail_and_show "no key button in the zone's row"
[ "$(tab_badge)" = null ] || fail_and_show "the tab « Raccourcis » has a badge before any shortcut fails: $(tab_badge)"
wait_for 'key_shows "Sélection" "Tape"' 10 && pass "a click on the zone's key starts recording" \
  || fail_and_show "the key button does not read « Tape… »: $(key_text "Sélection")"
# On AZERTY the key that types Q is the US A key: the recorder writes what the key types.
xdotool key ctrl+alt+q
wait_for 'key_shows "Sélection" "+Q"' 10 && pass "the key button reads Ctrl+Alt+Q" \
  || fail_and_show "the recorded text is not shown: $(key_text "Sélection")"
xdotool key ctrl+s
wait_for '[ "$(settings_value shortcuts zone)" = "Ctrl+Alt+Q" ]' 10 \
  && pass "Ctrl+S saves the zone shortcut Ctrl+Alt+Q" \
  || fail "settings.json holds zone $(settings_value shortcuts zone)"
xdotool key Escape
wait_for '! panel_open' 10 && pass "Escape goes back to the gallery" || fail_and_show "Escape left the panel open"

# The fence: a screen capture by its shortcut (Ctrl+Alt+W) right after Ctrl+Alt+S is taken only
# if no selection started in between, for a capture under way refuses the next one.
before=$(record_count)
xdotool key ctrl+alt+s ctrl+alt+w
wait_for '[ "$(record_count)" -gt '"$before"' ]' 20 && [ "$(last_mode)" = screen ] && ! overlay_shown \
  && pass "the old shortcut Ctrl+Alt+S no longer opens the selection" \
  || fail "Ctrl+Alt+S started something: $(record_count) records, last $(last_mode)"
if overlay_shown; then xdotool key Escape; wait_for '! overlay_shown' 10; fi
before=$(record_count)
xdotool key ctrl+alt+q
if wait_for overlay_shown 30; then
  pass "the new shortcut Ctrl+Alt+Q opens the selection"
  sleep 0.5
  xdotool mousemove 600 400 mousedown 1 mousemove 800 500 mousemove 1000 700 mouseup 1
  wait_for '[ "$(record_count)" -gt '"$before"' ]' 20 \
    && grep -q '"mode": "zone"' "$captures/index.json" \
    && pass "the drag saved a zone capture" || fail "no zone capture after the drag"
else
  fail "Ctrl+Alt+Q opened no selection"
fi

# ---- two actions with one shortcut: the second is reported taken ----
# A combination that is in force goes to its global shortcut, not to the recorder: the new one
# is given to both actions before it is saved. The core registers them in alphabetical order,
# so "screen" gets it and "window" is refused.
record_in_row() {
  local label=$1
  wait_for 'row_shows "$label" Ctrl' 20 || fail_and_show "no row « $label »: $(row_text "$label")"
  click_key "$label" || fail_and_show "no key button in the row « $label »"
  wait_for 'key_shows "$label" "Tape"' 10 || fail_and_show "the row « $label » does not record: $(key_text "$label")"
  xdotool key ctrl+alt+j
  wait_for 'key_shows "$label" "Alt+J"' 10 || fail_and_show "the row « $label » did not record: $(key_text "$label")"
}
open_settings
click_tab Raccourcis
record_in_row "Fenêtre"
record_in_row "Tout"
xdotool key ctrl+s
wait_for '[ "$(settings_value shortcuts window)" = "Ctrl+Alt+J" ] && [ "$(settings_value shortcuts screen)" = "Ctrl+Alt+J" ]' 10 \
  || fail "settings.json holds window $(settings_value shortcuts window), screen $(settings_value shortcuts screen)"
wait_for 'row_shows "Fenêtre" "Déjà pris par une autre app"' 20 \
  && pass "the second action with Ctrl+Alt+J shows « Déjà pris par une autre app »" \
  || fail_and_show "no « Déjà pris » warning: $(row_text "Fenêtre")"
[ "$(tab_badge)" = '"1"' ] && pass "a badge follows the tab's label « Raccourcis »" \
  || fail_and_show "the tab's badge reads $(tab_badge)"
before=$(record_count)
xdotool key ctrl+alt+j
wait_for '[ "$(record_count)" -gt '"$before"' ]' 20 && [ "$(last_mode)" = screen ] \
  && pass "Ctrl+Alt+J takes a screen capture" || fail "Ctrl+Alt+J took no screen capture"

# ---- a key whose label is not its US name: ù on AZERTY sits where US keyboards have ' ----
open_settings
click_tab Raccourcis
wait_for 'row_shows "Retardateur" "—"' 20 || fail_and_show "no delay row: $(row_text "Retardateur")"
click_key "Retardateur" || fail_and_show "no key button in the delay's row"
wait_for 'key_shows "Retardateur" "Tape"' 10 || fail_and_show "the delay's key does not record: $(key_text "Retardateur")"
xdotool key ctrl+alt+ugrave
wait_for 'key_shows "Retardateur" "Ctrl+Alt+Ù"' 10 && pass "the key button reads Ctrl+Alt+Ù, the key pressed" \
  || fail_and_show "the recorded text is not Ctrl+Alt+Ù: $(key_text "Retardateur")"
# For the reader: the tab as the user sees it after the recording.
"$probe" grab "$gx" "$gy" "$gw" "$gh" "$kept-shortcuts-fr.png" 2>/dev/null \
  && echo "  (the shortcuts tab after recording ù: $kept-shortcuts-fr.png)"
xdotool key ctrl+s
wait_for '[ "$(settings_value shortcuts delay)" = "Ctrl+Alt+Ù" ]' 10 \
  && pass "Ctrl+S saves the delay shortcut Ctrl+Alt+Ù" \
  || fail "settings.json holds delay $(settings_value shortcuts delay)"
[[ $(row_text "Retardateur") != *"Combinaison non reconnue"* && $(row_text "Retardateur") != *"Déjà pris"* ]] \
  && pass "the core took Ctrl+Alt+Ù without a warning" || fail_and_show "the delay row warns: $(row_text "Retardateur")"
xdotool key Escape
wait_for '! panel_open' 10 || fail_and_show "Escape left the panel open"
# Ctrl+Alt+' (the key labelled 4) must not start the countdown: a screen capture by shortcut
# (Ctrl+Alt+J since the check above) right after it is taken, where a running countdown would
# have refused it.
before=$(record_count)
xdotool key ctrl+alt+apostrophe ctrl+alt+j
wait_for '[ "$(record_count)" -gt '"$before"' ]' 20 && [ "$(last_mode)" = screen ] && ! overlay_shown \
  && pass "Ctrl+Alt+' starts no countdown" || fail "Ctrl+Alt+' started something: $(record_count) records, last $(last_mode)"
if overlay_shown; then xdotool key Escape; wait_for '! overlay_shown' 10; fi
xdotool key ctrl+alt+ugrave
if wait_for overlay_shown 30; then
  pass "Ctrl+Alt+ù starts the countdown, then the selection"
  xdotool key Escape
  wait_for '! overlay_shown' 10 || fail "Escape left the selection open"
else
  fail "Ctrl+Alt+ù opened no selection"
fi

# ---- shortcuts another program holds: every opening of the panel shows « Raccourcis » ----
# The tab shown when Escape reaches the panel, noted before the panel reads the key: that Escape
# comes after the panel's first effects, which once put « Général » back.
note_tab_at_escape() {
  page_value main '(() => { if (!window.__tabAtEscape) { window.__tabAtEscape = [];
    addEventListener("keydown", (e) => { const panel = document.querySelector(".settings-panel");
      if (e.key === "Escape" && panel) __tabAtEscape.push(panel.querySelector("[role=tab][aria-selected=true]")?.dataset.tab ?? null); }, true); }
    return true; })()' >/dev/null
}
last_tab_at_escape() { page_value main 'window.__tabAtEscape?.at(-1) ?? null'; }
panel_loaded() { page_is main '!!document.querySelector(".settings-panel .content")' true; }
# Opens the panel with a click on the element $1 holding the text $2, then closes it with Escape.
open_and_leave() {
  click_on_page "$1" 0 "$2" || { fail_and_show "no « $2 » to click"; return 1; }
  wait_for panel_loaded 20 || { fail_and_show "« $2 » opened no panel"; return 1; }
  wait_for 'xdotool key Escape; ! panel_open' 20 || { fail_and_show "Escape left the panel open"; return 1; }
}
tray_pick 14 2>/dev/null
wait_for "! kill -0 $app 2>/dev/null" 20 || give_up "the program did not quit"
use_user "détenteur"
start_program
use_user "réglages-pris"
start_program
"$tilora" --gallery
wait_for '[ -n "$(gallery_window)" ]' 30 || give_up "the gallery never showed"
read -r gx gy gw gh <<<"$(client_geometry "$(gallery_window)")"
wait_for 'page_is main "!!document.querySelector(\".banner\")" true' 20 || fail_and_show "no shortcut banner"
note_tab_at_escape || fail "the page did not answer"
for how in "Réglages .tools .ghost" "Changer .banner button"; do
  read -r text selector <<<"$how"
  for round in 1 2 3; do
    open_and_leave "$selector" "$text" || break
    [ "$(last_tab_at_escape)" = '"shortcuts"' ] && pass "« $text », opening $round: the panel shows « Raccourcis »" \
      || fail_and_show "« $text », opening $round: the panel showed $(last_tab_at_escape)"
  done
done

# ---- the shortcuts tab with taken shortcuts, light and dark, at the default and smallest size ----
# Every faulty row keeps its label, its warning and its key button on one line inside the row,
# the key centred on it as in the plain rows: what the page answers is the faulty rows' count
# and the labels of those laid out otherwise.
faulty_rows_js='(() => { const rows = [...document.querySelectorAll(".settings-panel .keyrow.faulty")];
  const off = rows.filter((row) => { const r = row.getBoundingClientRect(), b = row.querySelector(".lblk").getBoundingClientRect(),
      k = row.querySelector(".keys").getBoundingClientRect(), range = document.createRange();
    range.selectNodeContents(row.querySelector(".warn")); const w = range.getBoundingClientRect();
    return k.left < b.right + 9.5 || w.right > k.left || Math.abs(k.top + k.bottom - r.top - r.bottom) > 2
      || k.right > r.right || b.left < r.left || r.height >= 2 * k.height; });
  return { faulty: rows.length, off: off.map((row) => row.querySelector(".lblk span").textContent.trim()) }; })()'
pick_theme() {
  click_tab "Général"
  wait_for "click_on_page '.seg label' 0 '$1'" 20 || fail_and_show "no theme « $1 »"
  click_tab "Raccourcis"
  wait_for 'page_is main "!!document.querySelector(\".keyrow.faulty\")" true' 20 || fail_and_show "no faulty row after picking « $1 »"
}
click_on_page ".tools .ghost" 0 "Réglages" || fail_and_show "no « Réglages » to click"
wait_for panel_loaded 20 || fail_and_show "« Réglages » opened no panel"
gallery=$(gallery_window)
for size in "1100 720" "640 420"; do
  read -r width height <<<"$size"
  xdotool windowsize "$gallery" "$width" "$height"
  wait_for "page_is main innerWidth $width" 20 || fail "the window did not take the width $width"
  read -r gx gy gw gh <<<"$(client_geometry "$gallery")"
  for theme in Clair Foncé; do
    pick_theme "$theme"
    laid=$(page_value main "$faulty_rows_js")
    [[ $laid == '{"faulty":'[1-9]*',"off":[]}' ]] \
      && pass "$width × $height, « $theme »: every faulty row holds its label, warning and key side by side" \
      || fail_and_show "$width × $height, « $theme »: faulty rows laid out otherwise: $laid"
    "$probe" grab "$gx" "$gy" "$gw" "$gh" "$kept-taken-$width-$theme.png" 2>/dev/null \
      && echo "  (the shortcuts tab with taken shortcuts: $kept-taken-$width-$theme.png)"
  done
done
xdotool windowsize "$gallery" 1100 720
wait_for 'page_is main innerWidth 1100' 20 || fail "the window did not grow back to 1100 px"
read -r gx gy gw gh <<<"$(client_geometry "$gallery")"
# The theme picked is not saved: Escape asks first, and « Ignorer » leaves.
xdotool key Escape
wait_for '! panel_open || click_on_page ".settings-panel > footer button" 0 "Ignorer"' 20
wait_for '! panel_open' 20 || fail_and_show "the panel did not close"

# ---- one Escape closes the topmost layer only: the editor over the panel ----
"$tilora" --capture screen || fail "--capture screen exited $?"
wait_for '[ "$(record_count)" -ge 1 ]' 20 || give_up "the capture was not recorded"
"$tilora" --annotate last
editor_open() { page_is main '!!document.querySelector(".annot")' true; }
wait_for editor_open 20 || give_up "the editor did not open"
tray_pick 11 || fail "the tray has no entry « Réglages… »"
wait_for panel_loaded 20 || fail_and_show "« Réglages… » opened no panel beneath the editor"
xdotool key Escape
wait_for '! editor_open' 20 || fail_and_show "Escape left the editor open"
panel_open && pass "Escape closed the editor and left the settings panel open" \
  || fail_and_show "Escape closed the settings panel beneath the editor too"
xdotool key Escape
wait_for '! panel_open' 10 && pass "a second Escape closes the panel" || fail_and_show "the second Escape left the panel open"

if [ "$failures" -gt 0 ]; then
  report_program "${app:-0}" "$work/tilora.err"
  exit 1
fi
echo "all settings checks passed"

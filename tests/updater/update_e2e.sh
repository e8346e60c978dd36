#!/usr/bin/env bash
# The whole signed update as a user meets it, inside the headless session that
# scripts/headless.sh starts: this build installed with `cmake --install` into a prefix and
# started hidden (as at login), the next release packed and signed with the commands of
# docs/updates.md and served over HTTPS on loopback, then « Installer la mise à jour » and
# « Redémarrer » in the About tab. Checked from outside: the same process runs the new files,
# shows its gallery, carries none of the old web processes, and leaves nothing behind.
#   usage: update_e2e.sh <cmake> <build folder> <update test program> <update_server.py>
set -uo pipefail

cmake=$1
build=$2
test_program=$3
server=$4
source "$(dirname "${BASH_SOURCE[0]}")/../app/e2e/lib.sh"
export OMP_THREAD_LIMIT=1

gallery_window() { xdotool search --onlyvisible --name '^Tilora$' 2>/dev/null | head -n1; }
client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
                           /^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print x, y, w, h}'
}
bus_of() { echo "org.kde.StatusNotifierItem-$1-1"; }
tray_pick() {
  gdbus call --session --dest "$(bus_of "$app")" --object-path /StatusNotifierItem/Menu \
    --method com.canonical.dbusmenu.Event -- "$1" clicked '<int32 0>' 0 >/dev/null
}
# The About tab is read and its buttons found in the gallery's own page, through the test bridge.
panel_shows() { page_is main "document.querySelector('.settings-panel')?.innerText.includes('$1') ?? false" true; }
panel_text() { page_value main "document.querySelector('.settings-panel')?.innerText.replace(/\\s+/g, ' ')" 2>&1; }
click_about_tab() { click_on_page "[role=tab][data-tab=about]"; }
click_install() { click_on_page ".settings-panel button" 0 "Installer la mise à jour"; }
click_restart() { click_on_page ".settings-panel button" 0 "Redémarrer"; }
# The children of process $1 with their state letter ("Z" for a zombie), from /proc.
children_states() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child $(sed 's/.*) //' /proc/"$child"/stat 2>/dev/null | cut -d' ' -f1) $(cat /proc/"$child"/comm 2>/dev/null)"
  done
}
zombies_of() { children_states "$1" | awk '$2 == "Z"' | wc -l; }
leftovers() { find "$prefix" \( -name '.tilora-update-*' -o -name '.tilora-install-journal' \) | wc -l; }
downloads() { find "$TMPDIR" -maxdepth 1 -name 'tilora-update-*' | wc -l; }

use_user updater
# A grab of the window at a failure goes to $TILORA_E2E_KEEP-seen.png when that is set.
kept=${TILORA_E2E_KEEP:-}
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR" "$work/www"

# ---- keys, certificate, the installed copy and the next release ----
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/key.pem" \
  -out "$work/cert.pem" -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1 \
  || give_up "openssl could not make the certificate"
minisign -G -W -p "$work/test.pub" -s "$work/test.key" >/dev/null || give_up "minisign could not make the keys"

prefix=$work/prefix
stage=$work/stage
for where in "$prefix" "$stage"; do
  "$cmake" --install "$build" --prefix "$where" >/dev/null || give_up "cmake --install into $where failed"
done
prog=$(cd "$prefix" && find . -path '*/tilora/tilora' -type f | sed 's|^\./||')
extension=$(cd "$prefix" && find . -name libtilora-web-extension.so | sed 's|^\./||')
launcher=bin/tilora
[ -n "$prog" ] && [ -n "$extension" ] && [ -f "$prefix/$launcher" ] || give_up "the installed layout is not the expected one"
# The program under test: the shipped one, but looking for updates where this test serves them.
for where in "$prefix" "$stage"; do install -m 755 "$test_program" "$where/$prog"; done
# The next release: each file carries a mark of its own at its end.
for file in "$prog" "$launcher" "$extension"; do printf '\ntilora-e2e-release-0.2.0\n' >>"$stage/$file"; done

package=tilora-0.2.0-linux-x86_64.tar.gz
(cd "$work/www" &&
  tar -czf "$package" -C "$stage" "$prog" "$launcher" "$extension" &&
  minisign -S -s "$work/test.key" -m "$package" -t "tilora 0.2.0" >/dev/null) || give_up "packing or signing failed"
signature=$(base64 -w0 "$work/www/$package.minisig")

python3 "$server" "$work/www" "$work/cert.pem" "$work/key.pem" >"$work/ports" 2>/dev/null &
pids+=($!)
wait_for "[ -s '$work/ports' ]" 30 || give_up "the update server did not start"
read -r https_port _ <"$work/ports"
base=https://127.0.0.1:$https_port
# The server serves files by their last path part: /download/tilora/tilora.json is tilora.json.
cat >"$work/www/tilora.json" <<JSON
{"version": "0.2.0", "pub_date": "2026-03-05T09:00:00Z", "notes": "- Galerie plus rapide",
 "platforms": {"linux-x86_64": {"url": "$base/download/tilora/$package", "signature": "$signature"}}}
JSON
export TILORA_TEST_UPDATE_BASE_URL=$base
export TILORA_TEST_UPDATE_PUBKEY=$(base64 -w0 "$work/test.pub")
export TILORA_TEST_UPDATE_CA_FILE=$work/cert.pem

# ---- started hidden, as at login ----
openbox >/dev/null 2>&1 &
pids+=($!)
"$prefix/$launcher" --hidden >>"$work/tilora.out" 2>>"$work/tilora.err" &
app=$!
pids+=("$app")
wait_for "[ -S '$XDG_RUNTIME_DIR/ch.tilora.app.sock' ]" 60 || give_up "the program never listened"
wait_for "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.NameHasOwner $(bus_of "$app") | grep -q true" 60 \
  || give_up "the tray never came up"
[ -z "$(gallery_window)" ] && pass "started hidden: no gallery" || fail "a gallery showed at a hidden start"

# ---- About tab: install, then restart ----
gx=0 gy=0
for attempt in 1 2 3; do
  tray_pick 11 || fail "the tray has no entry « Réglages… »"
  wait_for '[ -n "$(gallery_window)" ]' 30 || give_up "the gallery never showed"
  old_window=$(gallery_window)
  read -r gx gy gw gh <<<"$(client_geometry "$old_window")"
  wait_for click_about_tab 20 && break
done
wait_for click_install 90 || give_up "no « Installer la mise à jour » in the About tab: $(panel_text)"
pass "the About tab offers the signed 0.2.0"
wait_for 'panel_shows "Signature vérifiée"' 120 || give_up "the package never showed as verified: $(panel_text)"
[ "$(downloads)" -eq 1 ] || fail "expected one download folder, found $(downloads)"
old_children=$(cat /proc/"$app"/task/*/children 2>/dev/null)
old_inode=$(stat -L -c %i /proc/"$app"/exe)
[ -n "$old_children" ] || fail "the program had no web processes before the restart"
wait_for click_restart 30 || give_up "no « Redémarrer »: $(panel_text)"

# ---- the same process, now the new program ----
wait_for "[ \"\$(readlink /proc/$app/exe)\" = '$prefix/$prog' ] && [ \"\$(stat -L -c %i /proc/$app/exe)\" != $old_inode ]" 60 \
  || give_up "the program did not become the installed file: $(readlink /proc/"$app"/exe)"
pass "the same process runs the installed file (not « (deleted) »)"
for file in "$prog" "$launcher" "$extension"; do
  cmp -s "$prefix/$file" "$stage/$file" || fail "$file is not the new release's"
done
wait_for '[ -n "$(gallery_window)" ] && [ "$(gallery_window)" != "$old_window" ]' 60 \
  && pass "the restarted program shows its gallery, though started hidden" \
  || fail "no gallery after the restart"
new_children=$(cat /proc/"$app"/task/*/children 2>/dev/null)
for pid in $old_children; do
  if grep -qx "$pid" <<<"$new_children"; then fail "the old web process $pid is still a child: $(children_states "$app")"; fi
done
[ "$(zombies_of "$app")" -eq 0 ] && pass "no zombie web processes after the restart" \
  || fail "zombie children after the restart: $(children_states "$app")"
[ "$(leftovers)" -eq 0 ] || fail "the install left files behind: $(find "$prefix" -name '.tilora-*')"
[ "$(downloads)" -eq 0 ] && pass "no download left after the restart" || fail "downloads left: $(ls "$TMPDIR")"

# ---- quit, from the new program's tray ----
wait_for "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.NameHasOwner $(bus_of "$app") | grep -q true" 60 \
  || fail "the restarted program's tray never came up"
wait_for "tray_pick 14 2>/dev/null; sleep 1; ! kill -0 $app 2>/dev/null" 30 || fail "the program did not quit"
[ "$(downloads)" -eq 0 ] || fail "downloads left after quitting: $(ls "$TMPDIR")"

if [ "$failures" -gt 0 ]; then
  report_program "$app" "$work/tilora.err"
  exit 1
fi
echo "all update checks passed"

#!/usr/bin/env bash
# The set-up scripts: the run command installs and builds only the program; the test command
# everything; the headless session's bus activates no desktop service.
#   usage: scripts_test.sh <source folder>
set -uo pipefail

root=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# ---- what each command installs ----
run_list=$(bash "$root/scripts/install-deps.sh" --list)
test_list=$(bash "$root/scripts/install-deps.sh" --tests --list)
for package in chromium xvfb openbox scrot maim flameshot ksnip libbenchmark-dev libgtest-dev xdotool stress-ng; do
  grep -qx "$package" <<<"$run_list" && fail "the run command installs $package"
  grep -qx "$package" <<<"$test_list" || fail "the test command does not install $package"
done
for package in libwebkit2gtk-4.1-dev libgtk-3-dev libtesseract-dev tesseract-ocr-fra nodejs cmake; do
  grep -qx "$package" <<<"$run_list" || fail "the run command does not install $package"
done
grep -q 'install-deps.sh$' "$root/scripts/run.sh" && pass "run.sh installs without the test packages" \
  || fail "run.sh does not call install-deps.sh without flags"
grep -q 'install-deps.sh --tests$' "$root/scripts/test.sh" && pass "test.sh installs the test packages" \
  || fail "test.sh does not call install-deps.sh --tests"

# ---- what the run command configures: the program, no test and no benchmark ----
configure=$(grep -E '^cmake -S' "$root/scripts/run.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The run command's own configure line, on a scratch build folder.
(cd "$root" && eval "${configure//build-run/$work/build}") >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "run.sh's configure failed"; }
targets=$(ninja -C "$work/build" -t targets all 2>/dev/null | cut -d: -f1)
grep -qx 'src/app/tilora' <<<"$targets" && pass "the run build has the program" || fail "the run build has no program"
grep -qE '(^|/)(tests|bench)/' <<<"$targets" && fail "the run build has tests or benchmarks: $(grep -E '(^|/)(tests|bench)/' <<<"$targets" | head -3)"

# ---- the test session's bus starts no service of the machine's ----
activatable=$(bash "$root/scripts/headless.sh" dbus-send --session --print-reply --dest=org.freedesktop.DBus \
  / org.freedesktop.DBus.ListActivatableNames 2>/dev/null | grep -o 'string "[^"]*"')
[ "$activatable" = 'string "org.freedesktop.DBus"' ] && pass "the test bus activates nothing of the desktop" \
  || fail "the test bus can start: $activatable"

[ "$failures" -eq 0 ] && echo "all set-up script checks passed"
exit $((failures > 0))

#!/usr/bin/env bash
# Installs the Debian packages Tilora needs: by default what building and running the program
# needs; with --tests also what the tests and the benchmarks add (the headless session, the
# browser for the page tests, the other screenshot tools of the speed comparisons...).
# Safe to run again: it only asks apt for what is missing.
#   usage: install-deps.sh [--tests] [--list]   (--list prints the packages and installs nothing)
set -euo pipefail

with_tests=false
list_only=false
for arg in "$@"; do
  case "$arg" in
    --tests) with_tests=true ;;
    --list) list_only=true ;;
    *) echo "usage: $0 [--tests] [--list]" >&2; exit 2 ;;
  esac
done

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # image and compression codecs
  libdeflate-dev libpng-dev libbrotli-dev
  # desktop backend
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev libxrandr-dev libxcomposite-dev
  libxfixes-dev libayatana-appindicator3-dev libdbusmenu-glib-dev
  # text recognition
  libtesseract-dev libleptonica-dev tesseract-ocr-fra tesseract-ocr-eng
  # updates
  libcurl4-openssl-dev libsodium-dev libarchive-dev minisign openssl
  # page build
  nodejs
)
test_packages=(
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # headless test session
  xvfb xauth openbox dbus dbus-x11 xdotool xclip x11-xserver-utils x11-utils x11-xkb-utils feh python3
  # popups with and without a compositing manager, compared by pixels
  xcompmgr imagemagick
  # Debian's default font: the pages' layout is checked in it
  fonts-dejavu-core
  # other screenshot tools, run (never read) for the speed comparisons in bench/, and the load
  # the loaded comparison runs under, and the tracers of the start-up and capture breakdowns
  # (strace also kills the library's multi-step writes at each step in the kill-point tests)
  scrot maim flameshot ksnip libxtst-dev stress-ng strace gdb
  # the text recognition's peer: the tesseract command line on the same picture
  tesseract-ocr
  # page tests
  chromium
  # fuzz targets (clang with libFuzzer and the sanitizers)
  clang-14 libclang-rt-14-dev
)
if $with_tests; then packages+=("${test_packages[@]}"); fi
if $list_only; then printf '%s\n' "${packages[@]}"; exit 0; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "[install] paquets manquants : ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

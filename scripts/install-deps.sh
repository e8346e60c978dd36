#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tilora needs.
# Safe to run again: it only asks apt for what is missing.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  # image and compression codecs
  libdeflate-dev libpng-dev libbrotli-dev
  # desktop backend
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev libxrandr-dev libxcomposite-dev
  libxfixes-dev libayatana-appindicator3-dev libdbusmenu-glib-dev
  # text recognition
  libtesseract-dev libleptonica-dev tesseract-ocr-fra tesseract-ocr-eng
  # updates
  libcurl4-openssl-dev libsodium-dev libarchive-dev minisign openssl
  # headless test session
  xvfb xauth openbox dbus dbus-x11 xdotool xclip x11-xserver-utils x11-utils feh python3
  # other screenshot tools, run (never read) for the speed comparisons in bench/
  scrot maim flameshot ksnip libxtst-dev
  # page build and page tests
  nodejs chromium
)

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

#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Idempotent: it only calls
# apt-get when a package is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3 clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  # The reference the fast-paths benchmark measures the filter and the parser against.
  libsqlite3-dev
  zlib1g-dev libbz2-dev libicu-dev
  libssl-dev libcrypto++-dev
  qt6-base-dev libxlsxwriter-dev fonts-dejavu-core
  # Mail over SMTP with TLS, and ZIP backups.
  libcurl4-openssl-dev libzip-dev
  # Liberation Sans has Arial's widths; fontconfig gives it for the templates' Arial.
  fonts-liberation2
  # Qt's own texts (buttons, file and print dialogs) in the languages Debian ships.
  qt6-translations-l10n
  poppler-utils
  # The fuzz targets (fuzz/): clang with its sanitizer and libFuzzer runtimes.
  clang libclang-rt-14-dev
  # The print spooler's lp: the program prints document files (invoices) through it.
  cups-client
  # The program in a real X window (tests/e2e): the X server without a screen and xvfb-run,
  # with xauth, which xvfb-run calls and xvfb only recommends; xdotool finds windows and
  # types, ImageMagick saves the screen, faketime pins the date, and python3-xlib sends the
  # close request (tests/e2e/close_window.py).
  xvfb xauth xdotool imagemagick faketime python3-xlib
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

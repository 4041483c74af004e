#!/usr/bin/env bash
# Installs every Debian package the launcher's build and tests need.
# Runs apt-get only when something is missing; needs root for that.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  # runtime libraries
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev
  libzip-dev libarchive-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libsecret-1-dev zlib1g-dev
  # tests, benchmarks and the picture script
  libgtest-dev libgmock-dev libcpp-httplib-dev openssl
  openjdk-17-jdk-headless xvfb xauth dbus dbus-x11 gnome-keyring
  chromium curl aria2 imagemagick webp x11-utils libxtst-dev
  # the window's frame under Xvfb: a compositor alone, and a compositing window manager
  xcompmgr xfwm4
  # the window's accessibility tree: the AT-SPI bus and registry, and the client library that reads it
  at-spi2-core libatspi2.0-dev
  # fuzz targets: clang 19 with libFuzzer and the sanitizer runtimes, llvm 19's symbolizer
  clang-19 libclang-rt-19-dev llvm-19
  # the format check of the C++ sources
  clang-format-19
)
# Node.js may come from another repository with npm bundled; take Debian's only when absent.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

#!/bin/sh
# Installs every Debian package that building, testing and running Ormena needs.
# Safe to run again: apt-get skips what is already installed.
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
  qt6-qpa-plugins qt6-translations-l10n
  libsqlite3-dev sqlite3
  postgresql postgresql-contrib libpq-dev
  libzip-dev zlib1g-dev libisal-dev libexpat1-dev libxlsxwriter-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libreoffice-writer libreoffice-calc libreoffice-dev libreoffice-l10n-ru
  xvfb xauth x11-utils fonts-dejavu-core fonts-liberation
  adwaita-icon-theme hicolor-icon-theme
  dpkg-dev file python3
  clang-14 libclang-rt-14-dev
  poppler-utils
"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $PACKAGES

#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need.
# Idempotent and quiet when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config
  qt6-base-dev qt6-image-formats-plugins fonts-dejavu-core libexif-dev libssl-dev zlib1g-dev libexpat1-dev
  unixodbc-dev odbc-mariadb mariadb-server
  python3 python3-aiosmtpd python3-pyftpdlib
  libgtest-dev libgmock-dev libbenchmark-dev
  fd-find
  inotify-tools
  hashdeep
  gdu
  clang libclang-rt-dev
  rsync
  jdupes rmlint fdupes
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

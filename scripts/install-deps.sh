#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git ca-certificates
  libwebkit2gtk-4.1-dev libsodium-dev libargon2-dev nlohmann-json3-dev
  libcurl4-openssl-dev libssl-dev libarchive-dev libpoppler-cpp-dev libsndfile1-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libpulse-dev
  libbrotli-dev brotli libicu-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  xvfb xauth webkit2gtk-driver chromium pulseaudio pulseaudio-utils ffmpeg python3 openssl
  curl dbus-daemon
  gstreamer1.0-pulseaudio gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  bubblewrap xdg-dbus-proxy
  clang-14 libclang-rt-14-dev
)
# Node.js: any installed version from 18 on will do; Debian's own otherwise.
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs npm); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  # Another package run (an automatic update at boot) may hold the package lock for a while:
  # wait up to 5 minutes for it instead of failing at once.
  lock_wait=(-o DPkg::Lock::Timeout=300)
  # The option does not cover the lock of the package lists that `update` takes: try again.
  deadline=$((SECONDS + 300))
  until "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -q; do
    if ((SECONDS >= deadline)); then
      echo "apt-get update kept failing for 5 minutes" >&2
      exit 1
    fi
    echo "apt-get update failed (package lists locked?); trying again in 10 s" >&2
    sleep 10
  done
  "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's build and test tools, exactly as locked.
if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
  (cd ui && npm ci --no-audit --no-fund)
fi

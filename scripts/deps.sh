#!/usr/bin/env bash
# Installs the Debian packages that a build needs and that are missing.
# As root it runs apt-get itself; otherwise it prints the exact line to run and fails.
# Usage: scripts/deps.sh build|test|package
set -euo pipefail

build_packages=(cmake g++ make pkg-config libtermkey-dev libunibilium-dev libcups2-dev libasound2-dev
  libcairo2-dev libfontconfig-dev libpaper-dev fonts-dejavu-core)
test_packages=(libgtest-dev libgmock-dev libvterm-dev cups-daemon cups-client dpkg-dev mandoc poppler-utils)
# cpack's DEB generator computes Depends with dpkg-shlibdeps.
package_packages=(dpkg-dev)

wanted=("${build_packages[@]}")
case "${1:-build}" in
  test) wanted+=("${test_packages[@]}") ;;
  package) wanted=("${package_packages[@]}") ;;
esac

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are missing. Install them with:" >&2
  echo "  sudo $line" >&2
  exit 1
fi
echo "Installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages that a build needs and that are missing.
# As root it runs apt-get itself; otherwise it prints the exact line to run and fails.
# Usage: scripts/deps.sh build|test|package|fuzz|lint
#        scripts/deps.sh --list build|test|package|fuzz|lint   prints that list's packages only
#          (the packages a build of that kind needs beyond the build's own; README shows these)
set -euo pipefail

build_packages=(cmake g++ make pkg-config libtermkey-dev libunibilium-dev libcups2-dev libcupsimage2-dev libasound2-dev
  libcairo2-dev libfontconfig-dev libfreetype-dev libharfbuzz-dev zlib1g-dev libpaper-dev fonts-dejavu-core)
# The layout and naming checks (scripts/check-format, scripts/check-tidy) that CI runs after the tests.
lint_packages=(clang-format-16 clang-tidy-16)
test_packages=(libgtest-dev libgmock-dev libvterm-dev cups-daemon cups-client dpkg-dev mandoc poppler-utils
  cups-ipp-utils avahi-daemon dbus-daemon lintian cups-filters qpdf "${lint_packages[@]}")
# cpack's DEB generator computes Depends with dpkg-shlibdeps.
package_packages=(dpkg-dev)
# Debian 12's clang-14 cannot compile std::source_location with its libstdc++; 16 can.
fuzz_packages=(clang-16 libclang-rt-16-dev libvterm-dev)

if [ "${1:-}" = --list ]; then
  case "${2:-}" in
    build) echo "${build_packages[*]}" ;;
    test) echo "${test_packages[*]}" ;;
    package) echo "${package_packages[*]}" ;;
    fuzz) echo "${fuzz_packages[*]}" ;;
    lint) echo "${lint_packages[*]}" ;;
    *) echo "Usage: $0 --list build|test|package|fuzz|lint" >&2; exit 2 ;;
  esac
  exit 0
fi

wanted=("${build_packages[@]}")
case "${1:-build}" in
  build) ;;
  test) wanted+=("${test_packages[@]}") ;;
  package) wanted=("${package_packages[@]}") ;;
  fuzz) wanted+=("${fuzz_packages[@]}") ;;
  lint) wanted=("${lint_packages[@]}") ;;
  *) echo "Usage: $0 build|test|package|fuzz|lint" >&2; exit 2 ;;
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

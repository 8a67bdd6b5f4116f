#!/usr/bin/env bash
# The Debian package of a built tree, made as scripts/package makes it: what it holds,
# that the unpacked program runs, and (as root) that dpkg installs and removes it.
# Usage: package_test.sh BUILD_DIR [HARDENED]   (HARDENED: ON when the build has the hardening flags)
set -euo pipefail
build_dir=$1
hardened=${2:-ON}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

version=$("$build_dir/quendravil" --version)
number=${version#quendravil }

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack did not make the package"; exit 1; }
deb=$(ls "$work"/out/quendravil_"$number"_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { ls "$work/out" >&2; fail "no quendravil_${number}_ARCH.deb"; exit 1; }

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quendravil ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$number" ] || fail "Version: $(field Version), the program says $number"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[ -n "$(field Section)" ] || fail "no Section"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
for library in libc6 libstdc++6 libtermkey1 libcups2 libasound2; do
  field Depends | grep -q "\b$library\b" || fail "Depends lacks $library (shlibdeps): $(field Depends)"
done
for package in avahi-daemon fonts-dejavu-core; do
  field Recommends | grep -q "\b$package\b" || fail "Recommends lacks $package: $(field Recommends)"
done
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -gt 2 ] || fail "no long description: $description"
if printf '%s\n' "$description" | awk 'length > 80 { found = 1 } END { exit !found }'; then
  fail "a description line is wider than 80 columns"
fi

# Built as Debian builds its packages: the program's ELF says so, and lintian finds
# no hardening flag missing. The sanitizer builds bring their own instrumentation.
if [ "$hardened" = ON ]; then
  program=$build_dir/quendravil
  readelf -d "$program" | grep -q 'FLAGS.*BIND_NOW' || fail "not linked with -z now (no BIND_NOW)"
  readelf -lW "$program" | grep -q GNU_RELRO || fail "not linked with -z relro (no GNU_RELRO segment)"
  readelf -d "$program" | grep -q 'FLAGS_1.*PIE' || fail "not a position-independent executable"
  symbols=$(readelf --dyn-syms -W "$program")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protection (__stack_chk_fail not used)"
  grep -qE '__[a-z0-9_]+_chk@' <<<"$symbols" || fail "no fortified libc call (__*_chk not used)"
  if command -v lintian >/dev/null; then
    tags=$(lintian --display-info --tag-display-limit 0 "$deb" 2>/dev/null | grep ': hardening-' || true)
    [ -z "$tags" ] || fail "lintian: $tags"
  else
    fail "lintian is not installed (scripts/deps.sh test installs it)"
  fi
else
  echo "a sanitizer build: the hardening flags are not looked for"
fi

# Where Debian keeps each part.
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in ./usr/bin/quendravil \
            ./usr/share/man/man1/quendravil.1.gz \
            ./usr/share/doc/quendravil/copyright \
            ./usr/share/doc/quendravil/changelog.gz \
            ./usr/share/doc/quendravil/README.md \
            ./usr/share/doc/quendravil/LICENSE \
            ./usr/share/doc/quendravil/docs/printing.md \
            ./usr/share/doc/quendravil/examples/control.fil; do
  grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done
if grep -v '^\./usr/' <<<"$contents" | grep -q .; then
  fail "files outside /usr: $(grep -v '^\./usr/' <<<"$contents" | tr '\n' ' ')"
fi
dpkg-deb -c "$deb" | awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' >&2 ||
  fail "files not owned by root"

# cmake --install puts the same files in the same places.
DESTDIR="$work/destdir" cmake --install "$build_dir" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
installed_files=$(cd "$work/destdir" && find . -type f | sort)
packed_files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$installed_files" = "$packed_files" ] ||
  fail "cmake --install and the package differ: $(diff <(echo "$packed_files") <(echo "$installed_files") | tr '\n' ' ')"

# Unpacked into a root of its own, the program runs and the manual page is whole.
dpkg-deb -x "$deb" "$work/root"
unpacked=$("$work/root/usr/bin/quendravil" --version) || fail "the unpacked program failed"
[ "$unpacked" = "$version" ] || fail "the unpacked program says '$unpacked', not '$version'"
gzip -dc "$work/root/usr/share/man/man1/quendravil.1.gz" | grep -q '^\.SH SYNOPSIS' ||
  fail "the packed manual page is not the page"
cmp -s "$work/root/usr/share/doc/quendravil/copyright" "$(dirname "$0")/../../LICENSE" ||
  fail "the copyright file is not LICENSE"
# The title screen's notice names the holder that LICENSE names.
holder=$(grep -m1 '^Copyright' "$(dirname "$0")/../../LICENSE")
grep -qaF -- "$holder" "$work/root/usr/bin/quendravil" || fail "the title screen does not show '$holder'"

# Installed for real, as root, and removed again; a quendravil installed before the
# test belongs to the machine's owner, and is left alone.
if [ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null; then
  if dpkg-query -W -f='${Status}' quendravil 2>/dev/null | grep -q 'install ok installed'; then
    echo "quendravil is installed on this machine already: dpkg -i and -r not tried"
  else
    # Another dpkg run (an apt-get of a neighbour) holds the lock for a while.
    with_lock() {
      for _ in $(seq 60); do
        "$@" >"$work/dpkg.log" 2>&1 && return 0
        grep -q 'lock' "$work/dpkg.log" || break
        sleep 1
      done
      cat "$work/dpkg.log" >&2
      return 1
    }
    if with_lock dpkg -i "$deb"; then
      installed=$(/usr/bin/quendravil --version) || fail "the installed program failed"
      [ "$installed" = "$version" ] || fail "the installed program says '$installed'"
      dpkg -L quendravil | grep -qx /usr/bin/quendravil || fail "dpkg -L does not list /usr/bin/quendravil"
      with_lock dpkg -r quendravil || fail "dpkg -r failed"
      [ ! -e /usr/bin/quendravil ] || fail "/usr/bin/quendravil is still there after dpkg -r"
      [ ! -e /usr/share/doc/quendravil/README.md ] || fail "the docs are still there after dpkg -r"
    else
      fail "dpkg -i failed"
    fi
  fi
else
  echo "not root: dpkg -i and -r not tried"
fi

[ "$failures" -eq 0 ] || exit 1
echo "package $(basename "$deb") checked"

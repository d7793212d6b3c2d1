#!/usr/bin/env bash
# Builds the Debian package from this build folder with CPack and checks its
# metadata and contents: name, version, architecture, the library dependencies
# found by dpkg-shlibdeps, the maintainer scripts (user atm, /var/lib/atm
# owned by it and private), the units, the rotation rule as a conffile, and
# the install tree under /usr.
#
#   package_test.sh BUILD_DIR VERSION
set -uo pipefail
BUILD_DIR=$1 VERSION=$2
command -v dpkg-shlibdeps >/dev/null || { echo "dpkg-shlibdeps (dpkg-dev) is not installed"; exit 77; }

OUT=$(mktemp -d /tmp/atm-package-test.XXXXXX)
trap 'rm -rf "$OUT"' EXIT
FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }

cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$OUT" >"$OUT/cpack.log" 2>&1 || { cat "$OUT/cpack.log"; exit 1; }
ARCH=$(dpkg --print-architecture)
DEB=$OUT/atm_${VERSION}_${ARCH}.deb
[[ -f $DEB ]] || { fail "no $DEB"; ls "$OUT"; exit 1; }

field() { dpkg-deb --field "$DEB" "$1"; }
[[ $(field Package) == atm ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$VERSION" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$ARCH" ]] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for dependency in libc6 libstdc++6 libsqlite3-0 libncursesw6 libsystemd0 adduser; do
  [[ ", $depends," == *", $dependency"[\ ,]* ]] || fail "Depends lacks $dependency: $depends"
done
# Our own libraries are in the package, never dependencies.
[[ $depends != *atm* && $depends != *GVIdc* ]] || fail "Depends names a private library: $depends"

dpkg-deb --info "$DEB" >"$OUT/info"
for script in postinst prerm postrm; do
  grep -qE "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script " "$OUT/info" || fail "no executable $script"
done
dpkg-deb --control "$DEB" "$OUT/control"
[[ $(cat "$OUT/control/conffiles") == /etc/logrotate.d/atm ]] || fail "conffiles: $(cat "$OUT/control/conffiles")"
for script in postinst prerm postrm; do sh -n "$OUT/control/$script" || fail "$script does not parse"; done
sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$OUT/control/postinst" | grep -qE 'adduser --system --group .* atm$' || fail "postinst does not create the user atm"
grep -q 'install -d -o atm -g atm -m 0700 /var/lib/atm' "$OUT/control/postinst" || fail "postinst does not create /var/lib/atm"

dpkg-deb --contents "$DEB" | awk '{print $1, $6}' >"$OUT/contents"
for entry in "-rwxr-xr-x ./usr/bin/VELDRIXCE" "-rwxr-xr-x ./usr/bin/QL_DOD4OR" "-rwxr-xr-x ./usr/bin/Korrin" \
             "-rwxr-xr-x ./usr/bin/atmctl" "-rwxr-xr-x ./usr/bin/vexbox" "-rwxr-xr-x ./usr/bin/mypinpad" \
             "-rw-r--r-- ./usr/lib/atm/libatm_os.so" "-rw-r--r-- ./usr/lib/atm/libDR300_1372.so" \
             "-rw-r--r-- ./usr/lib/atm/libGVIdc30.so" "-rw-r--r-- ./usr/lib/atm/libGVTtu30.so" \
             "-rw-r--r-- ./usr/lib/atm/libPX7100DLL.so" "-rw-r--r-- ./usr/lib/atm/libVistra.so" \
             "-rw-r--r-- ./usr/lib/atm/libQLTraceLogger.so" \
             "-rw-r--r-- ./usr/lib/systemd/system/atm-card-reader@.service" \
             "-rw-r--r-- ./usr/lib/systemd/system/atm-text-terminal@.service" \
             "-rw-r--r-- ./usr/lib/systemd/system/atm-terminal-simulator.service" \
             "-rw-r--r-- ./etc/logrotate.d/atm" "-rw-r--r-- ./usr/share/atm/config/defaults.reg" \
             "-rw-r--r-- ./usr/share/man/man1/atmctl.1" "-rw-r--r-- ./usr/share/bash-completion/completions/atmctl" \
             "-rw-r--r-- ./usr/share/doc/atm/README.md"; do
  grep -qxF -- "$entry" "$OUT/contents" || fail "contents lack '$entry'"
done
# Everything under /usr or /etc; nothing from a build prefix or the tests.
grep -vE ' \./(usr|etc)/' "$OUT/contents" | grep -vE ' \./$' && fail "files outside /usr and /etc"
grep -E 'usr/local|_test|variants|AtmTestModule' "$OUT/contents" && fail "unexpected files"
dpkg-deb --fsys-tarfile "$DEB" | tar -xO ./usr/lib/systemd/system/atm-card-reader@.service >"$OUT/unit"
grep -qx 'ExecStart=/usr/bin/VELDRIXCE SERVICE:%i' "$OUT/unit" || fail "card reader unit: $(grep ExecStart "$OUT/unit")"

((FAILURES == 0)) && echo "package $(basename "$DEB"): ok"
((FAILURES == 0))

#!/usr/bin/env bash
# Builds the Debian package from this build folder with CPack and checks its
# metadata and contents: name, version, architecture, the library dependencies
# found by dpkg-shlibdeps, the maintainer scripts, the units, the rotation
# rule as a conffile, and the install tree under /usr; then, as the
# superuser, installs it with dpkg in throw-away overlays of /usr, /etc and
# /var (user atm, /var/lib/atm owned by it and private, a service run as atm,
# purge).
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
             "-rw-r--r-- ./usr/lib/systemd/system/atm-hub.service" "-rwxr-xr-x ./usr/bin/atmhub" \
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

# Installed for real where that cannot touch this machine: as the superuser,
# in a private mount namespace with /usr, /etc and /var behind throw-away
# overlays. dpkg -i must create the user atm and its private root, which atm
# can initialise and run a service in, and --purge must remove the root.
installed_check() {
  set -u
  local layer
  for layer in usr etc var; do
    mkdir -p "$OUT/$layer.upper" "$OUT/$layer.work"
    mount -t overlay overlay -o "lowerdir=/$layer,upperdir=$OUT/$layer.upper,workdir=$OUT/$layer.work" "/$layer" || return 90
  done
  dpkg -i "$DEB" >"$OUT/dpkg.log" 2>&1 || { echo "FAIL: dpkg -i"; cat "$OUT/dpkg.log"; return 1; }
  getent passwd atm >/dev/null || { echo "FAIL: no user atm"; return 1; }
  [[ $(stat -c '%U:%G %a' /var/lib/atm) == "atm:atm 700" ]] || { echo "FAIL: /var/lib/atm is $(stat -c '%U:%G %a' /var/lib/atm)"; return 1; }
  local as_atm=(setpriv --reuid=atm --regid=atm --init-groups env ATM_ROOT=/var/lib/atm)
  "${as_atm[@]}" atmctl root init >/dev/null || { echo "FAIL: root init as atm"; return 1; }
  "${as_atm[@]}" VELDRIXCE SERVICE:CardReader1 2>"$OUT/service.err" &
  local service=$! status_line="" tries
  for tries in $(seq 50); do
    status_line=$(ATM_ROOT=/var/lib/atm atmctl status 2>&1 | grep 'CardReader1: running' || true)
    [[ -n $status_line ]] && break
    sleep 0.1
  done
  kill -TERM $service
  wait $service || { echo "FAIL: the service exits $?"; cat "$OUT/service.err"; return 1; }
  [[ -n $status_line ]] || { echo "FAIL: atmctl status as root does not show the service"; return 1; }
  [[ -z $(find /var/lib/atm ! -user atm) ]] || { echo "FAIL: files in /var/lib/atm not owned by atm"; return 1; }
  dpkg --purge atm >>"$OUT/dpkg.log" 2>&1 || { echo "FAIL: dpkg --purge"; return 1; }
  [[ ! -e /var/lib/atm ]] || { echo "FAIL: /var/lib/atm left after purge"; return 1; }
  echo "installed with dpkg -i, root initialised and served as atm, purged: ok"
}
if (($(id -u) == 0)) && unshare --mount true 2>/dev/null; then
  export -f installed_check
  export DEB OUT
  unshare --mount bash -c installed_check
  case $? in
    0) ;;
    90) echo "not installed for real (overlay mounts are not allowed here)" ;;
    *) fail "installing the package" ;;
  esac
else
  echo "not installed for real (needs the superuser and a private mount namespace)"
fi

((FAILURES == 0)) && echo "package $(basename "$DEB"): ok"
((FAILURES == 0))

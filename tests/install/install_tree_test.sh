#!/usr/bin/env bash
# The installed tree stands on its own: the layout, run paths and texts name
# no build or source folder, every program reports its version, and the
# demo's customer session runs from the installed programs while the source
# and build folders are hidden behind empty mounts.
#
#   install_tree_test.sh DESTDIR SOURCE_DIR BUILD_DIR
set -uo pipefail
DEST=$1 SOURCE_DIR=$2 BUILD_DIR=$3
PREFIX=$DEST/usr
FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }

for path in bin/VELDRIXCE bin/QL_DOD4OR bin/Korrin bin/atmctl bin/vexbox bin/mypinpad \
            lib/atm/libatm_os.so lib/atm/libGVIdc30.so lib/atm/libGVTtu30.so lib/atm/libDR300_1372.so \
            lib/atm/libPX7100DLL.so lib/atm/libVistra.so lib/atm/libQLTraceLogger.so \
            share/atm/config/defaults.reg share/atm/demo/demo.sh share/doc/atm/README.md \
            share/atm/prometheus/atm-rules.yml share/doc/atm/FLEET.md \
            share/man/man1/atmctl.1 share/bash-completion/completions/atmctl \
            lib/systemd/system/atm-card-reader@.service lib/systemd/system/atm-text-terminal@.service \
            lib/systemd/system/atm-terminal-simulator.service lib/systemd/system/atm-hub.service; do
  [[ -e $PREFIX/$path ]] || fail "missing $path"
done
# A /usr install puts the rotation rule in /etc.
[[ -e $DEST/etc/logrotate.d/atm ]] || fail "missing /etc/logrotate.d/atm"

# Run paths are relative to the installed files, and no text names the trees.
while IFS= read -r -d '' file; do
  if head -c4 "$file" | grep -q 'ELF'; then
    runpath=$(readelf -d "$file" | grep -E 'RUNPATH|RPATH' || true)
    case "$file" in
      */bin/*) [[ $runpath == *'[$ORIGIN/../lib/atm]'* ]] || fail "$file run path: $runpath" ;;
      *) [[ -z $runpath || $runpath == *'[$ORIGIN]'* ]] || fail "$file run path: $runpath" ;;
    esac
  elif grep -qF -e "$SOURCE_DIR" -e "$BUILD_DIR" "$file"; then
    fail "$file names the source or build folder"
  fi
done < <(find "$DEST" -type f -print0)

for program in VELDRIXCE QL_DOD4OR Korrin atmctl vexbox mypinpad; do
  line=$("$PREFIX/bin/$program" --version) || fail "$program --version exits $?"
  [[ $line =~ ^$program\ [0-9]+\.[0-9]+\.[0-9]+\ \(git\ ([0-9a-f]{7,}(-dirty)?|unknown)\)$ ]] ||
    fail "$program --version: '$line'"
done

# The session, with the trees out of reach. Needs a private mount namespace.
if ! unshare --mount --map-root-user true 2>/dev/null; then
  echo "cannot hide the build tree (no private mount namespace here); layout checked only"
  ((FAILURES == 0)) && exit 77
  exit 1
fi
ROOT=$(mktemp -d /tmp/atm-installed-demo.XXXXXX)
OUT=$ROOT.out
trap 'rm -rf "$ROOT" "$OUT"' EXIT
# shellcheck disable=SC2016
unshare --mount --map-root-user env -u ATM_BUILD_DIR -u ATM_LIB_DIR -u ATM_CONFIG_DIR \
  ATM_ROOT="$ROOT" bash -c '
    for tree in "$2" "$1"; do mount -t tmpfs none "$tree" || exit 90; done
    [[ -z $(ls -A "$1") ]] || exit 91
    exec "$3/share/atm/demo/demo.sh"' _ "$SOURCE_DIR" "$BUILD_DIR" "$PREFIX" >"$OUT" 2>&1
status=$?
if ((status != 0)); then
  fail "the demo from the installed tree exits $status"
  tail -30 "$OUT"
fi
grep -qF "Demo finished: every step succeeded." "$OUT" || fail "the demo did not finish"
grep -qF "$PREFIX/bin/atmctl" "$OUT" || fail "the demo did not use the installed atmctl"

((FAILURES == 0)) && echo "installed tree: ok"
((FAILURES == 0))

#!/usr/bin/env bash
# systemd-analyze verify on every installed unit (templates through one
# instance each), in a copy of the install tree that also holds the system's
# own units, so the check sees the installed program paths. Any message fails.
#
#   units_verify_test.sh DESTDIR
set -uo pipefail
DEST=$1
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed"; exit 77; }

ROOT=$(mktemp -d /tmp/atm-units-verify.XXXXXX)
trap 'rm -rf "$ROOT"' EXIT
cp -a "$DEST/." "$ROOT/"
mkdir -p "$ROOT/etc/systemd/system"
cp -rn /usr/lib/systemd/system/. "$ROOT/usr/lib/systemd/system/" 2>/dev/null || true
# One user atm in the copy, as the package creates it.
mkdir -p "$ROOT/etc"
printf 'atm:x:990:990::/var/lib/atm:/usr/sbin/nologin\n' >>"$ROOT/etc/passwd"
printf 'atm:x:990:\n' >>"$ROOT/etc/group"

units=()
for file in "$DEST"/usr/lib/systemd/system/atm-*.service; do
  name=${file##*/}
  [[ $name == *@.service ]] && name=${name%@.service}@Instance1.service
  units+=("$name")
done
((${#units[@]} >= 4)) || { echo "FAIL: only ${#units[@]} units installed"; exit 1; }
output=$(systemd-analyze verify --man=no --root="$ROOT" "${units[@]}" 2>&1)
status=$?
echo "verified: ${units[*]}"
if ((status != 0)) || [[ -n $output ]]; then
  echo "FAIL: systemd-analyze verify exits $status:"
  echo "$output"
  exit 1
fi

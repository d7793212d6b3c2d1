#!/usr/bin/env bash
# atmctl and a device root of another user, as with the installed services'
# /var/lib/atm (owner atm, 0700):
# - a caller who may not read the root is told so, with the owner and how to
#   ask as that user, and atmctl status exits 1;
# - run as the superuser, atmctl acts as the root's owner, so the files it
#   creates there (registry, NVRAM) belong to that owner, and status works.
# The second half needs the superuser; without it only the first half runs.
#
#   root_access_test.sh ATMCTL
set -uo pipefail
ATMCTL=$1
FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }

ROOT=$(mktemp -d /tmp/atm-root-access.XXXXXX)
trap 'rm -rf "$ROOT"' EXIT
chmod 0755 "$ROOT"
export ATM_ROOT=$ROOT/atm

if (($(id -u) == 0)); then
  OTHER=nobody
  mkdir -m 0700 "$ATM_ROOT" && chown "$OTHER:" "$ATM_ROOT"
  # An unrelated caller: neither the owner nor the superuser.
  as_stranger() { setpriv --reuid=daemon --regid=daemon --clear-groups "$@"; }
else
  OTHER=$(id -un)
  mkdir -m 0000 "$ATM_ROOT"
  as_stranger() { "$@"; }
fi

out=$(as_stranger "$ATMCTL" status 2>&1)
status=$?
((status == 1)) || fail "status by a stranger exits $status"
[[ $out == *"cannot read the device root $ATM_ROOT"* ]] || fail "no clear message: $out"
[[ $out == *"belongs to the user '$OTHER'"* && $out == *"sudo -u $OTHER ATM_ROOT=$ATM_ROOT"* ]] ||
  fail "the message does not name the owner and the way in: $out"

if (($(id -u) == 0)); then
  "$ATMCTL" root init >/dev/null || fail "root init as the superuser"
  "$ATMCTL" reg set 'HKLM\SOFTWARE\ATM\Test' Value dword:1 || fail "reg set as the superuser"
  foreign=$(find "$ATM_ROOT" ! -user "$OTHER" | head -5)
  [[ -z $foreign ]] || fail "files not owned by $OTHER: $foreign"
  out=$("$ATMCTL" status 2>&1) || fail "status as the superuser exits $?: $out"
  [[ $out == *"device root: $ATM_ROOT"* ]] || fail "status as the superuser: $out"
else
  chmod 0700 "$ATM_ROOT"
fi
((FAILURES == 0)) && echo "root access: ok"
((FAILURES == 0))

#!/usr/bin/env bash
# atmctl and a device root of another user, as with the installed services'
# /var/lib/atm (owner atm, 0700):
# - a caller who may not read the root is told so, with the owner and how to
#   ask as that user, by status and by every other command, which exit 1;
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

# Every command that works on the root gives that reason, not a vaguer
# failure of its own ("not running", "registry storage error").
commands=(
  "xfs send CardReader1 Common.Status" "xfs list" "xfs watch CardReader1"
  "reg get HKLM\\SOFTWARE\\ATM" "reg set HKLM\\SOFTWARE\\ATM\\Test Value dword:1"
  "reader status" "reader dip --card mag_only" "board status" "board door open"
  "nvram read 3 384 10" "pinpad stop" "terminal state" "root init"
)
for command in "${commands[@]}"; do
  read -ra words <<<"$command"
  out=$(as_stranger "$ATMCTL" "${words[@]}" 2>&1)
  status=$?
  ((status == 1)) || fail "'$command' by a stranger exits $status: $out"
  [[ $out == "atmctl: ${words[0]}: cannot read the device root $ATM_ROOT"* ]] ||
    fail "'$command' by a stranger does not give the reason: $out"
done
out=$(as_stranger "$ATMCTL" root path 2>&1) || fail "root path by a stranger exits $?"
[[ $out == "$ATM_ROOT" ]] || fail "root path by a stranger: $out"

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

#!/usr/bin/env bash
# Runs the demo on a private device root with the already-built programs of
# $ATM_BUILD_DIR and checks its exit status, a few of its printed results,
# that every file the session left in the root is private, and that no
# process of that root is left behind.
#
#   demo_session_test.sh success|chip_fault DEMO_SCRIPT [NINJA]
#
# With NINJA, the demo runs on a copy of only the programs, libraries and
# configuration that the build's atm_demo target makes (what `./atm demo`
# builds on a fresh clone), so a program or library the demo needs but that
# target lacks fails here.
set -uo pipefail

CASE=$1
DEMO=$2
NINJA=${3:-}
: "${ATM_BUILD_DIR:?ATM_BUILD_DIR must name the build folder}"

ROOT=$(mktemp -d /tmp/atm-demo-test.XXXXXX)
export ATM_ROOT=$ROOT
# A free loopback port for the demo's atmhub, so parallel runs never meet.
ATM_HUB_PORTS=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export ATM_HUB_PORTS
OUT=$ROOT.out
STAGE=$ROOT.build
FAILURES=0
cleanup() { rm -rf "$ROOT" "$OUT" "$STAGE"; }
trap cleanup EXIT

# Copies (hard links where possible) every file of bin/, lib/ and share/ that
# the commands of the atm_demo target write into $STAGE.
stage_demo_target() {
  local build=$ATM_BUILD_DIR commands path
  commands=$("$NINJA" -C "$build" -t commands atm_demo) || { echo "FAIL: ninja cannot list atm_demo"; exit 1; }
  {
    grep -oE ' -o (bin|lib)/[^ ]+' <<<"$commands" | sed 's/^ -o //'
    grep -oE "$build/share/[^ ]+" <<<"$commands" | sed "s|^$build/||"
  } | sort -u | while read -r path; do
    [[ -e $build/$path ]] || continue
    mkdir -p "$STAGE/$(dirname "$path")"
    cp -rl "$build/$path" "$STAGE/$path" 2>/dev/null || cp -r "$build/$path" "$STAGE/$path"
  done
}
if [[ -n $NINJA ]]; then
  stage_demo_target
  export ATM_BUILD_DIR=$STAGE
fi
BIN=$ATM_BUILD_DIR/bin

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    FAILURES=$((FAILURES + 1))
  fi
}
printed() { grep -qF -- "$1" "$OUT"; }

# Processes whose environment holds this device root.
processes_of_root() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "ATM_ROOT=$ROOT"; then
      echo "$pid $({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)"
    fi
  done
}

# The chip of the test card refuses to be activated; the demo must name the
# chip step and stop everything.
if [[ $CASE == chip_fault ]]; then
  "$BIN/atmctl" root init >/dev/null || { echo "FAIL: root init"; exit 1; }
  "$BIN/atmctl" reader fault ICCardActivate --times 1000000 --negative 23 || { echo "FAIL: fault injection"; exit 1; }
fi

# The time limit only stops a demo that hangs; how fast the demo runs is for
# a benchmark to measure, not for this test to judge.
START=$SECONDS
timeout 150 "$DEMO" >"$OUT" 2>&1
STATUS=$?
ELAPSED=$((SECONDS - START))

case "$CASE" in
  success)
    check "demo exits 0 (got $STATUS)" test "$STATUS" -eq 0
    check "atmhub names its publisher" printed "service publisher: ws://127.0.0.1:$ATM_HUB_PORTS/xfs4iot/v1.0/"
    check "discovery lists both services" printed "ws://127.0.0.1:$ATM_HUB_PORTS/xfs4iot/v1.0/TextTerminal1/"
    check "a command goes through atmhub" grep -qE "CardReader1 \(hub\) +Common.Status +success" "$OUT"
    check "both services answer online" printed "card reader:   device online"
    check "the card reader lists its interfaces" printed "CardReader1 offers the interfaces: Common CardReader"
    check "the text terminal lists its interfaces" printed "TextTerminal1 offers the interfaces: Common Lights TextTerminal"
    check "the terminal shows INSERT CARD" printed "| INSERT CARD"
    check "the ATR of the test card is shown" printed "ATR: 3B6800000073C84013009000"
    check "the chip answers the SELECT" printed "chip answered: 6F1A840E315041592E5359532E4444463031A5088801015F2D02656E9000"
    check "track 1 is read back" printed "track1: B4000000000000002^TEST/CARD^29121010000000000000000"
    check "track 2 is read back" printed "track2: 4000000000000002=29121010000000000000"
    check "track 3 is read back" printed "track3: 011234567890123456=000000000000000000000000"
    check "the PIN is echoed as stars" printed "| ****"
    check "the read returns the digits typed" printed "the read returned the 4 digits typed"
    check "the offline event is seen" printed "status event: device offline"
    check "the online event is seen" printed "status event: device online"
    check "the summary lists the PIN read" grep -qE "TextTerminal1 +TextTerminal.Read +success" "$OUT"
    check "the demo says it finished" printed "Demo finished: every step succeeded."
    # Everything the session created in the root is private to its user.
    EXPOSED=$(find "$ROOT" -mindepth 1 \( \( -type d ! -perm 0700 \) -o \( ! -type d ! -type l ! -perm 0600 \) \) \
      -printf '%m %P\n')
    check "every file of the root is 0600 and every folder 0700 (not: ${EXPOSED//$'\n'/; })" test -z "$EXPOSED"
    ;;
  chip_fault)
    check "demo exits 1 (got $STATUS)" test "$STATUS" -eq 1
    check "the failing step is named" printed "demo: FAILED at step: 4. Activate the chip"
    check "no success is claimed" sh -c "! grep -q 'Demo finished' '$OUT'"
    ;;
  *) echo "unknown case $CASE"; exit 2 ;;
esac

# The services and simulators may take a moment to vanish from /proc after
# being reaped; the demo waits for them, so none should remain at all.
LEFT=$(processes_of_root)
check "no process of the demo is left (found: ${LEFT//$'\n'/; })" test -z "$LEFT"
[[ -z $LEFT ]] || echo "$LEFT" | awk '{print $1}' | xargs -r kill -KILL 2>/dev/null

if ((FAILURES > 0)); then
  echo "---- demo output ----"
  cat "$OUT"
  exit 1
fi
echo "demo $CASE: all checks passed (${ELAPSED} s)"

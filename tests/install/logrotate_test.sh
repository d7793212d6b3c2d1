#!/usr/bin/env bash
# Rotates the services' trace files with the installed logrotate rule, many
# times while two writer threads append numbered lines, and checks that every
# line is found exactly once across the current and rotated files.
#
#   logrotate_test.sh RULE TRACE_WRITER
set -uo pipefail
RULE=$1 WRITER=$2
command -v logrotate >/dev/null || { echo "logrotate is not installed"; exit 77; }

ROOT=$(mktemp -d /tmp/atm-logrotate.XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$ROOT"' EXIT
export ATM_ROOT=$ROOT
# The writers look for a rotation once a (scaled) second; the test rotates
# several times a second.
export ATM_TIME_SCALE=0.02
TRACE=$ROOT/ATM/Trace
mkdir -p "$TRACE"
chmod -R 0700 "$ROOT"
# The rule as installed, pointed at this root and run as the current user.
sed -e "s|/var/lib/atm/|$ROOT/|" -e "s|^\(\s*\)su atm atm|\1su $(id -un) $(id -gn)|" "$RULE" >"$ROOT/rule"
grep -q "^$ROOT/ATM/Trace/\*.log {" "$ROOT/rule" || { echo "FAIL: unexpected rule:"; cat "$RULE"; exit 1; }

COUNT=20000
ROTATIONS=8
FAILURES=0
for kind in card terminal; do
  case $kind in
    card) log=$TRACE/VELDRIXCE.log; "$WRITER" card "$log" $COUNT & ;;
    terminal) log=$TRACE/QL_DOD4OR.log; "$WRITER" terminal $COUNT & ;;
  esac
  writer=$!
  rotations=0
  while kill -0 $writer 2>/dev/null && ((rotations < ROTATIONS)); do
    sleep 0.1
    [[ -s $log ]] || continue
    logrotate -f -s "$ROOT/state" "$ROOT/rule" || { echo "FAIL: logrotate exits $?"; FAILURES=$((FAILURES + 1)); }
    rotations=$((rotations + 1))
  done
  wait $writer || { echo "FAIL: $kind writer exits $?"; FAILURES=$((FAILURES + 1)); }
  # One more after the writer ended, so the oldest rotated files are compressed.
  logrotate -f -s "$ROOT/state" "$ROOT/rule"
  if ((rotations < 3)); then
    echo "FAIL: $kind: only $rotations rotations ran while the writer wrote"
    FAILURES=$((FAILURES + 1))
  fi
  ls "$TRACE" | grep -q "^${log##*/}\.[0-9]*\.gz$" || { echo "FAIL: $kind: nothing was compressed"; FAILURES=$((FAILURES + 1)); }

  # Every "<thread> <number>" line, from every file of this trace.
  for file in "$log"*; do
    case $file in *.gz) zcat "$file" ;; *) cat "$file" ;; esac
  done | tr -d '\r' | grep -oE '[ab] [0-9]+$' | sort >"$ROOT/seen"
  for thread in a b; do seq -f "$thread %.0f" 0 $((COUNT - 1)); done | sort >"$ROOT/expected"
  missing=$(comm -23 "$ROOT/expected" "$ROOT/seen" | wc -l)
  doubled=$(uniq -d "$ROOT/seen" | wc -l)
  echo "$kind: $rotations rotations, $(wc -l <"$ROOT/seen") lines found, $missing missing, $doubled twice"
  if ((missing != 0 || doubled != 0)); then
    FAILURES=$((FAILURES + 1))
    comm -23 "$ROOT/expected" "$ROOT/seen" | head -5
  fi
  rm -f "$TRACE"/* "$ROOT/state"
done
((FAILURES == 0))

#!/usr/bin/env bash
# atm_bench --only: the benchmarks named run and no others; an unknown name is
# refused with exit status 2 and named.
#
#   only_test.sh ATM_BENCH
set -uo pipefail
BENCH=$1
OUT=$(mktemp -d /tmp/atm-bench-only.XXXX)
trap 'rm -rf "$OUT"' EXIT
FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }

"$BENCH" --only key,nosuch --out "$OUT" >"$OUT/refused.out" 2>&1
status=$?
((status == 2)) || fail "an unknown benchmark name exits $status, not 2"
grep -q "no benchmark 'nosuch'" "$OUT/refused.out" || fail "the unknown name is not named: $(cat "$OUT/refused.out")"

"$BENCH" --quick --only key --out "$OUT/key" >"$OUT/key.out" 2>&1 || fail "--only key failed: $(tail -5 "$OUT/key.out")"
rows=$(grep -c '^| [A-Z]' "$OUT/key/results.md")
grep -q '^| Key to the application' "$OUT/key/results.md" || fail "the key row is missing"
((rows == 2)) || fail "--only key gave $((rows - 1)) rows: $(cat "$OUT/key/results.md")"

((FAILURES == 0)) && echo "atm_bench --only test passed"
exit $((FAILURES > 0))

#!/usr/bin/env bash
# How many simulated machines this host holds at idle: starts a fleet of N
# (default 10) with Prometheus scraping every 15 s, lets it settle, then
# measures over a window (default 60 s) the CPU time and the proportional
# resident memory (PSS, shared pages divided among their users) of every
# program of the machines, of Prometheus, and Prometheus' scrape durations.
# Prints one row and what 100 machines would cost by the same figures.
#
#   tools/fleet/density.sh [--machines N] [--seconds S]
#
# ATM_BUILD_DIR  folder with the programs in bin/ (default: build/dev)
set -uo pipefail
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
MACHINES=10
WINDOW=60
while [[ $# -gt 0 ]]; do
  case "$1" in
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --machines) MACHINES=${2:-}; shift 2 || { echo "density: --machines needs a number" >&2; exit 2; } ;;
    --seconds) WINDOW=${2:-}; shift 2 || { echo "density: --seconds needs a number" >&2; exit 2; } ;;
    *) echo "density: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done
[[ $MACHINES =~ ^[1-9][0-9]*$ && $WINDOW =~ ^[1-9][0-9]*$ ]] || { echo "density: numbers must be positive" >&2; exit 2; }

WORK=$(mktemp -d /tmp/atm-density.XXXX)
"$SCRIPT_DIR/fleet.sh" --machines "$MACHINES" --folder "$WORK" >"$WORK/fleet.out" 2>&1 &
FLEET_PID=$!
trap 'kill -TERM $FLEET_PID 2>/dev/null; wait $FLEET_PID 2>/dev/null; rm -rf "$WORK"' EXIT
for _ in $(seq 1 3000); do
  grep -q "fleet: ready" "$WORK/fleet.out" 2>/dev/null && break
  kill -0 "$FLEET_PID" 2>/dev/null || { cat "$WORK/fleet.out"; exit 1; }
  sleep 0.2
done
grep -q "fleet: ready" "$WORK/fleet.out" || { echo "density: the fleet did not get ready within 10 minutes" >&2; cat "$WORK/fleet.out" >&2; exit 1; }
# shellcheck disable=SC1091
source "$WORK/fleet.env"
sleep 30  # start-up work settles; Prometheus scrapes each hub twice

# The machines' programs (by their root) and Prometheus, without the
# scripts that only wait for them.
machine_pids() {
  local p
  for p in /proc/[0-9]*; do
    grep -qz "^ATM_ROOT=$WORK/" "$p/environ" 2>/dev/null || continue
    [[ $(cat "$p/comm" 2>/dev/null) == bash ]] && continue
    echo "${p#/proc/}"
  done
}
ticks() { local t=0 p; for p in "$@"; do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0))); done; echo $t; }
pss_kib() { local t=0 p; for p in "$@"; do t=$((t + $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0))); done; echo $t; }

mapfile -t PIDS < <(machine_pids)
HZ=$(getconf CLK_TCK)
m0=$(ticks "${PIDS[@]}"); p0=$(ticks "$PROMETHEUS_PID")
sleep "$WINDOW"
m1=$(ticks "${PIDS[@]}"); p1=$(ticks "$PROMETHEUS_PID")
mem=$(pss_kib "${PIDS[@]}"); pmem=$(pss_kib "$PROMETHEUS_PID")
scrape=$(python3 - "$PROMETHEUS" <<'PY'
import json, sys, urllib.parse, urllib.request
q = 'avg(avg_over_time(scrape_duration_seconds{job="atm"}[1m]))'
r = json.load(urllib.request.urlopen(sys.argv[1] + "api/v1/query?" + urllib.parse.urlencode({"query": q})))
print("%.1f" % (float(r["data"]["result"][0]["value"][1]) * 1000))
PY
)
series=$(python3 - "$PROMETHEUS" <<'PY'
import json, sys, urllib.parse, urllib.request
q = 'avg(scrape_samples_scraped{job="atm"})'
r = json.load(urllib.request.urlopen(sys.argv[1] + "api/v1/query?" + urllib.parse.urlencode({"query": q})))
print("%.0f" % float(r["data"]["result"][0]["value"][1]))
PY
)
awk -v n="$MACHINES" -v w="$WINDOW" -v hz="$HZ" -v m="$((m1 - m0))" -v p="$((p1 - p0))" -v mem="$mem" -v pmem="$pmem" \
    -v scrape="$scrape" -v series="$series" -v procs="${#PIDS[@]}" 'BEGIN {
  cpu = m / hz / w / n * 100; pcpu = p / hz / w * 100
  printf "| machines | programs | CPU per machine | PSS per machine | Prometheus CPU | Prometheus PSS | scrape time | series per machine |\n"
  printf "|---|---|---|---|---|---|---|---|\n"
  printf "| %d | %d | %.2f %% of a core | %.1f MiB | %.2f %% | %.0f MiB | %s ms | %s |\n", n, procs, cpu, mem / 1024 / n, pcpu, pmem / 1024, scrape, series
  printf "100 machines by these figures: %.0f %% of a core for the machines, %.1f GiB\n", cpu * 100, mem / 1024 / n * 100 / 1024
}'

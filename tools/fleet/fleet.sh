#!/usr/bin/env bash
# A fleet of simulated machines on this host, watched by one Prometheus.
#
#   tools/fleet/fleet.sh [--machines N] [--traffic] [--folder DIR]
#                        [--scrape-interval DURATION] [--rules FILE]
#
# Starts N machines (default 3), each as `./atm demo --web` starts one: its
# own device root DIR/mK, the terminal simulator headless, the PIN pad
# window, both services and atmhub on a port of its own, with the machine's
# TerminalId set to ATM-K. Then starts Prometheus on a free loopback port,
# scraping every hub's /metrics (job "atm", label machine="mK") with the
# shipped alert rules. Prints Prometheus' address and each machine's panel,
# writes them to DIR/fleet.env, and runs until Ctrl-C, which stops
# everything it started.
#
#   --machines N         how many machines (default 3)
#   --traffic            play random customer sessions on every machine
#                        (the soak's players, atm_soak --root)
#   --folder DIR         where the roots, logs and Prometheus data go
#                        (default: a new /tmp/atm-fleet.XXXX)
#   --scrape-interval D  Prometheus' scrape and rule interval (default 15s)
#   --rules FILE         alert rules to load (default: the shipped ones)
#
# ATM_BUILD_DIR  folder with the programs in bin/ (default: build/dev)
set -uo pipefail

SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${ATM_BUILD_DIR:-$SCRIPT_DIR/../../build/dev}
BIN=$(cd "$BUILD_DIR" 2>/dev/null && pwd)/bin || BIN=$BUILD_DIR/bin
DEMO=$SCRIPT_DIR/../demo/demo.sh
MACHINES=3
TRAFFIC=0
FOLDER=
INTERVAL=15s
RULES=$BUILD_DIR/share/atm/prometheus/atm-rules.yml
[[ -f $RULES ]] || RULES=$SCRIPT_DIR/../../packaging/prometheus/atm-rules.yml

usage() { sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; }
die() { echo "fleet: $*" >&2; exit 2; }

while [[ $# -gt 0 ]]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --machines) MACHINES=${2:-}; shift 2 || die "--machines needs a number" ;;
    --traffic) TRAFFIC=1; shift ;;
    --folder) FOLDER=${2:-}; shift 2 || die "--folder needs a folder" ;;
    --scrape-interval) INTERVAL=${2:-}; shift 2 || die "--scrape-interval needs a duration" ;;
    --rules) RULES=${2:-}; shift 2 || die "--rules needs a file" ;;
    *) die "unknown option '$1' (see --help)" ;;
  esac
done
[[ $MACHINES =~ ^[1-9][0-9]*$ ]] || die "--machines needs a positive whole number, not '$MACHINES'"
[[ $INTERVAL =~ ^[1-9][0-9]*(ms|s|m)$ ]] || die "--scrape-interval needs a duration such as 1s or 15s, not '$INTERVAL'"
[[ -f $RULES ]] || die "no rules file at $RULES"
for program in atmctl atmhub vexbox mypinpad VELDRIXCE QL_DOD4OR; do
  [[ -x $BIN/$program ]] || { echo "fleet: $BIN/$program is missing; build first (./atm build)" >&2; exit 1; }
done
((TRAFFIC)) && { [[ -x $BIN/atm_soak ]] || { echo "fleet: $BIN/atm_soak is missing; build first" >&2; exit 1; }; }
command -v prometheus >/dev/null || { echo "fleet: prometheus is not installed (apt-get install prometheus)" >&2; exit 1; }

if [[ -n $FOLDER ]]; then
  mkdir -p "$FOLDER" || { echo "fleet: cannot create $FOLDER" >&2; exit 1; }
else
  FOLDER=$(mktemp -d /tmp/atm-fleet.XXXX) || { echo "fleet: cannot create a folder under /tmp" >&2; exit 1; }
fi
FOLDER=$(cd "$FOLDER" && pwd)

PIDS=()
# Each machine's demo script stops its own programs when told; whatever is
# still there after 30 s is killed.
stop_all() {
  ((${#PIDS[@]})) || return 0
  kill -TERM "${PIDS[@]}" 2>/dev/null
  local deadline=$((SECONDS + 30)) pid running
  while ((SECONDS < deadline)); do
    running=0
    for pid in "${PIDS[@]}"; do kill -0 "$pid" 2>/dev/null && running=1; done
    ((running)) || break
    sleep 0.2
  done
  kill -KILL "${PIDS[@]}" 2>/dev/null
  wait 2>/dev/null
  PIDS=()
}
trap stop_all EXIT
trap 'echo; echo "fleet: stopping every machine and Prometheus"; exit 0' INT TERM

# A loopback port nobody listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# Starts machine K in the background: its root, TerminalId, then demo.sh --web
# on a port range of its own.
start_machine() {
  local k=$1 root=$FOLDER/m$1
  mkdir -p "$root"
  {
    ATM_ROOT=$root "$BIN/atmctl" root init &&
      ATM_ROOT=$root "$BIN/atmctl" reg set 'HKLM\SOFTWARE\ATM\XFS4IoT' TerminalId "string:ATM-$k"
  } >"$root/init.log" 2>&1 || { echo "fleet: cannot set up the root of machine $k (see $root/init.log)" >&2; return 1; }
  ATM_ROOT=$root ATM_BUILD_DIR=$BUILD_DIR ATM_HUB_PORTS=$(free_port) "$DEMO" --web >"$root/machine.log" 2>&1 </dev/null &
  PIDS+=($!)
}

# Waits for machine K's panel line; prints its panel address.
panel_of() {
  local k=$1 log=$FOLDER/m$1/machine.log
  for _ in $(seq 1 600); do
    if grep -q "The machine's panel:" "$log" 2>/dev/null; then
      sed -n "s/.*The machine's panel: //p" "$log" | head -1
      return 0
    fi
    grep -q "demo: FAILED" "$log" 2>/dev/null && break
    sleep 0.1
  done
  echo "fleet: machine $k did not start (see $log)" >&2
  return 1
}

echo "fleet: starting $MACHINES machine$( ((MACHINES == 1)) || echo s) in $FOLDER"
# A few at a time: each start is a burst of work for this host.
PANELS=()
for ((first = 1; first <= MACHINES; first += 4)); do
  last=$((first + 3 < MACHINES ? first + 3 : MACHINES))
  for ((k = first; k <= last; k++)); do start_machine "$k" || exit 1; done
  for ((k = first; k <= last; k++)); do
    panel=$(panel_of "$k") || exit 1
    PANELS+=("$panel")
  done
done

PROM_DIR=$FOLDER/prometheus
mkdir -p "$PROM_DIR/data"
{
  echo "global:"
  echo "  scrape_interval: $INTERVAL"
  echo "  evaluation_interval: $INTERVAL"
  echo "rule_files:"
  echo "  - $RULES"
  echo "scrape_configs:"
  echo "  - job_name: atm"
  echo "    static_configs:"
  for ((k = 1; k <= MACHINES; k++)); do
    target=${PANELS[k - 1]#http://}
    echo "      - targets: ['${target%/}']"
    echo "        labels: {machine: m$k}"
  done
} >"$PROM_DIR/prometheus.yml"

PROM_ADDRESS=
for _ in 1 2 3; do
  port=$(free_port)
  prometheus --config.file="$PROM_DIR/prometheus.yml" --storage.tsdb.path="$PROM_DIR/data" \
    --web.listen-address="127.0.0.1:$port" >"$PROM_DIR/prometheus.log" 2>&1 </dev/null &
  PROM_PID=$!
  for _ in $(seq 1 100); do
    if grep -q "Server is ready to receive web requests" "$PROM_DIR/prometheus.log"; then
      PROM_ADDRESS=http://127.0.0.1:$port/
      break 2
    fi
    kill -0 "$PROM_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$PROM_PID" 2>/dev/null
  wait "$PROM_PID" 2>/dev/null
done
[[ -n $PROM_ADDRESS ]] || { echo "fleet: Prometheus did not start (see $PROM_DIR/prometheus.log)" >&2; exit 1; }
PIDS+=("$PROM_PID")

if ((TRAFFIC)); then
  for ((k = 1; k <= MACHINES; k++)); do
    "$BIN/atm_soak" --root "$FOLDER/m$k" --minutes 100000 >"$FOLDER/m$k/traffic.log" 2>&1 </dev/null &
    PIDS+=($!)
  done
fi

{
  echo "PROMETHEUS=$PROM_ADDRESS"
  echo "PROMETHEUS_PID=$PROM_PID"
  for ((k = 1; k <= MACHINES; k++)); do
    echo "MACHINE_${k}_ROOT=$FOLDER/m$k"
    echo "MACHINE_${k}_PANEL=${PANELS[k - 1]}"
  done
} >"$FOLDER/fleet.env"

echo "fleet: Prometheus at $PROM_ADDRESS (alerts: ${PROM_ADDRESS}alerts)"
for ((k = 1; k <= MACHINES; k++)); do
  echo "fleet: machine $k (ATM-$k): panel ${PANELS[k - 1]}  metrics ${PANELS[k - 1]}metrics  root $FOLDER/m$k"
done
((TRAFFIC)) && echo "fleet: customer sessions play on every machine (logs: $FOLDER/mK/traffic.log)"
echo "fleet: ready; Ctrl-C stops everything"
wait "$PROM_PID"
echo "fleet: Prometheus ended (see $PROM_DIR/prometheus.log)" >&2
exit 1

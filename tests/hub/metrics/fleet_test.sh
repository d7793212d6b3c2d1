#!/usr/bin/env bash
# A fleet of 3 machines against a real Prometheus (scrape and rule interval
# 1 s, the alert rules' waits shortened to 2 s):
#  - all three hubs are scraped (up), and every card reader is online;
#  - a real scrape passes promtool check metrics, and OpenMetrics is served
#    when asked for; commands of local clients and refused upgrades count;
#  - machine 2's reader unplugged: the query shows machine 2's card reader
#    not online and the others online, AtmDeviceNotOnline fires for machine 2
#    alone; plugged back, it resolves;
#  - stopping the fleet (SIGTERM, as Ctrl-C does) leaves no program running.
#
#   fleet_test.sh FLEET_SCRIPT BUILD_DIR
set -uo pipefail
FLEET=$1
BUILD_DIR=$2
BIN=$BUILD_DIR/bin
WORK=$(mktemp -d /tmp/atm-fleet-test.XXXX)
FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }

FLEET_PID=
finish() {
  if [[ -n $FLEET_PID ]]; then
    kill -TERM "$FLEET_PID" 2>/dev/null
    for _ in $(seq 1 300); do kill -0 "$FLEET_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$FLEET_PID" 2>/dev/null
    wait "$FLEET_PID" 2>/dev/null
  fi
  rm -rf "$WORK"
}
trap finish EXIT

sed -E 's/for: [0-9]+m/for: 2s/' "$(dirname "$FLEET")/../../packaging/prometheus/atm-rules.yml" >"$WORK/rules.yml"
ATM_BUILD_DIR=$BUILD_DIR "$FLEET" --machines 3 --folder "$WORK/fleet" --scrape-interval 1s --rules "$WORK/rules.yml" \
  >"$WORK/fleet.out" 2>&1 &
FLEET_PID=$!

for _ in $(seq 1 1800); do
  [[ -s $WORK/fleet/fleet.env ]] && grep -q "fleet: ready" "$WORK/fleet.out" && break
  kill -0 "$FLEET_PID" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "fleet: ready" "$WORK/fleet.out"; then
  echo "FAIL: the fleet did not start"; cat "$WORK/fleet.out"
  for log in "$WORK"/fleet/m*/machine.log; do echo "--- $log"; tail -20 "$log"; done
  exit 1
fi
# shellcheck disable=SC1091
source "$WORK/fleet/fleet.env"

# query PROMQL: the result vector as "machine service alertstate value" lines, sorted.
query() {
  python3 - "$PROMETHEUS" "$1" <<'PY'
import json, sys, urllib.parse, urllib.request
url = sys.argv[1] + "api/v1/query?" + urllib.parse.urlencode({"query": sys.argv[2]})
data = json.load(urllib.request.urlopen(url, timeout=5))
rows = []
for r in data["data"]["result"]:
    m = r["metric"]
    rows.append(" ".join([m.get("machine", "-"), m.get("service", "-"), m.get("alertstate", "-"), r["value"][1]]))
print("\n".join(sorted(rows)))
PY
}

# until SECONDS PROMQL EXPECTED: polls until the query shows EXPECTED.
until_shows() {
  local seconds=$1 promql=$2 expected=$3 got=
  for _ in $(seq 1 $((seconds * 2))); do
    got=$(query "$promql" 2>&1)
    [[ $got == "$expected" ]] && return 0
    sleep 0.5
  done
  fail "$promql shows:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
  return 1
}

until_shows 60 'up{job="atm"}' $'m1 - - 1\nm2 - - 1\nm3 - - 1'
ONLINE='atm_device_state{service="CardReader1",state="online"}'
until_shows 60 "$ONLINE" $'m1 CardReader1 - 1\nm2 CardReader1 - 1\nm3 CardReader1 - 1'
until_shows 30 'atm_service_up' $'m1 CardReader1 - 1\nm1 TextTerminal1 - 1\nm2 CardReader1 - 1\nm2 TextTerminal1 - 1\nm3 CardReader1 - 1\nm3 TextTerminal1 - 1'
until_shows 10 'atm_machine_info{terminal_id="ATM-2"}' 'm2 - - 1'

# A real scrape, in both formats. The demo's own Common.Status commands came
# from local clients (atmctl on the endpoint), not through the hub.
curl -sf "${MACHINE_1_PANEL}metrics" >"$WORK/scrape.txt" || fail "no scrape from machine 1"
promtool check metrics <"$WORK/scrape.txt" >"$WORK/check.txt" 2>&1 || { fail "promtool check metrics:"; cat "$WORK/check.txt"; }
grep -Eq '^atm_commands_total\{service="CardReader1",command="Common.Status",code="success"\} [1-9]' "$WORK/scrape.txt" ||
  fail "the local clients' Common.Status commands are not counted"
grep -Eq '^atm_command_duration_seconds_count\{service="CardReader1",command="Common.Status"\} [1-9]' "$WORK/scrape.txt" ||
  fail "no duration histogram for Common.Status"
grep -q '^atm_hub_build_info{version="' "$WORK/scrape.txt" || fail "no build info"
curl -sf -H 'Accept: application/openmetrics-text; version=1.0.0' -D "$WORK/om.head" "${MACHINE_1_PANEL}metrics" >"$WORK/om.txt"
grep -qi '^content-type: application/openmetrics-text' "$WORK/om.head" || fail "OpenMetrics asked for, not served"
[[ $(tail -1 "$WORK/om.txt") == "# EOF" ]] || fail "the OpenMetrics exposition does not end with # EOF"
# An upgrade to a service that does not exist is one refusal.
# not_found_refusals: machine 1's count of upgrades refused for no such service.
not_found_refusals() {
  curl -sf "${MACHINE_1_PANEL}metrics" | sed -n 's/^atm_hub_refused_connections_total{reason="not_found"} //p'
}
REFUSED_BEFORE=$(not_found_refusals)
UPGRADE_STATUS=$(curl -s -o /dev/null -w '%{http_code}' -H 'Connection: Upgrade' -H 'Upgrade: websocket' \
  -H 'Sec-WebSocket-Version: 13' -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' \
  "${MACHINE_1_PANEL}xfs4iot/v1.0/NoSuchService/")
REFUSED_AFTER=$(not_found_refusals)
[[ $UPGRADE_STATUS == 404 ]] || fail "an upgrade to a service that does not exist got $UPGRADE_STATUS, not 404"
if [[ -z $REFUSED_BEFORE || -z $REFUSED_AFTER ]] || ((REFUSED_AFTER != REFUSED_BEFORE + 1)); then
  fail "the refused upgrade is not counted once: not_found went from '$REFUSED_BEFORE' to '$REFUSED_AFTER'"
  curl -s "${MACHINE_1_PANEL}metrics" | grep '^atm_hub_refused_connections_total'
  tail -20 "$MACHINE_1_ROOT/demo/atmhub.out"
fi

ATM_ROOT=$MACHINE_2_ROOT "$BIN/atmctl" reader unplug >/dev/null || fail "cannot unplug machine 2's reader"
until_shows 30 "$ONLINE" $'m1 CardReader1 - 1\nm2 CardReader1 - 0\nm3 CardReader1 - 1'
until_shows 30 'ALERTS{alertname="AtmDeviceNotOnline",alertstate="firing"}' 'm2 CardReader1 firing 1'
ATM_ROOT=$MACHINE_2_ROOT "$BIN/atmctl" reader plug >/dev/null || fail "cannot plug machine 2's reader back"
until_shows 30 "$ONLINE" $'m1 CardReader1 - 1\nm2 CardReader1 - 1\nm3 CardReader1 - 1'
until_shows 30 'ALERTS{alertname="AtmDeviceNotOnline"}' ''

# Stopping the fleet (Ctrl-C at a terminal; TERM here, as a background job
# ignores SIGINT) stops everything it started.
kill -TERM "$FLEET_PID"
for _ in $(seq 1 300); do kill -0 "$FLEET_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$FLEET_PID" 2>/dev/null && fail "the fleet did not stop on SIGTERM"
wait "$FLEET_PID" 2>/dev/null
FLEET_PID=
for p in /proc/[0-9]*; do
  if grep -qz "^ATM_ROOT=$WORK/" "$p/environ" 2>/dev/null || grep -qz -- "$WORK/fleet/prometheus" "$p/cmdline" 2>/dev/null; then
    fail "left running: $(tr '\0' ' ' <"$p/cmdline")"
    kill -KILL "${p#/proc/}" 2>/dev/null
  fi
done

if ((FAILURES)); then
  echo "--- fleet output"; cat "$WORK/fleet.out"
  exit 1
fi
echo "fleet test passed"

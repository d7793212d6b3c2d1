#!/usr/bin/env bash
# One simulated customer session against the card reader service and the
# text terminal service, on a fresh device root, with every step explained.
#
#   tools/demo/demo.sh [--interactive | --web]
#
# ATM_BUILD_DIR  folder with the programs in bin/ (default: build/dev, or the
#                install prefix when run from PREFIX/share/atm/demo)
# ATM_ROOT       device root to create and use (default: a new /tmp/atm.XXXX)
# ATM_HUB_PORTS  ports atmhub tries (default: its Ports setting, 5846-5856)
#
# Headless by default: plays the session, prints a summary, stops every
# process it started and exits 0; on a failure it names the step, stops
# everything and exits 1. --interactive opens the terminal simulator's face in
# this terminal instead and keeps the services running until the face is
# closed (Ctrl-Q), so a person can drive them from a second terminal. --web
# starts everything headless, prints the address of the browser panel that
# atmhub serves and keeps it all running until Ctrl-C.
set -uo pipefail

SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
if [[ -z ${ATM_BUILD_DIR:-} && -x $SCRIPT_DIR/../../../bin/atmctl ]]; then
  BUILD_DIR=$SCRIPT_DIR/../../..    # installed: PREFIX/share/atm/demo/demo.sh
else
  BUILD_DIR=${ATM_BUILD_DIR:-$SCRIPT_DIR/../../build/dev}
fi
BIN=$(cd "$BUILD_DIR" 2>/dev/null && pwd)/bin || BIN=$BUILD_DIR/bin
INTERACTIVE=0
WEB=0

usage() {
  sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
}

case "${1:-}" in
  "") ;;
  --interactive) INTERACTIVE=1 ;;
  --web) WEB=1 ;;
  -h|--help) usage; exit 0 ;;
  *) echo "demo: unknown option '$1'" >&2; exit 2 ;;
esac
[[ $# -le 1 ]] || { echo "demo: too many arguments" >&2; exit 2; }

for program in atmctl atmhub vexbox mypinpad VELDRIXCE QL_DOD4OR; do
  [[ -x $BIN/$program ]] || { echo "demo: $BIN/$program is missing; build first (./atm build)" >&2; exit 1; }
done

# What the demo writes into the root (its logs, card files) is private to the
# user, like everything the programs write there.
umask 077
if [[ -n ${ATM_ROOT:-} ]]; then
  mkdir -p "$ATM_ROOT" || { echo "demo: cannot create $ATM_ROOT" >&2; exit 1; }
else
  ATM_ROOT=$(mktemp -d /tmp/atm.XXXX) || { echo "demo: cannot create a device root under /tmp" >&2; exit 1; }
fi
export ATM_ROOT
LOGS=$ATM_ROOT/demo
mkdir -p "$LOGS"

# ---------------------------------------------------------------- processes
PIDS=()
STEP="setting up"
CURRENT_OUT=$LOGS/last.out
SUMMARY=()

stop_all() {
  local pid i
  # Stop in reverse order of start: the services before the simulators.
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    pid=${PIDS[i]}
    kill -TERM "$pid" 2>/dev/null || continue
  done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  PIDS=()
}
trap stop_all EXIT
trap 'echo; echo "demo: interrupted during: $STEP" >&2; exit 1' INT TERM

# While the face owns the terminal, the demo's own lines go to a log.
face_leaves_terminal() {
  if [[ ${FACE_OPEN:-0} -eq 1 ]]; then
    stop_all
    exec 1>&3 2>&4
    stty sane </dev/tty 2>/dev/null || true
    FACE_OPEN=0
  fi
}

fail() {
  face_leaves_terminal
  echo >&2
  echo "demo: FAILED at step: $STEP" >&2
  [[ -n ${1:-} ]] && echo "demo: $1" >&2
  [[ -s $CURRENT_OUT ]] && show_output "$CURRENT_OUT" >&2
  echo "demo: logs of the programs are in $LOGS" >&2
  exit 1
}

step() {
  STEP=$1
  echo
  echo "== $1"
}

say() { echo "   $*"; }

# Prints an atmctl command line as it could be typed: arguments holding JSON
# or spaces in single quotes.
show_cmd() {
  local line="   \$ atmctl" arg
  for arg in "$@"; do
    if [[ $arg != "&" && $arg =~ [^A-Za-z0-9._:/=,-] ]]; then line+=" '$arg'"; else line+=" $arg"; fi
  done
  echo "$line"
}

# Prints a file indented, without its trailing blank lines (the simulator's
# screen has 20 rows, mostly empty).
show_output() {
  awk '{ lines[NR] = $0; if ($0 ~ /[^[:space:]]/) last = NR } END { for (i = 1; i <= last; i++) print "     | " lines[i] }' "$1"
}

# Runs atmctl with the arguments, shows the command and its output; fails the
# step when atmctl fails.
ctl() {
  show_cmd "$@"
  if ! "$BIN/atmctl" "$@" >"$CURRENT_OUT" 2>&1; then
    fail "atmctl $1 $2 failed"
  fi
  show_output "$CURRENT_OUT"
}

# Same, but keeps the output to itself (the caller shows what matters).
ctl_quiet() {
  show_cmd "$@"
  "$BIN/atmctl" "$@" >"$CURRENT_OUT" 2>&1 || fail "atmctl $1 $2 failed"
}

# Sends an XFS command and records it with its completion for the summary.
xfs() {
  local service=$1 name=$2
  # A service URI is shown by its service name, marked as reached through atmhub.
  if [[ $service == ws://* || $service == wss://* ]]; then
    service=${service%/}
    service="${service##*/} (hub)"
  fi
  show_cmd xfs send "$@"
  "$BIN/atmctl" xfs send "$@" >"$CURRENT_OUT" 2>&1
  local status=$?
  local completion
  completion=$(completion_of "$CURRENT_OUT")
  SUMMARY+=("$(printf '%-14s %-26s %s' "$service" "$name" "$completion")")
  [[ $status -eq 0 ]] || fail "$name on $service did not succeed ($completion)"
}

# The completion code of the last message an 'atmctl xfs send' printed.
completion_of() {
  grep '"completion"' "$1" | tail -1 | grep -o '"completionCode":"[^"]*"' | cut -d'"' -f4
}

# Polls a command until it succeeds: wait_for SECONDS WHAT COMMAND...
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local end=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < end)) || fail "timed out after ${seconds}s waiting for $what"
    sleep 0.1
  done
}

start_program() {
  local name=$1
  shift
  echo "   starting $name $*"
  "$BIN/$name" "$@" >"$LOGS/$name.out" 2>&1 </dev/null &
  PIDS+=($!)
}

service_online() {
  "$BIN/atmctl" xfs send "$1" Common.Status 2>/dev/null | grep -q '"device":"online"'
}

terminal_says() { "$BIN/atmctl" terminal state 2>/dev/null | grep -q "^$1\$"; }
# The text of one JSON member in the completion: json_text FILE MEMBER.
json_text() { grep '"completion"' "$1" | tail -1 | grep -o "\"$2\":\"[^\"]*\"" | head -1 | cut -d'"' -f4; }

# The interface names a Common.Capabilities completion lists, space-separated.
interfaces_of() {
  grep '"completion"' "$1" | tail -1 | grep -o '"maximumRequests":[0-9]*,"name":"[A-Za-z]*"' | cut -d'"' -f6 |
    tr '\n' ' ' | sed 's/ $//'
}

# Base64 track data shown as text (the test cards hold printable characters).
decode() { printf '%s' "$1" | base64 -d 2>/dev/null; }

# ---------------------------------------------------------------- set-up
echo "ATM device layer demo: one customer session on a simulated machine."
echo "Device root: $ATM_ROOT   programs: $BIN"

step "Create the device root: registry defaults, board, screens, simulator"
ctl root init

step "Start the simulators first: terminal simulator and PIN pad window"
if [[ $INTERACTIVE -eq 1 ]]; then
  cat <<INTRO
   The terminal simulator's face opens in this terminal now. Drive the
   services from a second terminal:

     export ATM_ROOT=$ATM_ROOT
     $BIN/atmctl status
     $BIN/atmctl xfs send TextTerminal1 TextTerminal.Write '{"posX":0,"posY":1,"text":"HELLO"}'
     $BIN/atmctl xfs send TextTerminal1 TextTerminal.Read '{"numOfChars":4,"echoMode":"password","activeKeys":["one","two","three","four"],"activeCommandKeys":{"enter":{"terminate":true}}}' --timeout 60000
         (then type digits on the face and press Enter)
     $BIN/atmctl xfs send CardReader1 CardReader.ReadRawData '{"track1":true,"track2":true,"track3":true}' --timeout 30000
     $BIN/atmctl reader dip --card chip_and_mag         (while the read waits)
     $BIN/atmctl reader unplug ; $BIN/atmctl reader plug
     $BIN/atmctl xfs watch CardReader1

   Close the face with Ctrl-Q to stop the demo and every program it started.
INTRO
  read -r -p "   Press Enter to open the face... " _ </dev/tty || true
  "$BIN/vexbox" </dev/tty >/dev/tty 2>"$LOGS/vexbox.err" &
  VEXBOX_PID=$!
  PIDS+=("$VEXBOX_PID")
  exec 3>&1 4>&2 >"$LOGS/demo.out" 2>&1
  FACE_OPEN=1
else
  start_program vexbox --headless
fi
wait_for 10 "the terminal simulator's control socket" "$BIN/atmctl" terminal state
start_program mypinpad
wait_for 10 'the PIN pad window "MyPinPad"' sh -c "'$BIN/atmctl' status | grep -q 'PIN pad window: running'"

step "Start the card reader service and the text terminal service"
start_program VELDRIXCE SERVICE:CardReader1
start_program QL_DOD4OR SERVICE:TextTerminal1
wait_for 20 "CardReader1 to answer online" service_online CardReader1
wait_for 20 "TextTerminal1 to answer online" service_online TextTerminal1
wait_for 10 "the text terminal service to connect to the simulator" terminal_says connection=connected

step "Start atmhub, the network front for XFS4IoT applications"
HUB_ARGS=()
[[ -n ${ATM_HUB_PORTS:-} ]] && HUB_ARGS=(--port "$ATM_HUB_PORTS")
start_program atmhub "${HUB_ARGS[@]}"
wait_for 10 "atmhub to listen" grep -q "service publisher at" "$LOGS/atmhub.out"
PUBLISHER=$(sed -n 's/^atmhub: service publisher at //p' "$LOGS/atmhub.out" | head -1)
say "service publisher: $PUBLISHER"
HUB_HOST_PORTS=${PUBLISHER#*://}
HUB_HOST_PORTS=${HUB_HOST_PORTS%%/*}
ctl xfs discover "$HUB_HOST_PORTS"

if [[ $WEB -eq 1 ]]; then
  HUB_PID=${PIDS[-1]}
  PANEL=$(sed -n 's/^atmhub: panel at //p' "$LOGS/atmhub.out" | head -1)
  "$BIN/atmctl" xfs send TextTerminal1 TextTerminal.Write '{"posX":0,"posY":0,"text":"INSERT CARD"}' >/dev/null 2>&1
  echo
  echo "   The machine's panel: $PANEL"
  echo "   Open it in a browser on this machine. Ctrl-C stops the demo and every program it started."
  STEP="serving the panel"
  trap 'echo; echo "   Stopping every program the demo started."; exit 0' INT TERM
  wait "$HUB_PID"
  fail "atmhub ended (see $LOGS/atmhub.out)"
fi

if [[ $INTERACTIVE -eq 1 ]]; then
  # The face belongs to the person now; everything else runs until they close it.
  "$BIN/atmctl" xfs send TextTerminal1 TextTerminal.Write '{"posX":0,"posY":0,"text":"INSERT CARD"}' >/dev/null 2>&1
  wait "$VEXBOX_PID" 2>/dev/null
  STEP="stopping"
  face_leaves_terminal
  echo "   Face closed; every program the demo started is stopped."
  exit 0
fi

# Watch the card reader's events for the whole session.
"$BIN/atmctl" xfs watch CardReader1 >"$LOGS/events.jsonl" 2>&1 </dev/null &
WATCH_PID=$!
PIDS+=("$WATCH_PID")

# ---------------------------------------------------------------- session
step "1. Both services are open"
say "the card reader through atmhub, as an XFS4IoT application reaches it:"
xfs "${PUBLISHER}CardReader1/" Common.Status
say "card reader:   device $(json_text "$CURRENT_OUT" device), media $(json_text "$CURRENT_OUT" media)"
xfs TextTerminal1 Common.Status
say "text terminal: device $(json_text "$CURRENT_OUT" device)"
for service in CardReader1 TextTerminal1; do
  xfs "$service" Common.Capabilities
  say "$service offers the interfaces: $(interfaces_of "$CURRENT_OUT")"
done

step "2. The terminal greets the customer: INSERT CARD, lights on"
xfs TextTerminal1 TextTerminal.ClearScreen
xfs TextTerminal1 TextTerminal.Write '{"posX":0,"posY":0,"text":"INSERT CARD"}'
xfs TextTerminal1 Lights.SetLight '{"led1":{"default":{"flashRate":"continuous"}},"led2":{"default":{"flashRate":"slow"}}}'
say "what the simulator shows:"
ctl terminal screen
grep -q "INSERT CARD" "$CURRENT_OUT" || fail "the simulator does not show INSERT CARD"
ctl_quiet terminal state
say "its LEDs: $(grep '^leds=' "$CURRENT_OUT" | cut -d= -f2)"

step "3. The customer pushes a chip card in (test card data only)"
TRACK3="011234567890123456=000000000000000000000000"
ctl reader insert --card chip_and_mag --track3 "$TRACK3"
wait_for 10 "the card reader service to see the card" \
  sh -c "'$BIN/atmctl' xfs send CardReader1 Common.Status | grep -q '\"media\":\"present\"'"
say "the service sees the card: media present"

step "4. Activate the chip and show its answer to reset (ATR)"
xfs CardReader1 CardReader.ReadRawData '{"chip":true}' --timeout 10000
ATR=$(json_text "$CURRENT_OUT" data)
say "ATR: $(decode "$ATR" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)"

step "5. Exchange one command with the chip: SELECT the payment application"
xfs CardReader1 CardReader.ChipIO "{\"chipProtocol\":\"chipT0\",\"chipData\":\"$(printf '\x00\xA4\x04\x00\x07\xA0\x00\x00\x00\x03\x10\x10' | base64)\"}"
say "chip answered: $(decode "$(json_text "$CURRENT_OUT" chipData)" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)"

step "6. Power the chip off"
xfs CardReader1 CardReader.ChipPower '{"chipPower":"off"}'

step "7. The customer pulls the card out; its three tracks are read back"
say "the track read starts first and waits for the card to leave the reader"
TRACKS_REQUEST='{"track1":true,"track2":true,"track3":true}'
show_cmd xfs send CardReader1 CardReader.ReadRawData "$TRACKS_REQUEST" --timeout 20000 "&"
"$BIN/atmctl" xfs send CardReader1 CardReader.ReadRawData "$TRACKS_REQUEST" --timeout 20000 >"$LOGS/tracks.out" 2>&1 &
READ_PID=$!
sleep 0.5
ctl reader withdraw
wait "$READ_PID"
READ_STATUS=$?
CURRENT_OUT=$LOGS/tracks.out
SUMMARY+=("$(printf '%-14s %-26s %s' CardReader1 CardReader.ReadRawData "$(completion_of "$CURRENT_OUT")")")
[[ $READ_STATUS -eq 0 ]] || fail "the track read did not succeed"
for track in track1 track2 track3; do
  data=$(grep '"completion"' "$CURRENT_OUT" | grep -o "\"$track\":{[^}]*}" | grep -o '"data":"[^"]*"' | cut -d'"' -f4)
  [[ -n $data ]] || fail "no $track in the completion"
  say "$track: $(decode "$data")"
done
CURRENT_OUT=$LOGS/last.out

step "8. The terminal asks for a 4-digit PIN in password mode"
xfs TextTerminal1 TextTerminal.ClearScreen
xfs TextTerminal1 TextTerminal.Write '{"posX":0,"posY":0,"text":"ENTER PIN"}'
READ_REQUEST='{"numOfChars":4,"posX":0,"posY":1,"echoMode":"password","visible":true,"activeKeys":["zero","one","two","three","four","five","six","seven","eight","nine"],"activeCommandKeys":{"enter":{"terminate":true},"cancel":{"terminate":true}}}'
show_cmd xfs send TextTerminal1 TextTerminal.Read "$READ_REQUEST" --timeout 20000 "&"
"$BIN/atmctl" xfs send TextTerminal1 TextTerminal.Read "$READ_REQUEST" --timeout 20000 >"$LOGS/pin.out" 2>&1 &
PIN_PID=$!
wait_for 10 "the read to start on the simulator" terminal_says reading=1
PIN=1234
say "the customer types a test PIN on the simulator's keyboard, one key at a time"
STARS=""
for ((i = 0; i < ${#PIN}; i++)); do
  ctl_quiet terminal type "${PIN:i:1}"
  STARS+="[*]"
  wait_for 10 "the simulator to echo key $((i + 1)) as a star" \
    sh -c "'$BIN/atmctl' terminal screen | grep -q '$STARS'"
done
say "the screen shows one star per digit:"
ctl terminal screen
say "the customer presses Enter; the read returns"
ctl terminal key enter
wait "$PIN_PID"
PIN_STATUS=$?
CURRENT_OUT=$LOGS/pin.out
SUMMARY+=("$(printf '%-14s %-26s %s' TextTerminal1 TextTerminal.Read "$(completion_of "$CURRENT_OUT")")")
[[ $PIN_STATUS -eq 0 ]] || fail "the PIN read did not succeed"
[[ $(json_text "$CURRENT_OUT" input) == "$PIN" ]] || fail "the read did not return the 4 digits typed"
say "the read returned the 4 digits typed; key events the application saw: $(grep -c 'TextTerminal.KeyEvent' "$CURRENT_OUT")"
CURRENT_OUT=$LOGS/last.out

step "9. The reader's cable is pulled and plugged back"
ctl reader unplug
wait_for 10 "a status event saying offline" grep -q '"device":"offline"' "$LOGS/events.jsonl"
say "status event: device offline"
ctl reader plug
wait_for 20 "a status event saying online" sh -c "grep '\"device\":\"offline\"' -A1000 '$LOGS/events.jsonl' | grep -q '\"device\":\"online\"'"
say "status event: device online"

# ---------------------------------------------------------------- summary
STEP="summary"
echo
echo "== Summary"
echo "   Commands and their completions:"
for line in "${SUMMARY[@]}"; do echo "     $line"; done
echo "   Status changes the card reader reported:"
sed -nE 's/.*"name":"([A-Za-z.]*Event)".*"payload":(.*)}$/     \1 \2/p' "$LOGS/events.jsonl"
echo "   Where to look next (export ATM_ROOT=$ATM_ROOT first):"
echo "     $ATM_ROOT/ATM/Trace/VELDRIXCE.log     trace of the card reader service"
echo "     $ATM_ROOT/ATM/Trace/QL_DOD4OR.log     trace of the text terminal service"
echo "     $BIN/atmctl nvram log --last 20"
echo "         the board's event log, with the card reader's command records"
echo "     $BIN/atmctl reg export 'HKLM\\SOFTWARE\\ATM'"
echo "         settings, versions and error codes"
echo "     $BIN/atmctl xfs discover $HUB_HOST_PORTS"
echo "         the services as XFS4IoT applications find them (while atmhub runs)"
echo "     $BIN/atmctl status"
echo "         what runs in a device root (nothing, once the demo has ended)"
echo
echo "Demo finished: every step succeeded."
exit 0

#!/usr/bin/env bash
# atmctl's bash completion offers every group that 'atmctl --help' lists and
# every command that each group's usage lines name, completes prefixes, and
# offers the services of the device root after 'xfs send'.
#
#   completion_test.sh COMPLETION_SCRIPT ATMCTL
set -uo pipefail
SCRIPT=$1 ATMCTL=$2
# shellcheck disable=SC1090
source "$SCRIPT"
FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }

complete_words() {  # complete_words WORD... (the last one is being completed)
  COMP_WORDS=(atmctl "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _atmctl
  printf '%s\n' "${COMPREPLY[@]}"
}

groups=$("$ATMCTL" --help | sed -n '/^Groups:/,/^$/p' | awk 'NF && $1 != "Groups:" {print $1}')
offered=$(complete_words "")
for group in $groups; do
  grep -qx "$group" <<<"$offered" || fail "group '$group' is not offered"
  # The commands of the group: the first word after 'atmctl GROUP' on its usage lines.
  commands=$("$ATMCTL" "$group" --help | sed -n '1,/^$/p' |
             sed -nE "s/^(usage: +| +)atmctl $group ([a-z][a-z|]*).*/\2/p" | tr '|' '\n' | sort -u)
  offered_commands=$(complete_words "$group" "")
  for command in $commands; do
    grep -qx "$command" <<<"$offered_commands" || fail "'$group $command' is not offered"
  done
done
[[ $(complete_words "--ver") == --version ]] || fail "'--ver' does not complete to --version"
[[ $(complete_words ter) == terminal ]] || fail "'ter' does not complete to terminal"
[[ $(complete_words help xf) == xfs ]] || fail "'help xf' does not complete to xfs"
[[ $(complete_words reader fault UPCAStatus --neg) == --negative ]] || fail "'--neg' after reader fault"

export ATM_ROOT
ATM_ROOT=$(mktemp -d /tmp/atm-completion.XXXXXX)
trap 'rm -rf "$ATM_ROOT"' EXIT
mkdir -p "$ATM_ROOT/xfs"
touch "$ATM_ROOT/xfs/CardReader1.sock" "$ATM_ROOT/xfs/TextTerminal1.sock"
[[ $(complete_words xfs send "" | tr '\n' ' ') == "CardReader1 TextTerminal1 " ]] ||
  fail "services after 'xfs send': $(complete_words xfs send "" | tr '\n' ' ')"

((FAILURES == 0)) && echo "completion: ok"
((FAILURES == 0))

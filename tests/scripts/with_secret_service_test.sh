#!/usr/bin/env bash
# scripts/with-secret-service leaves nothing behind however its session ends: no process of it
# (the bus, the keyring daemon, the command) and nothing in its temporary folder, in particular
# no bus socket. Each case runs it as a session of its own, as a terminal would, and waits
# (bounded) for the session to empty. Usage: with_secret_service_test.sh PATH-OF-THE-SCRIPT
set -euo pipefail
script=$1
work=$(mktemp -d)
sessions=()

# The live processes of session $1, as "pid name" lines.
processes_of() {
  local stat line comm state session _
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    comm=${line#*(}
    comm=${comm%)*}
    read -r state _ _ session _ <<<"${line##*) }"
    if [ "$session" = "$1" ] && [ "$state" != Z ]; then printf '%s %s\n' "${stat//[^0-9]/}" "$comm"; fi
  done
}

finish() {
  local sid pid _
  for sid in "${sessions[@]}"; do
    processes_of "$sid" | while read -r pid _; do kill -KILL "$pid" 2>/dev/null || true; done
  done
  rm -rf "$work"
}
trap finish EXIT

# Waits up to $1 seconds for the command after it to succeed.
within() {
  local limit=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$limit" ] || return 1
    sleep 0.1
  done
}

failures=0
fail() {
  echo "FAILED ($name): $*" >&2
  failures=$((failures + 1))
}

# Each way a session ends: $sid is its first process, $command the command's.
end_session() {
  case $1 in
    # A closed terminal: its shell hangs up each of its jobs (their process groups); when the
    # script is the terminal's own program, the kernel hangs up it and the foreground command.
    hang-up-of-the-job) kill -HUP -- "-$sid" ;;
    hang-up-of-the-leader-and-command) kill -HUP "$sid" "$command" ;;
    ctrl-c) kill -INT -- "-$sid" ;;
    kill-of-the-job) kill -TERM -- "-$sid" ;; # kill %1
    command-ends) kill -TERM "$command" ;;
  esac
}
for name in hang-up-of-the-job hang-up-of-the-leader-and-command ctrl-c kill-of-the-job command-ends; do
  case_dir=$(mktemp -d "$work/case.XXXXXX")
  mkdir -m 700 "$case_dir/tmp" "$case_dir/run"
  # The command says where its bus is, then waits. Its signals are as a terminal's job has them
  # (a background job of this script would ignore SIGINT).
  # shellcheck disable=SC2016
  TMPDIR=$case_dir/tmp XDG_RUNTIME_DIR=$case_dir/run setsid env --default-signal=INT,QUIT "$script" \
    bash -c 'printf "%s\n" "$DBUS_SESSION_BUS_ADDRESS" >"$0.bus"; echo $$ >"$0.tmp"; mv "$0.tmp" "$0"; exec sleep 300' \
    "$case_dir/command" </dev/null >"$case_dir/output" 2>&1 &
  sid=$!
  sessions+=("$sid")
  running() {
    local now
    now=$(processes_of "$sid")
    [ -s "$case_dir/command" ] && grep -q ' gnome-keyring-d$' <<<"$now" && grep -q ' dbus-daemon$' <<<"$now"
  }
  if ! within 30 running; then
    fail "the session did not start: $(processes_of "$sid" | tr '\n' ' '); $(cat "$case_dir/output")"
    continue
  fi
  command=$(cat "$case_dir/command")
  bus=$(cat "$case_dir/command.bus")
  case $bus in
    "unix:path=$case_dir/tmp/"*) ;;
    *) fail "the bus listens outside its temporary folder: $bus" ;;
  esac

  end_session "$name"
  gone() { [ -z "$(processes_of "$sid")" ]; }
  within 30 gone || fail "still running: $(processes_of "$sid" | tr '\n' ' ')"
  empty() { [ -z "$(ls -A "$case_dir/tmp")" ]; }
  within 5 empty || fail "left behind: $(cd "$case_dir/tmp" && find . | tr '\n' ' ')"
  wait "$sid" 2>/dev/null || true
done

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "every way to end the session left nothing behind"

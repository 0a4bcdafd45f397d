# Sourced by the host stages' scripts.
# stop PID: asks a process of this run to end and waits for it, forcing it
# after 5 s. A JACK server must end this way: killed outright, or left running
# past the script, it leaves its entry in the machine's JACK registry, which
# holds only a few servers.
stop() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || return 0
  (sleep 5; kill -9 "$1") >/dev/null 2>&1 &
  wait "$1" 2>/dev/null || true
  kill $! 2>/dev/null || true
}

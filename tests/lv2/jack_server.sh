#!/usr/bin/env bash
# A private JACK server on the dummy driver for the tests that need one: no sound card, no real-time
# scheduling, a name of its own so it meets no other server.
#   jack_server.sh start NAME STATE_FOLDER   starts it and waits until it takes clients
#   jack_server.sh stop NAME STATE_FOLDER    stops it (also one left by an interrupted run)
# The server also ends by itself after a while, should the stop never come.
set -uo pipefail
action=$1 name=$2 state=$3
pidfile=$state/jackd.pid

stop() {
  [[ -f $pidfile ]] || return 0
  local pid
  pid=$(<"$pidfile")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  fi
  rm -f "$pidfile"
}

case $action in
  start)
    mkdir -p "$state"
    stop
    # timeout passes the stop's TERM on to jackd, and ends it by itself after 20 minutes.
    JACK_NO_AUDIO_RESERVATION=1 setsid timeout 1200 jackd -n "$name" -r -d dummy \
      </dev/null >"$state/jackd.log" 2>&1 &
    echo $! >"$pidfile"
    if ! timeout 20 jack_wait -s "$name" -w -t 15 >/dev/null; then
      echo "the JACK server $name did not come up:" >&2
      cat "$state/jackd.log" >&2
      stop
      exit 1
    fi
    echo "JACK server $name is running"
    ;;
  stop)
    stop
    echo "JACK server $name stopped"
    ;;
  *)
    echo "usage: $0 start|stop NAME STATE_FOLDER" >&2
    exit 2
    ;;
esac

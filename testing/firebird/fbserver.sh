#!/usr/bin/env bash
# A private Firebird server for the data-layer suite over TCP, loopback only.
#   fbserver.sh start STATE_DIR   -> STATE_DIR/server.env (HOST=127.0.0.1/<port>, USER, PASSWORD), STATE_DIR/pid
#   fbserver.sh stop  STATE_DIR   -> stops that server by its pid
#   fbserver.sh kill  STATE_DIR   -> kills it (SIGKILL), keeping its settings
#   fbserver.sh again STATE_DIR   -> starts it again on the same port with the same password
set -euo pipefail
cmd=${1:?start|stop}
root=${2:?state folder}

stop_server() {
  [[ -f "$root/pid" ]] || return 0
  local pid
  pid=$(cat "$root/pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$root/pid" "$root/server.env"
}

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

case "$cmd" in
start)
  stop_server
  rm -rf "$root"
  mkdir -p "$root"
  server=/usr/sbin/firebird
  [[ -x "$server" ]] || { echo "fbserver: $server missing (package firebird3.0-server)" >&2; exit 1; }
  cp /etc/firebird/3.0/plugins.conf "$root/"
  security=/var/lib/firebird/3.0/system/security3.fdb
  if [[ -f "$security" && -z "${FBSERVER_FRESH_SECURITY:-}" ]]; then
    cp "$security" "$root/security3.fdb"
  else
    # No system security database (the package's set-up did not run): an empty database serves,
    # the Srp plugin adds its tables with the first user.
    printf 'include /etc/firebird/3.0/firebird.conf\nSecurityDatabase = %s\n' "$root/security3.fdb" > "$root/firebird.conf"
    printf "CREATE DATABASE '%s' USER 'SYSDBA';\nCOMMIT;\n" "$root/security3.fdb" \
      | FIREBIRD="$root" timeout -k 5 60 isql-fb -q
  fi
  for f in /usr/lib/x86_64-linux-gnu/firebird/3.0/firebird.msg /etc/firebird/3.0/databases.conf; do
    [[ -f "$f" ]] && cp "$f" "$root/"
  done
  password=$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')
  for attempt in $(seq 10); do
    # FBSERVER_PORTAS=FIRST-LAST keeps the server within a range of ports given to the caller.
    if [[ "${FBSERVER_PORTAS:-}" =~ ^([0-9]+)-([0-9]+)$ ]]; then
      port=$(( BASH_REMATCH[1] + RANDOM % (BASH_REMATCH[2] - BASH_REMATCH[1] + 1) ))
    else
      port=$(( 20000 + RANDOM % 40000 ))
    fi
    listening "$port" && continue
    cat > "$root/firebird.conf" <<CONF
include /etc/firebird/3.0/firebird.conf
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $root/security3.fdb
CONF
    if [[ $attempt == 1 ]]; then
      printf "CREATE OR ALTER USER SYSDBA PASSWORD '%s' USING PLUGIN Srp;\nCOMMIT;\n" "$password" \
        | FIREBIRD="$root" timeout -k 5 60 isql-fb -q -user SYSDBA "$root/security3.fdb"
    fi
    FIREBIRD="$root" setsid "$server" </dev/null >"$root/server.log" 2>&1 &
    echo $! > "$root/pid"
    for _ in $(seq 100); do
      listening "$port" && break
      kill -0 "$(cat "$root/pid")" 2>/dev/null || break
      sleep 0.05
    done
    if listening "$port"; then
      printf 'HOST=127.0.0.1/%s\nUSER=SYSDBA\nPASSWORD=%s\n' "$port" "$password" > "$root/server.env"
      echo "fbserver: pid $(cat "$root/pid") on 127.0.0.1:$port"
      exit 0
    fi
    stop_server
  done
  echo "fbserver: the server did not start; log:" >&2
  cat "$root/server.log" >&2 || true
  exit 1
  ;;
stop)
  stop_server
  ;;
kill)
  # The server dies at once (a crash or a power cut), its settings kept for "again".
  [[ -f "$root/pid" ]] && kill -9 "$(cat "$root/pid")" 2>/dev/null || true
  ;;
again)
  # The same server again: same port, password and security database.
  [[ -f "$root/server.env" ]] || { echo "fbserver: no server was started in $root" >&2; exit 1; }
  port=$(sed -n 's|^HOST=127.0.0.1/||p' "$root/server.env")
  FIREBIRD="$root" setsid /usr/sbin/firebird </dev/null >>"$root/server.log" 2>&1 &
  echo $! > "$root/pid"
  for _ in $(seq 100); do listening "$port" && exit 0; sleep 0.05; done
  echo "fbserver: the server did not start again" >&2
  exit 1
  ;;
*)
  echo "usage: fbserver.sh start|stop|kill|again STATE_DIR" >&2
  exit 2
  ;;
esac

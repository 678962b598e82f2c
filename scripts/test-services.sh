#!/usr/bin/env bash
# Starts and stops the services the tests talk to, all private to one build
# tree and bound to 127.0.0.1 or a unix socket; no system service is touched.
#
#   test-services.sh start BUILD_DIR   start MariaDB, create a throwaway
#                                       database and user, write BUILD_DIR/odbc.ini
#                                       and BUILD_DIR/test-services.env
#   test-services.sh stop BUILD_DIR    stop what start started
#   test-services.sh restart BUILD_DIR kill the server started there (SIGKILL,
#                                       as a crash would) and start it again
#                                       on the same data, port and socket
#
# Tests that freeze or kill a server start a private one with a build
# folder of their own, so that other tests running meanwhile never notice.
#
# The SQL tests read test-services.env (exported by scripts/run-tests.sh):
# ODBCINI points at the odbc.ini with the data-source name QRX_TEST_DSN, and
# QRX_TEST_DB_USER / QRX_TEST_DB_PASSWORD are the account, so the tests
# connect through a DSN, user and password exactly as a user configuration
# names them. A server that does not come up is an error, never a skip.
# Mail, HTTP and FTP peers are started by the tests themselves.
set -euo pipefail

cmd=${1:-}
build=${2:-build/ci}
mkdir -p "$build"
build=$(cd "$build" && pwd)
state="$build/test-services"
envfile="$build/test-services.env"

free_port() {
  /usr/bin/python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

stop_mariadb() {
  if [ -f "$state/mariadb.pid" ]; then
    local pid
    pid=$(cat "$state/mariadb.pid" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -9 "$pid" 2>/dev/null || true
    fi
  fi
  if [ -f "$state/sockdir" ]; then
    rm -rf "$(cat "$state/sockdir")"
  fi
  rm -rf "$state" "$envfile"
}

# Runs mariadbd on the data, socket and port recorded in $state and waits
# until it answers.
launch_mariadb() {
  local sock port user
  sock="$(cat "$state/sockdir")/mysqld.sock"
  port=$(cat "$state/port")
  user=$(id -un)
  mariadbd --no-defaults --user="$user" --datadir="$state/data" --socket="$sock" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$state/mariadb.pid" \
    --skip-name-resolve --innodb-buffer-pool-size=64M --innodb-log-file-size=16M \
    --log-error="$state/mariadb.err" </dev/null >>"$state/mariadbd.out" 2>&1 &

  for _ in $(seq 1 600); do
    if mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  echo "test-services: MariaDB did not answer within 60 s:" >&2
  cat "$state/mariadb.err" >&2 || true
  return 1
}

restart_mariadb() {
  [ -f "$state/port" ] || { echo "test-services: nothing started in $build" >&2; return 1; }
  local pid
  pid=$(cat "$state/mariadb.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  rm -f "$state/mariadb.pid"
  launch_mariadb
}

start_mariadb() {
  stop_mariadb
  mkdir -p "$state"
  local datadir="$state/data"
  # Socket paths over 107 bytes fail, so the socket lives in a short folder.
  local sockdir
  sockdir=$(mktemp -d /tmp/qrxdb-XXXXXX)
  echo "$sockdir" > "$state/sockdir"
  local sock="$sockdir/mysqld.sock"
  local port
  port=$(free_port)
  local user
  user=$(id -un)

  mariadb-install-db --no-defaults --user="$user" --datadir="$datadir" \
    --auth-root-authentication-method=normal --skip-test-db >"$state/install.log" 2>&1 || {
    echo "test-services: mariadb-install-db failed:" >&2
    cat "$state/install.log" >&2
    return 1
  }

  echo "$port" > "$state/port"
  launch_mariadb || return 1

  local db=qrxtest
  local dbuser=qrxtest
  local dbpass
  dbpass=$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')
  mariadb --no-defaults --socket="$sock" -uroot <<SQL
CREATE DATABASE IF NOT EXISTS $db CHARACTER SET utf8mb4;
CREATE USER '$dbuser'@'localhost' IDENTIFIED BY '$dbpass';
CREATE USER '$dbuser'@'127.0.0.1' IDENTIFIED BY '$dbpass';
GRANT ALL PRIVILEGES ON $db.* TO '$dbuser'@'localhost';
GRANT ALL PRIVILEGES ON $db.* TO '$dbuser'@'127.0.0.1';
FLUSH PRIVILEGES;
SQL

  local driver
  driver=$(ls /usr/lib/*/odbc/libmaodbc.so 2>/dev/null | head -n1)
  [ -n "$driver" ] || { echo "test-services: MariaDB ODBC driver not found" >&2; return 1; }
  umask 077
  cat > "$build/odbc.ini" <<INI
[QuorixTest]
Description = Quorix test database
Driver = $driver
Server = 127.0.0.1
Port = $port
Socket = $sock
Database = $db
INI
  cat > "$envfile" <<ENV
export ODBCINI="$build/odbc.ini"
export QRX_TEST_DSN=QuorixTest
export QRX_TEST_DB_USER=$dbuser
export QRX_TEST_DB_PASSWORD=$dbpass
export QRX_TEST_DB_SOCKET="$sock"
export QRX_TEST_DB_PORT=$port
ENV
  echo "test-services: MariaDB on 127.0.0.1:$port (socket $sock)"
}

case "$cmd" in
  start) start_mariadb ;;
  stop) stop_mariadb ;;
  restart) restart_mariadb ;;
  *) echo "usage: $0 start|stop|restart BUILD_DIR" >&2; exit 2 ;;
esac

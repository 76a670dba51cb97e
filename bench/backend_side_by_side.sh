#!/usr/bin/env bash
# Starts a private local backend (own cluster, a free port), runs
# bench_backend_side_by_side against it (HTTP load, by its own generator and
# by wrk, against the bare SQL replay with pgbench; see
# bench/backend_side_by_side.cpp) and stops it.
#
#   bench/backend_side_by_side.sh [--server-cores LIST] [--load-cores LIST]
#                                 [bench_backend_side_by_side options]
#
# --server-cores pins the backend and its PostgreSQL, --load-cores the load
# generators (this program, wrk, pgbench); pgbench gets as many clients as
# the service holds connections to PostgreSQL (its I/O threads, one per core
# of --server-cores, times its connections per thread), e.g. on 8 cores
#   bench/backend_side_by_side.sh --server-cores 2-7 --load-cores 0-1 --clients 50 --rounds 5
# The build is $KORVANA_BUILD_DIR or build/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KORVANA_BUILD_DIR:-$ROOT/build}"
SERVER_CORES=""
LOAD_CORES=""
ARGS=()
while (($#)); do
  case "$1" in
    --server-cores) SERVER_CORES="$2"; shift 2 ;;
    --load-cores) LOAD_CORES="$2"; shift 2 ;;
    *) ARGS+=("$1"); shift ;;
  esac
done
for f in "$BUILD/server/korvana-backend" "$BUILD/bench/bench_backend_side_by_side"; do
  [ -x "$f" ] || { echo "backend_side_by_side: $f not found (run scripts/build)" >&2; exit 1; }
done
pin() { # <cores or empty> <command...>
  local cores="$1"; shift
  if [ -n "$cores" ]; then taskset -c "$cores" "$@"; else "$@"; fi
}
DIR="$(mktemp -d)"
trap '"$ROOT/scripts/backend-fixture" stop "$DIR" >/dev/null 2>&1 || true; rm -rf "$DIR"' EXIT
pin "$SERVER_CORES" "$ROOT/scripts/backend-fixture" start "$DIR" "$BUILD/server/korvana-backend" >/dev/null
if [ -n "$SERVER_CORES" ]; then echo "backend and PostgreSQL on cores $SERVER_CORES"; fi
# The service runs one I/O thread, with its own connections to PostgreSQL,
# per core it may use: the bare side gets as many connections (pgbench
# clients) as the service holds.
SERVICE_CORES="$(pin "$SERVER_CORES" nproc)"
pin "$LOAD_CORES" "$BUILD/bench/bench_backend_side_by_side" "$DIR/env.json" --service-cores "$SERVICE_CORES" \
  ${ARGS[@]+"${ARGS[@]}"}

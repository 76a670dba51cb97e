#!/usr/bin/env bash
# Starts a private local backend (own cluster, a free port), runs
# bench_backend_side_by_side against it (HTTP load, by its own generator and
# by wrk, against the bare SQL replay with pgbench; see
# bench/backend_side_by_side.cpp) and stops it.
#
#   bench/backend_side_by_side.sh [--server-cores LIST] [--load-cores LIST]
#                                 [--before-root DIR [--before-build DIR]]
#                                 [bench_backend_side_by_side options]
#
# --server-cores pins the backend and its PostgreSQL, --load-cores the load
# generators (this program, wrk, pgbench); pgbench gets as many clients as
# the service holds connections to PostgreSQL (its I/O threads, one per core
# of --server-cores, times its connections per thread), e.g. on 8 cores
#   bench/backend_side_by_side.sh --server-cores 2-7 --load-cores 0-1 --clients 50 --rounds 5
# --before-root is a source tree of an earlier commit with a build of its
# backend (--before-build, default DIR/build); its backend runs beside this
# one, with its own cluster and the migrations of its own tree, pinned to the
# same cores, and the two take turns each round (the program's --before):
#   mkdir /tmp/before && git archive c920b113 | tar -x -C /tmp/before
#   KORVANA_BUILD_DIR=/tmp/before/build KORVANA_BUILD_TARGET=korvana-backend /tmp/before/scripts/build
#   bench/backend_side_by_side.sh --server-cores 2-7 --load-cores 0-1 --before-root /tmp/before \
#       --scenarios rpc,select100 --rounds 6
# The build is $KORVANA_BUILD_DIR or build/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KORVANA_BUILD_DIR:-$ROOT/build}"
SERVER_CORES=""
LOAD_CORES=""
BEFORE_ROOT=""
BEFORE_BUILD=""
ARGS=()
while (($#)); do
  case "$1" in
    --server-cores) SERVER_CORES="$2"; shift 2 ;;
    --load-cores) LOAD_CORES="$2"; shift 2 ;;
    --before-root) BEFORE_ROOT="$(cd "$2" && pwd)"; shift 2 ;;
    --before-build) BEFORE_BUILD="$(cd "$2" && pwd)"; shift 2 ;;
    *) ARGS+=("$1"); shift ;;
  esac
done
[ -n "$BEFORE_ROOT" ] && [ -z "$BEFORE_BUILD" ] && BEFORE_BUILD="$BEFORE_ROOT/build"
for f in "$BUILD/server/korvana-backend" "$BUILD/bench/bench_backend_side_by_side" \
         ${BEFORE_ROOT:+"$BEFORE_BUILD/server/korvana-backend"}; do
  [ -x "$f" ] || { echo "backend_side_by_side: $f not found (run scripts/build)" >&2; exit 1; }
done
pin() { # <cores or empty> <command...>
  local cores="$1"; shift
  if [ -n "$cores" ]; then taskset -c "$cores" "$@"; else "$@"; fi
}
DIR="$(mktemp -d)"
cleanup() {
  "$ROOT/scripts/backend-fixture" stop "$DIR/now" >/dev/null 2>&1 || true
  if [ -n "$BEFORE_ROOT" ]; then "$BEFORE_ROOT/scripts/backend-fixture" stop "$DIR/before" >/dev/null 2>&1 || true; fi
  rm -rf "$DIR"
}
trap cleanup EXIT
pin "$SERVER_CORES" "$ROOT/scripts/backend-fixture" start "$DIR/now" "$BUILD/server/korvana-backend" >/dev/null
BEFORE_ARGS=()
if [ -n "$BEFORE_ROOT" ]; then
  pin "$SERVER_CORES" "$BEFORE_ROOT/scripts/backend-fixture" start "$DIR/before" "$BEFORE_BUILD/server/korvana-backend" >/dev/null
  BEFORE_ARGS=(--before "$DIR/before/env.json")
fi
if [ -n "$SERVER_CORES" ]; then echo "backend and PostgreSQL on cores $SERVER_CORES"; fi
# The service runs one I/O thread, with its own connections to PostgreSQL,
# per core it may use: the bare side gets as many connections (pgbench
# clients) as the service holds.
SERVICE_CORES="$(pin "$SERVER_CORES" nproc)"
pin "$LOAD_CORES" "$BUILD/bench/bench_backend_side_by_side" "$DIR/now/env.json" --service-cores "$SERVICE_CORES" \
  ${BEFORE_ARGS[@]+"${BEFORE_ARGS[@]}"} ${ARGS[@]+"${ARGS[@]}"}

#!/usr/bin/env bash
# Starts a private local backend (own cluster, a free port), runs
# bench_backend_side_by_side against it (HTTP load against the bare SQL
# replay with pgbench; see bench/backend_side_by_side.cpp) and stops it.
#
#   bench/backend_side_by_side.sh [bench_backend_side_by_side options]
#
# Run it on the cores the measurement may use, e.g.
#   taskset -c 2-7 bench/backend_side_by_side.sh --clients 50 --seconds 10
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KORVANA_BUILD_DIR:-$ROOT/build}"
DIR="$(mktemp -d)"
trap '"$ROOT/scripts/backend-fixture" stop "$DIR" >/dev/null 2>&1 || true; rm -rf "$DIR"' EXIT
"$ROOT/scripts/backend-fixture" start "$DIR" "$BUILD/server/korvana-backend" >/dev/null
"$BUILD/bench/bench_backend_side_by_side" "$DIR/env.json" "$@"

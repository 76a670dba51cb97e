#!/usr/bin/env bash
# Starts private local backends pinned to the same cores, this build's and
# (with --before-root) one built from the tree of an earlier commit, runs
# bench_shot_insert_checks against them (see bench/shot_insert_checks.cpp)
# and stops them.
#
#   bench/shot_insert_checks.sh [--cores LIST] [--load-cores LIST]
#       [--before-root DIR [--before-build DIR]] [bench_shot_insert_checks options]
#
# --before-root is a source tree of the earlier commit with a build of its
# backend (--before-build, default DIR/build), for example
#   mkdir /tmp/before && git archive eb77fb71 | tar -x -C /tmp/before
#   KORVANA_BUILD_DIR=/tmp/before/build KORVANA_BUILD_TARGET=korvana-backend /tmp/before/scripts/build
# and that backend runs with the migrations of its own tree. --cores pins
# both backends and their PostgreSQL, --load-cores this program, e.g.
#   bench/shot_insert_checks.sh --cores 0,1 --load-cores 2 --before-root /tmp/before \
#       --label-before eb77fb71 --rounds 12
# The build is $KORVANA_BUILD_DIR or build/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KORVANA_BUILD_DIR:-$ROOT/build}"
CORES=""
LOAD_CORES=""
BEFORE_ROOT=""
BEFORE_BUILD=""
ARGS=()
while (($#)); do
  case "$1" in
    --cores) CORES="$2"; shift 2 ;;
    --load-cores) LOAD_CORES="$2"; shift 2 ;;
    --before-root) BEFORE_ROOT="$(cd "$2" && pwd)"; shift 2 ;;
    --before-build) BEFORE_BUILD="$(cd "$2" && pwd)"; shift 2 ;;
    *) ARGS+=("$1"); shift ;;
  esac
done
[ -n "$BEFORE_ROOT" ] && [ -z "$BEFORE_BUILD" ] && BEFORE_BUILD="$BEFORE_ROOT/build"
for f in "$BUILD/server/korvana-backend" "$BUILD/bench/bench_shot_insert_checks" \
         ${BEFORE_ROOT:+"$BEFORE_BUILD/server/korvana-backend"}; do
  [ -x "$f" ] || { echo "shot_insert_checks: $f not found" >&2; exit 1; }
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
pin "$CORES" "$ROOT/scripts/backend-fixture" start "$DIR/now" "$BUILD/server/korvana-backend" >/dev/null
ENVS=("$DIR/now/env.json")
if [ -n "$BEFORE_ROOT" ]; then
  pin "$CORES" "$BEFORE_ROOT/scripts/backend-fixture" start "$DIR/before" "$BEFORE_BUILD/server/korvana-backend" >/dev/null
  ENVS+=("$DIR/before/env.json")
fi
if [ -n "$CORES" ]; then echo "backends and their PostgreSQL on cores $CORES"; fi
pin "$LOAD_CORES" "$BUILD/bench/bench_shot_insert_checks" "${ENVS[@]}" ${ARGS[@]+"${ARGS[@]}"}

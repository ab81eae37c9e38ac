#!/usr/bin/env bash
# Times a short animated sequence rendered here and through a one-node Slurm
# cluster started for the run (scripts/local-slurm), and the time the
# scheduler adds per task. Run as root after a build:
#   bench/farm_bench.sh [BUILD_DIR] [FRAMES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
frames=${2:-8}
zosl="$build/bin/zosl"
work=$(mktemp -d /tmp/zosl-farm-bench.XXXXXX)
cleanup() {
    "$top/scripts/local-slurm" stop "$work/cluster" >/dev/null 2>&1 || true
    rm -rf -- "$work"
}
trap cleanup EXIT

# Not in a $(...) subshell: the cluster lives as long as the process that starts it.
"$top/scripts/local-slurm" start "$work/cluster" >"$work/cluster.env"
source "$work/cluster.env"
[ -n "${SLURM_CONF:-}" ] || { echo "farm_bench: no cluster (needs root and Slurm)" >&2; exit 1; }
export ZOSL_FARM_STATE="$work/jobs"

cat >"$work/anim.json" <<JSON
{
  "animation": {"fps": 24, "frames": [1, $frames]},
  "camera": {"position": {"keys": [[1, [0, 1, 5]], [$frames, [1.5, 1.2, 4.5]]]}, "resolution": [64, 48]},
  "objects": [
    {"shape": "sphere", "material": {"class": "diffuse", "color": {"keys": [[1, [0.8, 0.2, 0.1]], [$frames, [0.1, 0.3, 0.9]]]}}},
    {"shape": "plane", "center": [0, -1, 0], "size": 20, "material": {"class": "diffuse"}}
  ],
  "lights": [{"type": "point", "position": [2, 4, 3], "intensity": 30}],
  "render": {"spp": 16, "seed": 7}
}
JSON
now() { date +%s.%N; }
wait_done() {  # wait_done JOB: until the scheduler holds none of its tasks
    while [ -n "$(squeue -h -j "$1" 2>/dev/null)" ]; do sleep 0.1; done
    "$zosl" farm status "$1"
}

t0=$(now)
"$zosl" render "$work/anim.json" --frames "1-$frames" --threads 1 -o "$work/local/f.####.exr" >/dev/null 2>&1
t1=$(now)
job=$("$zosl" farm submit "$work/anim.json" --frames "1-$frames" -o "$work/farm/f.####.exr" | sed -n 's/^submitted job \([0-9]*\).*/\1/p')
wait_done "$job"
t2=$(now)

# The scheduler's own cost: tasks that start the program on a 1x1 frame,
# against starting it as often here.
printf '{"camera": {"resolution": [1, 1]}, "objects": [], "render": {"spp": 1}}\n' >"$work/empty.json"
t3=$(now)
for f in $(seq "$frames"); do
    "$zosl" render "$work/empty.json" --frames "$f" --threads 1 -o "$work/empty-local/e.####.exr" >/dev/null 2>&1
done
t4=$(now)
job=$("$zosl" farm submit "$work/empty.json" --frames "1-$frames" -o "$work/empty-farm/e.####.exr" | sed -n 's/^submitted job \([0-9]*\).*/\1/p')
wait_done "$job"
t5=$(now)

cpus=$(nproc)
awk -v n="$frames" -v c="$cpus" -v a="$t0" -v b="$t1" -v d="$t2" -v e="$t3" -v f="$t4" -v g="$t5" 'BEGIN {
    printf "sequence of %d frames (64x48, 16 spp): %.2f s here in one process, %.2f s through the cluster (one task per frame, %d CPUs)\n", n, b - a, d - b, c
    printf "empty tasks: %.3f s each started here one after another, %.3f s each through the cluster (wall time / tasks, %d at a time)\n", (f - e) / n, (g - f) / n, c
    printf "scheduler time per task (cluster wall x CPUs / tasks - local run): %.3f s\n", (g - f) * c / n - (f - e) / n
}'

#!/usr/bin/env bash
# Regenerates the 24 frame pictures, frame_pictures/frame_00.jpg ...
# frame_23.jpg, from the POV-Ray scene in picture_tools/scene/.
#
#   picture_tools/render_frames.sh [BUILD_DIR]
#
# Needs POV-Ray 3.7 (povray) and what the project itself needs to configure.
# Builds the encoder (target encode_frame) in BUILD_DIR, by default
# build-frames/ at the top of the repository, renders every frame to a
# temporary PPM, one frame per core at a time, and encodes it in place.
# The same machine gives the same JPEG bytes on every run.
set -euo pipefail

tools_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$tools_dir")
build_dir=${1:-$repo_dir/build-frames}
scene_dir=$tools_dir/scene
out_dir=$repo_dir/frame_pictures

command -v povray >/dev/null || { echo "render_frames: povray not found" >&2; exit 1; }

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$repo_dir" -B "$build_dir" "${generator[@]}" >/dev/null
fi
cmake --build "$build_dir" --target encode_frame >/dev/null
encoder=$build_dir/picture_tools/encode_frame

work_dir=$(mktemp -d)
trap 'rm -rf "$work_dir"' EXIT

# Quiet POV-Ray: no preview window (-D; without it POV-Ray draws a text
# preview), no progress (-V), no statistics, render, debug or warning
# streams; parse errors stay visible (-GA would hide their details too).
run_povray() { povray -D -V -GS -GR -GD -GW "$@"; }

# Where a failed run explains itself; the log opens with POV-Ray's banner.
show_failure() {
  echo "render_frames: $1 failed:" >&2
  sed -n '/^==== \[Parsing/,$p' "$2" | grep -v '^=' >&2 || true
}

# A scene error would otherwise fail all 24 frames at once: parse it once,
# at a tiny size, first.
if ! run_povray +W10 +H6 +FP +L"$scene_dir" Declare=Frame=23 \
      +I"$scene_dir/mechanisms.pov" +O"$work_dir/check.ppm" >"$work_dir/check.log" 2>&1; then
  show_failure "parsing the scene" "$work_dir/check.log"
  exit 1
fi

# One frame: render, then encode. Each POV-Ray runs on one thread because the
# frames themselves already keep every core busy. -J: no jitter, so the
# antialiasing samples, and with them the pixels, are the same on every run.
render_one() {
  local frame=$1 name
  name=$(printf 'frame_%02d' "$frame")
  if ! run_povray +WT1 +W1000 +H600 +A0.05 +AM2 +R3 -J +FP \
        +L"$scene_dir" Declare=Frame="$frame" \
        +I"$scene_dir/mechanisms.pov" +O"$work_dir/$name.ppm" \
        >"$work_dir/$name.log" 2>&1; then
    show_failure "rendering $name" "$work_dir/$name.log"
    return 1
  fi
  "$encoder" "$work_dir/$name.ppm" "$out_dir/$name.jpg"
}
export -f run_povray render_one show_failure
export scene_dir work_dir out_dir encoder

start=$(date +%s)
seq 0 23 | xargs -P "$(nproc)" -I{} bash -c 'render_one "$1"' _ {}
echo "render_frames: wrote 24 frames to $out_dir in $(( $(date +%s) - start )) s"

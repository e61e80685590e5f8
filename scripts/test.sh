#!/usr/bin/env bash
# Installs what the tests need, then:
#  1. builds everything with warnings as errors and runs the unit, picture,
#     end-to-end and robustness tests (the last two in a real X server, one
#     test at a time);
#  2. builds it again under AddressSanitizer and UndefinedBehaviorSanitizer
#     and runs the unit, picture and end-to-end tests there;
#  3. checks that everything the build and the tests used comes from the
#     packages that scripts/install_dependencies.sh installs.
# A failing stage fails the run, but the stages that do not need it still run.
# ZIVOZADA_BUILD_DIR names the build folder (default "build"); the sanitizer
# build goes next to it, with "-sanitize" appended.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZIVOZADA_BUILD_DIR:-build}
sanitize=$build-sanitize
jobs=$(nproc)

# Sanitizer reports go to files, and any file fails the run: the tests show a
# program's stderr only in some failure messages, so a report from a run
# whose test passed would be lost. GCC's UBSan runtime, loaded beside ASan's,
# writes its own message to stderr whatever log_path says; so it aborts, and
# ASan reports that abort, with the stack through the UBSan handler, in a file.
# UBSan's log_path still matters: its start-up sets ASan's report path too.
# LeakSanitizer checks the test programs at exit, but not the program, which
# ends with _Exit.
reports=$(realpath -m "$sanitize/sanitizer-reports")
report_options="log_path=$reports/report:log_exe_name=1:strip_path_prefix=$PWD/"
asan_options="halt_on_error=1:detect_leaks=1:handle_abort=1:$report_options"
ubsan_options="halt_on_error=1:abort_on_error=1:print_stacktrace=1:report_error_type=1:$report_options"

summary=()
failures=0
# stage NAME COMMAND...: runs and times one stage; its status is the command's.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  printf '\n==== %s\n' "$name"
  "$@" || status=$?
  local took=$((SECONDS - start))
  local verdict=passed
  if ((status != 0)); then
    verdict=FAILED
    failures=$((failures + 1))
  fi
  summary+=("$(printf '%-7s %3dm%02ds  %s' "$verdict" $((took / 60)) $((took % 60)) "$name")")
  return "$status"
}
skip() {
  summary+=("$(printf '%-7s %8s  %s' skipped "" "$1")")
}

configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DZIVOZADA_WERROR=ON "$@" && cmake --build "$dir" -j "$jobs"
}

# Runs ctest with the sanitizer options, then fails on any report the
# programs wrote, whatever the tests made of them.
sanitized_ctest() {
  rm -rf "$reports"
  mkdir -p "$reports"
  local status=0
  ASAN_OPTIONS=$asan_options UBSAN_OPTIONS=$ubsan_options ctest --test-dir "$sanitize" "$@" || status=$?
  if compgen -G "$reports/*" >/dev/null; then
    echo "Sanitizer reports (kept in $reports):" >&2
    for report in "$reports"/*; do
      printf -- '---- %s\n' "${report##*/}" >&2
      cat "$report" >&2
    done
    status=1
  fi
  return "$status"
}

start=$SECONDS
scripts/install_dependencies.sh test

if stage "build (-Werror)" configure_and_build "$build"; then
  # Fast and independent: in parallel. Those in a real X server: one at a time.
  stage "unit and picture tests" ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE '^(e2e|robustness)$' || true
  stage "end-to-end tests" ctest --test-dir "$build" --output-on-failure -L '^e2e$' || true
  # No such tests yet is fine: ctest then finds none and passes.
  stage "robustness tests" ctest --test-dir "$build" --output-on-failure -L '^robustness$' || true
else
  skip "tests of the -Werror build"
fi

if stage "sanitizer build" configure_and_build "$sanitize" -DZIVOZADA_SANITIZE=ON -DZIVOZADA_BENCHMARKS=OFF; then
  stage "sanitized unit and picture tests" \
    sanitized_ctest --output-on-failure -j "$jobs" -LE '^(e2e|robustness)$' || true
  stage "sanitized end-to-end tests" \
    sanitized_ctest --output-on-failure -L '^e2e$' || true
else
  skip "tests of the sanitizer build"
fi

if [[ -f $build/build.ninja && -f $sanitize/build.ninja ]]; then
  stage "dependency check" scripts/check_dependencies.sh "$build" "$sanitize" || true
else
  skip "dependency check"
fi

total=$((SECONDS - start))
printf '\n==== Summary\n'
printf '%s\n' "${summary[@]}"
printf 'total   %3dm%02ds  (with installing packages)\n' $((total / 60)) $((total % 60))
if ((failures)); then
  echo "$failures stage(s) FAILED"
  exit 1
fi
echo "All stages passed."

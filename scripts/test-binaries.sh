#!/usr/bin/env bash
# Runs every test program of a build whole, each as one process. ctest starts a process for each
# test, so a test that leans on another's leftovers, on a fresh process or on where an allocation
# lands passes there and fails here. Run by hand on a built folder (the sanitized one by default,
# or a Release build with tests):
#   bash scripts/test-binaries.sh [build folder] [programs...]
#   bash scripts/test-binaries.sh build/release-tests render_effects_tests app_tests
# QV_JOBS programs run at once (default 4); each program's output is kept in
# <build>/tests/whole-runs/<program>.log. The exit status is 1 when any program failed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/asan}
shift || true
tests=$root/$build/tests
[ -d "$tests" ] || { echo "no test programs in $build" >&2; exit 2; }
cd "$tests"
if [ $# -gt 0 ]; then
  programs=("$@")
else
  mapfile -t programs < <(find . -maxdepth 1 -type f -executable -name '*_tests' -printf '%f\n' | sort)
fi
# The platform tests read image files that a script writes before ctest runs them.
[ -d image_variants ] || python3 "$root/tests/platform/make_image_variants.py" image_variants >/dev/null
mkdir -p whole-runs

run_one() {
  local program=$1 start=$SECONDS status=0
  if [ "$program" = platform_display_tests ]; then
    LSAN_OPTIONS=suppressions=$root/tests/platform/display/lsan.supp \
      "$root/tests/platform/display/xvfb_run.sh" "./$program" >"whole-runs/$program.log" 2>&1 || status=$?
  else
    "./$program" >"whole-runs/$program.log" 2>&1 || status=$?
  fi
  # One write per program, so that the reports of programs run at once do not interleave.
  local report
  if [ $status -eq 0 ]; then
    report=$(printf 'ok    %-26s %4ds' "$program" $((SECONDS - start)))
  else
    report=$(printf 'FAIL  %-26s %4ds (exit %d, whole-runs/%s.log)\n' "$program" $((SECONDS - start)) $status \
      "$program"
      grep -E '^\[  FAILED  \] [A-Za-z]' "whole-runs/$program.log" | sort -u | sed 's/^/        /'
      grep -m3 -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "whole-runs/$program.log" | sed 's/^/        /')
  fi
  printf '%s\n' "$report"
  return $status
}
export -f run_one
export root

printf '%s\n' "${programs[@]}" | xargs -P "${QV_JOBS:-4}" -I{} bash -c 'run_one {}' && exit 0
exit 1

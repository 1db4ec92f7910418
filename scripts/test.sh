#!/usr/bin/env bash
# Builds a preset (default: "default") and runs its whole test suite, headless.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
if [[ "$preset" == scalar ]]; then
  # The scalar build differs from the default one only in the code with a SIMD
  # form (broad phase, contact solver, BIH, frame conversion): it builds and
  # runs the suites that reach that code, not the whole tree a second time.
  suites=(physic_tests manager_tests core_tests raytracer_tests dav_tests)
  ./scripts/build.sh scalar "${suites[@]}"
  for suite in "${suites[@]}"; do
    build-scalar/bin/"$suite" --gtest_brief=1
  done
  exit 0
fi
./scripts/build.sh "$preset"
ctest --preset "$preset"

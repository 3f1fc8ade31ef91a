#!/usr/bin/env bash
# Formatting only: the C++ sources against the project's .clang-format (Debian's clang-format 14), the Python of
# the end-to-end suite, the fixtures, the demo and the tools against black. Prints every difference; fails on any.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

status=0
mapfile -t cpp < <(git ls-files -- '*.cpp' '*.h' '*.cc')
if ! clang-format-14 --dry-run --Werror "${cpp[@]}"; then
  echo "=== C++ formatting differs: run clang-format-14 -i on the files above ==="
  status=1
fi
mapfile -t python < <(git ls-files -- '*.py')
if ! black --quiet --check --diff --line-length 110 "${python[@]}"; then
  echo "=== Python formatting differs: run black --line-length 110 on the files above ==="
  status=1
fi
exit "$status"

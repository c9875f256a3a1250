#!/usr/bin/env bash
# Checks that the C++ files the last commit changed are laid out as .clang-format says; the rest of the tree is
# formatted when it is next touched. A clone without the commit before (a shallow one) checks the files of its
# only commit. Prints the files that differ and fails; `clang-format -i FILE` lays one out.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse -q --verify HEAD~1 >/dev/null; then
    changed=$(git diff --name-only --diff-filter=d HEAD~1 HEAD)
else
    changed=$(git show --name-only --diff-filter=d --format= HEAD)
fi
files=()
for file in $changed; do
    case "$file" in *.cpp | *.hpp) [ -f "$file" ] && files+=("$file") ;; esac
done
[ ${#files[@]} -eq 0 ] && { echo "format: no C++ file changed"; exit 0; }
bad=()
for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || bad+=("$file")
done
if [ ${#bad[@]} -gt 0 ]; then
    printf 'format: not laid out as .clang-format says: %s\n' "${bad[@]}" >&2
    exit 1
fi
echo "format: ${#files[@]} changed C++ files laid out as .clang-format says"

#!/usr/bin/env bash
# Fails when a built program lacks the hardening of cmake/Hardening.cmake,
# read from its ELF headers, dynamic section and imported symbols as
# hardening-check and lintian read them.
# Usage: hardening_test.sh FORTIFY(0|1) PROGRAM...
set -euo pipefail
fortify=$1
shift

# {what the program must have, what readelf then shows}
checks=(
  "position-independent executable (ELF type)" 'Type: +DYN '
  "position-independent executable (PIE flag)" '\(FLAGS_1\) .* PIE( |$)'
  "read-only relocations (RELRO)" ' GNU_RELRO '
  "immediate binding (BIND_NOW)" '\(FLAGS\) .* BIND_NOW( |$)|\(FLAGS_1\) .* NOW( |$)'
  "stack protector" ' __stack_chk_fail(@| |$)'
)
if [[ $fortify == 1 ]]; then
  # _FORTIFY_SOURCE swaps string and memory calls for glibc's checked ones.
  checks+=("fortified functions" ' __[a-z0-9_]+_chk(@| |$)')
fi

status=0
for program in "$@"; do
  elf=$(readelf -W --file-header --program-headers --dynamic --dyn-syms "$program") ||
    { echo "hardening_test: readelf cannot read $program" >&2; exit 1; }
  for ((i = 0; i < ${#checks[@]}; i += 2)); do
    if ! grep -Eq -- "${checks[i + 1]}" <<<"$elf"; then
      echo "hardening_test: $program: no ${checks[i]}" >&2
      status=1
    fi
  done
done
[[ $status == 0 ]] && echo "hardening_test: ok ($*)"
exit $status

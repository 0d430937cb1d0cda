#!/usr/bin/env bash
# The whole check on Debian 13 (trixie) in a clean tree: see debian-check.sh.
exec "$(dirname "$0")/debian-check.sh" trixie "$@"

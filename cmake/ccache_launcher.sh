#!/bin/sh
# Runs a compile through ccache, except one that makes a precompiled header: a .gch names the
# headers it holds by absolute path, so one cached from another checkout would make this
# checkout's own headers redefine everything it holds.
# Usage: ccache_launcher.sh <ccache> <source root> <compiler> <arguments...>
ccache="$1"
root="$2"
shift 2
previous=""
for a in "$@"; do
  if [ "$previous" = "-o" ]; then
    case "$a" in *.gch) exec "$@" ;; esac
  fi
  previous="$a"
done
CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros exec "$ccache" "$@"

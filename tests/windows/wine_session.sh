#!/bin/sh
# The Wine session of a test run: `start PREFIX WINE PROGRAM [ARG...]` creates the prefix when
# it is missing, starts a persistent wineserver and warms it by running PROGRAM once with its
# standard handles away from the caller's; `stop PREFIX WINE` ends the server.
set -eu
action=$1 prefix=$2 wine=$3
shift 3
export WINEPREFIX="$prefix" WINEDEBUG=-all
server=$(dirname "$wine")/wineserver
case $action in
start)
  if [ ! -f "$prefix/system.reg" ]; then
    # The run that creates a prefix talks even with WINEDEBUG=-all; its server is waited for,
    # so that the persistent one below is the only one.
    loader=$(dirname "$wine")/wine64
    [ -x "$loader" ] || loader=$wine
    "$loader" wineboot.exe -i >/dev/null 2>&1
    "$server" -w
  fi
  # It exits with status 2 when a server of this prefix is running already.
  "$server" -p </dev/null >/dev/null 2>&1 || [ $? -eq 2 ]
  "$wine" "$@" </dev/null >/dev/null 2>&1
  ;;
stop)
  "$server" -k 2>/dev/null || true
  ;;
esac

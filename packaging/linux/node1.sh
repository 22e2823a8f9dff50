#!/bin/sh
# Runs a door for BBS node 1 with RIP graphics hidden from it:
#   node1.sh [NODE_DIRECTORY [DOOR_PROGRAM]]
# gfxveil and gfxlift work on DOOR.SYS in the current directory, so both run
# in the node directory, where the BBS writes DOOR.SYS. When it cannot be
# entered, nothing runs. Their input comes from /dev/null and their output
# goes to the node's log, so a failure report never waits for a key; find
# one with:  grep ' at address ' /bbs/node1/gfxveil.log
node=${1:-/bbs/node1}
door=${2:-/bbs/doors/mydoor/mydoor}

cd "$node" || exit 1
gfxveil </dev/null >>gfxveil.log
# The door gets the drop file by the name it has here (door.sys, Door.Sys):
# the programs take DOOR.SYS in any case, and of several spellings the
# newest regular file, which ls -t lists first.
drop=$(LC_ALL=C ls -td [Dd][Oo][Oo][Rr].[Ss][Yy][Ss] 2>/dev/null |
  while read -r name; do
    if [ -f "$name" ] && [ ! -L "$name" ]; then echo "$name"; break; fi
  done)
"$door" "${drop:-DOOR.SYS}"
gfxlift </dev/null >>gfxveil.log

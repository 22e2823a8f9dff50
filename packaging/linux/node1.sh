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
"$door" DOOR.SYS
gfxlift </dev/null >>gfxveil.log

@ECHO OFF
REM Node 1: hide RIP graphics from the door, run it, then restore them.
REM GFXVEIL and GFXLIFT work on DOOR.SYS in the current folder, so both
REM run in the node's folder; when it cannot be entered, nothing runs.
REM CD leaves ERRORLEVEL alone when it succeeds, so it is cleared first.
REM Input from NUL and output to the node's log: a failure report then
REM never waits for a key. Find one with
REM   FIND " at address " C:\BBS\NODE1\GFXVEIL.LOG
CMD /C EXIT 0
CD /D C:\BBS\NODE1
IF ERRORLEVEL 1 GOTO NONODE
C:\BBS\GFXVEIL\GFXVEIL.EXE <NUL >>GFXVEIL.LOG
C:\BBS\DOORS\MYDOOR\MYDOOR.EXE DOOR.SYS
C:\BBS\GFXVEIL\GFXLIFT.EXE <NUL >>GFXVEIL.LOG
GOTO END
:NONODE
ECHO Node 1: cannot enter C:\BBS\NODE1; the door was not run.
:END

@ECHO OFF
REM Node 1: hide RIP graphics from the door, run the door, then restore them.
REM GFXVEIL and GFXLIFT work on DOOR.SYS in the current directory: the node's.
CD /D C:\BBS\NODE1
C:\BBS\GFXVEIL\GFXVEIL.EXE
C:\BBS\DOORS\MYDOOR\MYDOOR.EXE DOOR.SYS
C:\BBS\GFXVEIL\GFXLIFT.EXE

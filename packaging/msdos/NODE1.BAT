@ECHO OFF
REM NODE1.BAT: runs a door on node 1, with GFXVEIL before it and GFXLIFT
REM after it. GFXVEIL.COM and GFXLIFT.COM must be in a directory on the
REM PATH. Their lines go to GFXVEIL.LOG in the node directory and their
REM input comes from NUL, so that no report waits for a key on a node that
REM nobody watches. Copy this file for each node and edit the lines that
REM follow a line beginning with REM EDIT.
REM
REM EDIT: the node directory, where the BBS writes DOOR.SYS, with its drive
REM and with \NUL after it. The batch stops here if it cannot be entered.
IF NOT EXIST C:\BBS\NODE1\NUL GOTO NONODE
REM EDIT: the node directory's drive, then the directory itself.
C:
CD \BBS\NODE1
GFXVEIL >> GFXVEIL.LOG < NUL
REM EDIT: the door, with what it needs on its command line.
C:\DOORS\MYDOOR\MYDOOR.EXE DOOR.SYS
REM GFXLIFT must run where GFXVEIL ran, whatever directory the door left.
REM EDIT: the same drive and directory as above.
C:
CD \BBS\NODE1
GFXLIFT >> GFXVEIL.LOG < NUL
GOTO END
:NONODE
ECHO NODE1.BAT: the node directory cannot be entered; the door did not run.
:END

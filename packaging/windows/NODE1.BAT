@ECHO OFF
REM NODE1.BAT: runs a door on node 1, with GFXVEIL before it and GFXLIFT
REM after it. Both run in the node's folder, where the BBS writes
REM DOOR.SYS; when it cannot be entered, nothing runs. Their lines go to
REM GFXVEIL.LOG there and their input comes from NUL, so that no report
REM waits for a key on a node that nobody watches. Copy this file for each
REM node and edit the lines that follow a line beginning with REM EDIT.
SETLOCAL
REM EDIT: the node's folder.
SET NODEDIR=C:\BBS\NODE1
REM EDIT: the folder that the zip was unpacked into.
SET GFXDIR=C:\BBS\GFXVEIL
REM CD leaves ERRORLEVEL alone when it succeeds, so it is cleared first.
CMD /C EXIT 0
CD /D "%NODEDIR%"
IF ERRORLEVEL 1 GOTO NONODE
"%GFXDIR%\GFXVEIL.EXE" <NUL >>GFXVEIL.LOG
REM EDIT: the door, with what it needs on its command line.
C:\BBS\DOORS\MYDOOR\MYDOOR.EXE DOOR.SYS
"%GFXDIR%\GFXLIFT.EXE" <NUL >>GFXVEIL.LOG
GOTO END
:NONODE
ECHO %~n0: cannot enter %NODEDIR%; the door was not run.
:END
ENDLOCAL

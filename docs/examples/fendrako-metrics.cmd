@echo off
rem Writes the mail directory sizes of every user under D:\Mail for
rem windows_exporter's textfile collector; fendrako-check.exe lies beside
rem this script. The file is written beside its final name and then moved
rem over it, so the collector never reads half a file; a run that fails
rem leaves the old file and no temporary one, and ends with code 1.
rem Run it every 15 minutes as SYSTEM, whether anyone is logged on or not:
rem   schtasks /create /tn fendrako-metrics /ru SYSTEM /sc minute /mo 15 /tr "\"C:\Program Files (x86)\fendrako\fendrako-metrics.cmd\""
setlocal
set "spool=D:\Mail"
set "collector=C:\Program Files\windows_exporter\textfile_inputs"
set "metrics=%collector%\fendrako.prom"
rem Exit codes 1 (a box due) and 2 (a user not listed) still give metrics.
"%~dp0fendrako-check.exe" --format=prometheus --each-user "%spool%" -P"%spool%\~U" -S50 -W45 >"%metrics%.tmp"
if errorlevel 3 goto failed
for %%F in ("%metrics%.tmp") do if %%~zF equ 0 goto failed
move /y "%metrics%.tmp" "%metrics%" >nul
if exist "%metrics%.tmp" goto failed
exit /b 0
:failed
del "%metrics%.tmp" 2>nul
exit /b 1

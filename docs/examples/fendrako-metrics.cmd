@echo off
rem Writes the mail directory sizes of every user of a spool for
rem windows_exporter's textfile collector; fendrako-check.exe lies beside
rem this script. The spool, the collector folder and the sizes are the
rem settings of %ProgramData%\fendrako\fendrako-metrics.ini (or of the file
rem given as the argument), which an upgrade of the MSI leaves as they are.
rem The file is written beside its final name and then moved over it, so the
rem collector never reads half a file; a run that fails leaves the old file
rem and no temporary one, and ends with code 1.
rem Run it every 15 minutes as SYSTEM, whether anyone is logged on or not:
rem   set "fendrako=%ProgramFiles%\fendrako"
rem   if defined ProgramFiles(x86) set "fendrako=%ProgramFiles(x86)%\fendrako"
rem   schtasks /create /tn fendrako-metrics /ru SYSTEM /sc minute /mo 15 /tr "\"%fendrako%\fendrako-metrics.cmd\""
setlocal
set "settings=%ProgramData%\fendrako\fendrako-metrics.ini"
if not "%~1"=="" set "settings=%~1"
if not exist "%settings%" goto unset
for /f "usebackq eol=; tokens=1,* delims==" %%A in ("%settings%") do set "fendrako.%%A=%%B"
for %%N in (spool collector maximum warning) do if not defined fendrako.%%N goto unset
set "metrics=%fendrako.collector%\fendrako.prom"
rem Exit codes 1 (a box due) and 2 (a user not listed) still give metrics.
"%~dp0fendrako-check.exe" --format=prometheus --each-user "%fendrako.spool%" -P"%fendrako.spool%\~U" -S%fendrako.maximum% -W%fendrako.warning% >"%metrics%.tmp"
if errorlevel 3 goto failed
for %%F in ("%metrics%.tmp") do if %%~zF equ 0 goto failed
move /y "%metrics%.tmp" "%metrics%" >nul
if exist "%metrics%.tmp" goto failed
exit /b 0
:failed
del "%metrics%.tmp" 2>nul
exit /b 1
:unset
echo %settings% does not set spool, collector, maximum and warning 1>&2
exit /b 1

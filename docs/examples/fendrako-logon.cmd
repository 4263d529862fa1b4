@echo off
rem Warns the user once the mail directory holds 45 MB of its 50 MB.
rem fendrako.exe lies beside this script; the script waits while the box is open.
"%~dp0fendrako.exe" -P\\server\mail\~U -S50 -W45

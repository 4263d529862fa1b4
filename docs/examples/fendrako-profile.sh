# Warns at a terminal login once the mail directory holds 45 MB of its 50 MB.
# The box is written to the terminal and waits for Enter, also where a display
# is set (ssh -X, a terminal emulator's login shell): without DISPLAY and
# WAYLAND_DISPLAY, in a subshell, fendrako shows no desktop dialog that no
# one sees coming.
if [ -t 0 ] && [ -t 1 ] && command -v fendrako >/dev/null 2>&1; then
  (unset DISPLAY WAYLAND_DISPLAY; exec fendrako -P/srv/mail/~U -S50 -W45)
fi

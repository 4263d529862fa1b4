# Warns at a terminal login once the mail directory holds 45 MB of its 50 MB.
# The box is written to the terminal and waits for Enter.
if [ -t 0 ] && [ -t 1 ] && command -v fendrako >/dev/null 2>&1; then
  fendrako -P/srv/mail/~U -S50 -W45
fi

"""Reading what the check wrote to a pseudo-terminal, for the tests that
need standard error to be a terminal (the progress line)."""
import os


def read_all(controller):
    """Everything written to the terminal whose controlling end is
    controller, up to the close of its other end; closes controller."""
    shown = b""
    try:
        while True:
            chunk = os.read(controller, 4096)
            if not chunk:
                break
            shown += chunk
    except OSError:  # the terminal's other end is closed
        pass
    os.close(controller)
    return shown

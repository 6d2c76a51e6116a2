#!/usr/bin/python3
"""Asks an X window to close, as a window manager's close button does.

    python3 close_window.py WINDOW_ID

WINDOW_ID is the window's id in decimal or as 0x... (as `xdotool search` prints it); the display
is $DISPLAY. The window's client gets the WM_DELETE_WINDOW message of the WM_PROTOCOLS protocol
and decides itself what to do (ask, save, close). A window that does not take part in that
protocol is left alone and the helper fails (exit code 1), since nothing would ask it to close.
"""

import sys

from Xlib import X, display, error, protocol


def close_window(window_id: int) -> None:
    screen_display = display.Display()
    try:
        window = screen_display.create_resource_object("window", window_id)
        wm_protocols = screen_display.intern_atom("WM_PROTOCOLS")
        wm_delete_window = screen_display.intern_atom("WM_DELETE_WINDOW")
        offered = window.get_wm_protocols() or []
        if wm_delete_window not in offered:
            raise RuntimeError(
                f"window 0x{window_id:x} does not take WM_DELETE_WINDOW (WM_PROTOCOLS: "
                f"{[screen_display.get_atom_name(a) for a in offered]})"
            )
        message = protocol.event.ClientMessage(
            window=window,
            client_type=wm_protocols,
            data=(32, [wm_delete_window, X.CurrentTime, 0, 0, 0]),
        )
        # With an empty event mask the event goes to the client that made the window.
        window.send_event(message, event_mask=X.NoEventMask)
        screen_display.sync()
    finally:
        screen_display.close()


def main(arguments: list[str]) -> int:
    if len(arguments) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        window_id = int(arguments[1], 0)
    except ValueError:
        print(f"close_window: not a window id: {arguments[1]}", file=sys.stderr)
        return 2
    try:
        close_window(window_id)
    except (RuntimeError, error.XError, error.DisplayError, error.ConnectionClosedError) as problem:
        print(f"close_window: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

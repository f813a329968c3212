#!/usr/bin/python3
"""Asks an X window to close as a window manager does when its close button is pressed: a WM_PROTOCOLS
client message carrying WM_DELETE_WINDOW, sent to the window. Only the X library is used, through ctypes.

  x_close_window.py <window id (decimal)>
"""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")

P, U, I = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", I), ("serial", U), ("send_event", I), ("display", P), ("window", U),
                ("message_type", U), ("format", I), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


x11.XOpenDisplay.restype, x11.XOpenDisplay.argtypes = P, [ctypes.c_char_p]
x11.XInternAtom.restype, x11.XInternAtom.argtypes = U, [P, ctypes.c_char_p, I]
x11.XSendEvent.restype, x11.XSendEvent.argtypes = I, [P, U, I, ctypes.c_long, ctypes.POINTER(XEvent)]
x11.XSync.argtypes = [P, I]
x11.XCloseDisplay.argtypes = [P]

CLIENT_MESSAGE = 33


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    window = int(sys.argv[1])
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.l[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.l[1] = 0  # CurrentTime
    if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
        sys.exit("the event was not sent")
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


main()

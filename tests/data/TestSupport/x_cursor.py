#!/usr/bin/python3
"""The pointer as the X server shows it, for tests that compare a program's pointer with it.

  x_cursor.py current    the picture at the pointer now (XFixes)
  x_cursor.py font N     the picture the server shows for shape N of the X cursor font, in a window of this
                         script's own at the bottom right of the screen with the pointer in it (the pointer
                         is put back where it was)

Prints one line: width, height, hot spot x and y, then the premultiplied ARGB words in hexadecimal, row by
row. Only the X libraries are used, through ctypes.
"""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
xfixes = ctypes.CDLL("libXfixes.so.3")


class XFixesCursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


P, U, I = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
x11.XOpenDisplay.restype, x11.XOpenDisplay.argtypes = P, [ctypes.c_char_p]
x11.XDefaultScreen.restype, x11.XDefaultScreen.argtypes = I, [P]
x11.XDefaultRootWindow.restype, x11.XDefaultRootWindow.argtypes = U, [P]
x11.XDisplayWidth.restype, x11.XDisplayWidth.argtypes = I, [P, I]
x11.XDisplayHeight.restype, x11.XDisplayHeight.argtypes = I, [P, I]
x11.XCreateSimpleWindow.restype = U
x11.XCreateSimpleWindow.argtypes = [P, U, I, I, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, U, U]
x11.XCreateFontCursor.restype, x11.XCreateFontCursor.argtypes = U, [P, ctypes.c_uint]
x11.XDefineCursor.argtypes = [P, U, U]
x11.XMapRaised.argtypes = [P, U]
x11.XSync.argtypes = [P, I]
x11.XWarpPointer.argtypes = [P, U, U, I, I, ctypes.c_uint, ctypes.c_uint, I, I]
x11.XDestroyWindow.argtypes = [P, U]
x11.XFreeCursor.argtypes = [P, U]
x11.XQueryPointer.restype = I
x11.XQueryPointer.argtypes = [P, U, ctypes.POINTER(U), ctypes.POINTER(U), ctypes.POINTER(I),
                              ctypes.POINTER(I), ctypes.POINTER(I), ctypes.POINTER(I),
                              ctypes.POINTER(ctypes.c_uint)]
x11.XFree.argtypes = [P]
x11.XCloseDisplay.argtypes = [P]
xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(XFixesCursorImage)
xfixes.XFixesGetCursorImage.argtypes = [P]


def current(display):
    x11.XSync(display, 0)
    image = xfixes.XFixesGetCursorImage(display)
    if not image:
        sys.exit("no cursor image")
    c = image.contents
    words = [c.pixels[i] & 0xFFFFFFFF for i in range(c.width * c.height)]
    line = "%d %d %d %d %s" % (c.width, c.height, c.xhot, c.yhot, " ".join("%08x" % w for w in words))
    x11.XFree(image)
    return line


def font(display, shape):
    root = x11.XDefaultRootWindow(display)
    screen = x11.XDefaultScreen(display)
    width, height = x11.XDisplayWidth(display, screen), x11.XDisplayHeight(display, screen)
    r, c = U(), U()
    px, py, wx, wy, mask = I(), I(), I(), I(), ctypes.c_uint()
    x11.XQueryPointer(display, root, ctypes.byref(r), ctypes.byref(c), ctypes.byref(px), ctypes.byref(py),
                      ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
    window = x11.XCreateSimpleWindow(display, root, width - 40, height - 40, 40, 40, 0, 0, 0)
    cursor = x11.XCreateFontCursor(display, shape)
    x11.XDefineCursor(display, window, cursor)
    x11.XMapRaised(display, window)
    x11.XSync(display, 0)
    x11.XWarpPointer(display, 0, root, 0, 0, 0, 0, width - 20, height - 20)
    line = current(display)
    x11.XDestroyWindow(display, window)
    x11.XFreeCursor(display, cursor)
    x11.XWarpPointer(display, 0, root, 0, 0, 0, 0, px.value, py.value)
    x11.XSync(display, 0)
    return line


def main():
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    if sys.argv[1:] == ["current"]:
        print(current(display))
    elif len(sys.argv) == 3 and sys.argv[1] == "font":
        print(font(display, int(sys.argv[2])))
    else:
        sys.exit(__doc__)
    x11.XCloseDisplay(display)


main()

#!/usr/bin/python3
"""A stand-in login manager on a test's own system bus (dbus-python): it owns "org.freedesktop.login1" and
serves the manager's Inhibit(what, who, why, mode), which answers a descriptor that holds the lock until the
program closes it, and sends PrepareForSleep(start) and SessionRemoved(id, path) when told.

Usage: login_standin.py <bus address>
Reads commands on standard input, one a line: "sleep" sends PrepareForSleep(true), "wake" PrepareForSleep(false),
"held" reports how many locks are held, "remove <id>" sends SessionRemoved for session <id>. Reports on standard
output, one line each:
  ready                                   the name is owned and the manager served
  inhibit <n> what=<w> who=<who> mode=<m> lock n taken (numbered from 1)
  released <n>                            lock n's descriptor was closed by the program
  signal PrepareForSleep <true|false>     the signal was sent
  signal SessionRemoved <id>              the signal was sent
  held <count>                            answer to "held"
"""
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MANAGER = "org.freedesktop.login1.Manager"


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")
        self.taken = 0
        self.held = set()

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        self.taken += 1
        number = self.taken
        readable, writable = os.pipe()
        self.held.add(number)

        def released(fd, condition):
            os.close(fd)
            self.held.discard(number)
            report(f"released {number}")
            return False

        GLib.io_add_watch(readable, GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_ERR, released)
        report(f"inhibit {number} what={what} who={who} mode={mode}")
        # The message carries its own copy; ours is closed at once, so the program's copy alone holds the lock.
        lock = dbus.types.UnixFd(writable)
        os.close(writable)
        return lock

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        report(f"signal PrepareForSleep {'true' if start else 'false'}")

    @dbus.service.signal(MANAGER, signature="so")
    def SessionRemoved(self, session, path):
        report(f"signal SessionRemoved {session}")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    name = dbus.service.BusName("org.freedesktop.login1", bus)
    manager = Manager(bus)
    loop = GLib.MainLoop()

    def run(word):
        if word == "sleep":
            manager.PrepareForSleep(True)
        elif word == "wake":
            manager.PrepareForSleep(False)
        elif word == "held":
            report(f"held {len(manager.held)}")
        elif word.startswith("remove "):
            session = word.split(" ", 1)[1]
            manager.SessionRemoved(session, dbus.ObjectPath(f"/org/freedesktop/login1/session/_3{session}"))

    # Read from the descriptor itself: commands sent together arrive in one read, and a buffered reader would
    # keep the later ones until more input woke the watch.
    pending = bytearray()

    def command(fd, condition):
        chunk = os.read(fd, 4096)
        if not chunk:
            loop.quit()
            return False
        pending.extend(chunk)
        while b"\n" in pending:
            line, _, rest = bytes(pending).partition(b"\n")
            pending[:] = rest
            run(line.decode().strip())
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, command)
    report("ready")
    loop.run()
    del name


if __name__ == "__main__":
    main()

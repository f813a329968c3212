#!/usr/bin/python3
"""A plain line client of the program's remote command port, as a tool outside the program would be.

    remote_line_client.py <port> <user> <password> <domain> <entry name> <manifest checksum>

Signs the learner in ("authUser"), deploys a routing definition under the entry name that leads to the
course's Hello scene ("deployAGData"), then asks for the Hello scene from the packs of the manifest checksum
("launchScene"). Prints one line per step: "login <reply>", "deployed", and "launch ended" when the program
closed the session after the launch request (no local manifest of that checksum), else "launch accepted"
(the session then ends with "sessionEnd"); "refused <reason>" when the port takes no connection, and exits
with 2 then.
"""
import base64
import os
import socket
import sys


def main():
    port, user, password, domain, entry, checksum = sys.argv[1:7]
    try:
        connection = socket.create_connection(("127.0.0.1", int(port)), timeout=60)
    except OSError as error:
        print(f"refused {error.strerror or error}")
        return 2
    with connection:
        reader = connection.makefile("rb")

        def send(text):
            connection.sendall(text.encode())

        credentials = base64.b64encode(f"{user}:{password}:{domain}".encode()).decode()
        send(f"authUser\n{credentials}\n")
        print("login", reader.readline().decode().rstrip("\n"), flush=True)

        definition = (f"[{entry}]\ntype = start\nname = {entry}\nfollower = {entry}Hello\n\n"
                      f"[{entry}Hello]\ntype = Activity\nname = {entry}Hello\ndefinition = {entry}Hello.def\n\n"
                      f"[{entry}Hello.def]\nname = {entry}Hello\naction = scene\nscene = Sample.Hello\n")
        send(f"deployAGData\n{entry}\nBeginSDF\n{definition}EndSDF\n")
        print("deployed", flush=True)

        send(f"launchScene\nSample\nHello\n{checksum}\n")
        # The program answers no launch request: a session it ends is one whose launch it refused.
        connection.settimeout(5)
        try:
            ended = reader.read(1) == b""
        except socket.timeout:
            ended = False
        if not ended:
            send("sessionEnd\n")
        print("launch", "ended" if ended else "accepted", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""A plain line client of the program's remote command port, as a tool outside the program would be.

    remote_line_client.py <port> <packs folder> <user> <password> <domain> <entry name>

Signs the learner in ("authUser"), uploads the course's manifest and packs from the packs folder of its
version ("packStoreUpload"), launches the course's Hello scene from them ("launchScene"), deploys a routing
definition under the entry name ("deployAGData") and ends the session ("sessionEnd"). Prints one line per
step: "login <reply>", "uploaded <count>", "launched", "deployed", "ended"; "refused <reason>" when the port
takes no connection, and exits with 2 then.
"""
import base64
import os
import socket
import sys


def main():
    port, packs, user, password, domain, entry = sys.argv[1:7]
    try:
        connection = socket.create_connection(("127.0.0.1", int(port)), timeout=60)
    except OSError as error:
        print(f"refused {error.strerror or error}")
        return 2
    with connection:
        reader = connection.makefile("rb")

        def send(data):
            connection.sendall(data if isinstance(data, bytes) else data.encode())

        credentials = base64.b64encode(f"{user}:{password}:{domain}".encode()).decode()
        send(f"authUser\n{credentials}\n")
        print("login", reader.readline().decode().rstrip("\n"), flush=True)

        # The manifest of the course's version, uploaded as the global one (stored as the local manifest),
        # and every pack and class pack it names, under their paths below the version folder.
        manifest = next(name for name in os.listdir(packs) if name.endswith(".manifest"))
        checksum = manifest[len("global."):-len(".manifest")]
        files = [manifest]
        for folder in ("packs", "classpacks"):
            files += sorted(f"{folder}/{name}" for name in os.listdir(os.path.join(packs, folder)))
        send(f"packStoreUpload\n{len(files)}\n")
        for name in files:
            with open(os.path.join(packs, name), "rb") as file:
                data = file.read()
            send(f"{name}\n{len(data)}\n".encode() + data)
        print("uploaded", len(files), flush=True)

        send(f"launchScene\nSample\nHello\n{checksum}\n")
        print("launched", flush=True)

        definition = f"[{entry}]\ntype = activity\ndefinition = Sample.Hello\n"
        send(f"deployAGData\n{entry}\nBeginSDF\n{definition}EndSDF\n")
        print("deployed", flush=True)

        send("sessionEnd\n")
        # The program closes the session: nothing more comes.
        print("ended", reader.read() == b"", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

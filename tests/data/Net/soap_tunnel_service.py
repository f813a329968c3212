#!/usr/bin/python3
"""A stand-in for the tunnel's web service, on 127.0.0.1 port 0, over http or (with --tls) https.

Usage: soap_tunnel_service.py MODE [--reply FILE] [--tls CERT KEY]

Prints "PORT <n>" once listening, "CONNECTION <n>" for every connection accepted and "REQUEST <json>" for
every POST: what the envelope holds, read with xml.etree (namespaces in document order, the body's element
and its children, whether a SOAP header is present, the input decoded with base64 as hex), the whole body as
hex when it is at most 4 KiB, and the HTTP facts (path, media type, Content-Length, Via, Proxy-Authorization).
Ends when its standard input closes.

MODE says how it answers: "reply" (the bytes of --reply, base64, as QXRequestResult), "extra" (the same inside
a response that also has a SOAP header with an entry and an unknown element before the result), "noresult",
"fault12" (a SOAP 1.2 fault), "fault11" (a SOAP 1.1 fault), "close" (half a response, then the connection
closes), "garbage" (a 200 response that is not XML), "silent" (never answers).
"""
import base64
import http.server
import io
import json
import socketserver
import ssl
import sys
import threading
import time
import os
import xml.etree.ElementTree as ET

SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
SERVICE = "http://www.orrindal.net/ws"

args = sys.argv[1:]
mode = args[0]
reply_bytes = b""
tls = None
i = 1
while i < len(args):
    if args[i] == "--reply":
        with open(args[i + 1], "rb") as f:
            reply_bytes = f.read()
        i += 2
    elif args[i] == "--tls":
        tls = (args[i + 1], args[i + 2])
        i += 3
    else:
        raise SystemExit("unknown argument " + args[i])

lock = threading.Lock()
connections = [0]


def say(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def describe(body):
    facts = {"namespaces": [], "body": None, "children": [], "header": False, "input_hex": None,
             "parse_error": None}
    try:
        for event, item in ET.iterparse(io.BytesIO(body), events=("start-ns",)):
            facts["namespaces"].append(list(item))
        root = ET.fromstring(body)
        facts["root"] = root.tag
        facts["header"] = root.find("{%s}Header" % SOAP12) is not None
        soap_body = root.find("{%s}Body" % SOAP12)
        if soap_body is not None and len(soap_body):
            element = soap_body[0]
            facts["body"] = element.tag
            facts["children"] = [child.tag for child in element]
            if len(element) and element[0].text is not None:
                facts["input_hex"] = base64.b64decode(element[0].text, validate=True).hex()
            elif len(element):
                facts["input_hex"] = ""
    except Exception as e:  # reported, the test decides
        facts["parse_error"] = str(e)
    return facts


def envelope(inner, header=""):
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<soap:Envelope xmlns:soap="%s" xmlns:o="%s">%s<soap:Body>%s</soap:Body></soap:Envelope>'
            % (SOAP12, SERVICE, header, inner)).encode()


def answer_body():
    result = base64.b64encode(reply_bytes).decode()
    if mode == "reply":
        return envelope("<o:QXRequestResponse><o:QXRequestResult>%s</o:QXRequestResult>"
                        "</o:QXRequestResponse>" % result)
    if mode == "extra":
        return envelope("<o:QXRequestResponse><o:Unknown>skip me</o:Unknown>"
                        "<o:QXRequestResult>%s</o:QXRequestResult></o:QXRequestResponse>" % result,
                        '<soap:Header><o:Session>ignored</o:Session></soap:Header>')
    if mode == "noresult":
        return envelope("<o:QXRequestResponse/>")
    if mode == "fault12":
        return envelope('<soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code>'
                        '<soap:Reason><soap:Text xml:lang="en">The service is resting</soap:Text></soap:Reason>'
                        '</soap:Fault>')
    if mode == "fault11":
        return ('<?xml version="1.0"?><s:Envelope xmlns:s="%s"><s:Body><s:Fault>'
                '<faultcode>s:Server</faultcode><faultstring>Old service says no</faultstring>'
                '</s:Fault></s:Body></s:Envelope>' % SOAP11).encode()
    raise SystemExit("no body for mode " + mode)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        with lock:
            connections[0] += 1
            n = connections[0]
        say("CONNECTION %d" % n)

    def log_message(self, *args):
        pass

    def do_POST(self):
        length_header = self.headers.get("Content-Length")
        if length_header is not None:
            body = self.rfile.read(int(length_header))
        else:
            body = b""
        facts = describe(body)
        facts.update({"path": self.path, "content_type": self.headers.get("Content-Type"),
                      "content_length": length_header, "body_length": len(body),
                      "chunked": self.headers.get("Transfer-Encoding"),
                      "body_hex": body.hex() if len(body) <= 4096 else None,
                      "via": self.headers.get("Via"),
                      "proxy_authorization": self.headers.get("Proxy-Authorization")})
        say("REQUEST " + json.dumps(facts))
        if mode == "silent":
            while True:
                time.sleep(60)
        if mode == "close":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\n"
                             b"Content-Length: 400\r\n\r\n<?xml version=\"1.0\"?><soap:Env")
            self.wfile.flush()
            self.close_connection = True
            return
        if mode == "garbage":
            payload = b"this is not a SOAP envelope \x00\xff"
            self.send_response(200)
            self.send_header("Content-Type", "application/soap+xml")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
            return
        payload = answer_body()
        status = 500 if mode.startswith("fault") else 200
        self.send_response(status)
        media = "text/xml; charset=utf-8" if mode == "fault11" else "application/soap+xml; charset=utf-8"
        self.send_header("Content-Type", media)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
if tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(tls[0], tls[1])
    server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
say("PORT %d" % server.server_address[1])
sys.stdin.read()
os._exit(0)

// HTTP as clients other than the WebDriver libraries send it, against the automation server: Node's own
// fetch (which writes its header names in lower case), requests with chunked bodies or an Expect header
// (Node's http module), and bytes on a bare socket, for what no library sends (nothing at all, half a
// request) and to count the replies a request gets.
'use strict';

const http = require('http');
const net = require('net');

// One request through Node's fetch: {http: status code, json: the reply's JSON, or null}.
async function fetchJson(port, method, path, body) {
  const response = await fetch(`http://127.0.0.1:${port}${path}`, {
    method,
    headers: body === undefined ? {} : {'content-type': 'application/json'},
    body,
  });
  const text = await response.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch (error) {
    json = null;
  }
  return {http: response.status, json};
}

// One request through Node's http module with the body written in `chunks` (chunked transfer coding), and
// the Expect header when `expectContinue`: {http, json, continued: whether 100 Continue came first}.
function chunkedJson(port, path, chunks, expectContinue = false) {
  return new Promise((resolve, reject) => {
    const headers = {'Content-Type': 'application/json', 'Transfer-Encoding': 'chunked'};
    if (expectContinue)
      headers.Expect = '100-continue';
    let continued = false;
    const request = http.request({host: '127.0.0.1', port, path, method: 'POST', headers}, (response) => {
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (part) => text += part);
      response.on('end', () => resolve({http: response.statusCode, json: JSON.parse(text), continued}));
    });
    request.on('error', reject);
    const send = () => {
      for (const chunk of chunks)
        request.write(chunk);
      request.end();
    };
    if (expectContinue) {
      request.on('continue', () => {
        continued = true;
        send();
      });
    } else {
      send();
    }
  });
}

// Sends `bytes` on a socket of its own and collects what comes back for `waitMs` (or until the server closes
// the connection): {text, replies: the number of status lines, closed: whether the server closed it}.
function rawExchange(port, bytes, waitMs) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let text = '';
    let closed = false;
    const finish = () => {
      socket.destroy();
      resolve({text, replies: (text.match(/^HTTP\/1\.1 \d{3} /gm) || []).length, closed});
    };
    const timer = setTimeout(finish, waitMs);
    socket.on('connect', () => socket.write(bytes));
    socket.on('data', (part) => text += part.toString('latin1'));
    socket.on('end', () => {
      closed = true;
      clearTimeout(timer);
      finish();
    });
    socket.on('error', (error) => {
      clearTimeout(timer);
      if (text)
        finish();
      else
        reject(error);
    });
  });
}

// A connection that says nothing (or only `bytes`): {closedAfterMs: a promise of how long the server kept
// it open, socket}.
function silentConnection(port, bytes = '') {
  const socket = net.connect(port, '127.0.0.1');
  const opened = Date.now();
  let received = '';
  const closedAfterMs = new Promise((resolve) => {
    socket.on('data', (part) => received += part.toString('latin1'));
    socket.on('close', () => resolve({ms: Date.now() - opened, received}));
    socket.on('error', () => {});
  });
  socket.on('connect', () => {
    if (bytes)
      socket.write(bytes);
  });
  return {closedAfterMs, socket};
}

module.exports = {fetchJson, chunkedJson, rawExchange, silentConnection};

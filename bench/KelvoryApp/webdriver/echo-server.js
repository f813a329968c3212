// The reference of the WebDriver round-trip benchmark: a trivial HTTP server on loopback that answers the
// requests the benchmark's client sends with JSON of the same shape as the automation server's replies (a
// session, an element found, a click taken), without doing anything. It prints its port, then serves until
// it is ended.
//
//     node echo-server.js
'use strict';

const http = require('http');

function reply(path) {
  if (path === '/session')
    return {sessionId: '1', status: 0, value: {}};
  if (path.endsWith('/element'))
    return {sessionId: '1', status: 0, value: {ELEMENT: '3'}};
  return {sessionId: '1', value: {}};
}

const server = http.createServer((request, response) => {
  const body = [];
  request.on('data', (chunk) => body.push(chunk));
  request.on('end', () => {
    const text = JSON.stringify(reply(request.url), null, 4) + '\r\n';
    response.writeHead(200, {'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text)});
    response.end(text);
  });
});
server.keepAliveTimeout = 60000;
server.listen(0, '127.0.0.1', () => console.log(server.address().port));

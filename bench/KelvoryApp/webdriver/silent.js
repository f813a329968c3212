// Times the round trip of "find element" + "title" through the `wd` client (which opens a connection for each
// request), one line per call in microseconds, with or without a connection open beside it that sends
// nothing: the automation server must not hold the client's requests up for it. The silent connection is
// opened a while before the timed calls (beyond the few milliseconds in which the connections a client opens
// at once are waited for) and opened again whenever the server closes it.
//
//     node silent.js <port> <element name> <calls> <warm-up calls> <0|1: a silent connection>
'use strict';

const net = require('net');
const {sessionWith, printTimes, run} = require('./client');

function keepSilentConnection(port) {
  const open = () => {
    const socket = net.connect(Number(port), '127.0.0.1');
    socket.on('error', () => {});
    socket.on('close', () => setTimeout(open, 10));
  };
  open();
}

run(async () => {
  const [port, name, calls, warmUp, silent] = process.argv.slice(2);
  const browser = await sessionWith(port, name);
  if (silent === '1') {
    keepSilentConnection(port);
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  await printTimes(async () => {
    await browser.elementById(name);
    await browser.title();
  }, calls, warmUp);
  // The silent connection would keep the script alive.
  process.exit(0);
});

// Times the round trip of "find element" + "title" through the `wd` client (which opens a connection for each
// request), one line per call in microseconds, with or without a connection open beside it that sends
// nothing: the automation server must not hold the client's requests up for it. The silent connection is
// opened a while before the timed calls (beyond the few milliseconds in which the connections a client opens
// at once are waited for) and opened again whenever the server closes it.
//
//     node silent.js <port> <element name> <calls> <warm-up calls> <0|1: a silent connection>
'use strict';

const net = require('net');
const path = require('path');
const wd = require(path.join(process.env.ORRINDAL_WD_MODULES, 'wd'));

function keepSilentConnection(port) {
  const open = () => {
    const socket = net.connect(Number(port), '127.0.0.1');
    socket.on('error', () => {});
    socket.on('close', () => setTimeout(open, 10));
  };
  open();
}

async function main() {
  const [port, name, calls, warmUp, silent] = process.argv.slice(2);
  const browser = wd.promiseRemote(`http://127.0.0.1:${port}/`);
  // The server keeps one session: a run after another one (the program lives on) takes the open one.
  await browser.init({browserName: 'orrindal'}).catch(() => browser.attach('1'));
  for (let tries = 0; ; ++tries) {
    try {
      await browser.elementById(name);
      break;
    } catch (error) {
      if (tries > 300)
        throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  if (silent === '1') {
    keepSilentConnection(port);
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  const once = async () => {
    await browser.elementById(name);
    await browser.title();
  };
  for (let i = 0; i < Number(warmUp); ++i)
    await once();
  const times = [];
  for (let i = 0; i < Number(calls); ++i) {
    const began = process.hrtime.bigint();
    await once();
    times.push(Number(process.hrtime.bigint() - began) / 1000);
  }
  process.stdout.write(times.map((t) => t.toFixed(1)).join('\n') + '\n');
  process.exit(0);
}

main().catch((error) => {
  console.log(`failed ${error && error.message ? error.message : error}`);
  process.exit(1);
});

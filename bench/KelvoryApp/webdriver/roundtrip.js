// Times the round trip of "find element" + "click" through the `wd` client, one line per call: the
// microseconds from the find's request to the click's reply. The server is the program's automation server
// or the echo server beside it (echo-server.js); the script never ends the session, since that would end the
// program.
//
//     node roundtrip.js <port> <element name> <calls> <warm-up calls>
'use strict';

const {sessionWith, printTimes, run} = require('./client');

run(async () => {
  const [port, name, calls, warmUp] = process.argv.slice(2);
  const browser = await sessionWith(port, name);
  await printTimes(async () => {
    const element = await browser.elementById(name);
    await element.click();
  }, calls, warmUp);
});

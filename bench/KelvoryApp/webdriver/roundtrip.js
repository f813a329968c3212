// Times the round trip of "find element" + "click" through the `wd` client, one line per call: the
// microseconds from the find's request to the click's reply. The server is the program's automation server
// or the echo server beside it (echo-server.js); the script never ends the session, since that would end the
// program.
//
//     node roundtrip.js <port> <element name> <calls> <warm-up calls>
'use strict';

const path = require('path');
// The client as the program test installs it (npm ci into its node folder).
const wd = require(path.join(process.env.ORRINDAL_WD_MODULES, 'wd'));

async function main() {
  const [port, name, calls, warmUp] = process.argv.slice(2);
  const browser = wd.promiseRemote(`http://127.0.0.1:${port}/`);
  // The server keeps one session: a run after another one (the program lives on) takes the open one.
  await browser.init({browserName: 'orrindal'}).catch(() => browser.attach('1'));
  // The element may not be listed yet while the first scene comes up.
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
  const once = async () => {
    const element = await browser.elementById(name);
    await element.click();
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
}

main().catch((error) => {
  console.log(`failed ${error && error.message ? error.message : error}`);
  process.exit(1);
});

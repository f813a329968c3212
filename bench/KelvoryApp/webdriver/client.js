// What the WebDriver round-trip scripts share: the `wd` client as the program test installs it (npm ci into
// its node folder, named by ORRINDAL_WD_MODULES), a session on the server at a port of 127.0.0.1 once an
// element is listed, the timed calls printed one line each in microseconds, and the script's end.
'use strict';

const path = require('path');
const wd = require(path.join(process.env.ORRINDAL_WD_MODULES, 'wd'));

// A session on the server at `port`, once the element named `name` is listed (it may not be yet while the
// first scene comes up).
async function sessionWith(port, name) {
  const browser = wd.promiseRemote(`http://127.0.0.1:${port}/`);
  // The server keeps one session: a run after another one (the program lives on) takes the open one.
  await browser.init({browserName: 'orrindal'}).catch(() => browser.attach('1'));
  for (let tries = 0; ; ++tries) {
    try {
      await browser.elementById(name);
      return browser;
    } catch (error) {
      if (tries > 300)
        throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

// Runs `once` `warmUp` times, then `calls` times timed; writes the microseconds of each timed call, one a line.
async function printTimes(once, calls, warmUp) {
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

// Runs the script's main; a failure is one line "failed <message>" and exit status 1.
function run(main) {
  main().catch((error) => {
    console.log(`failed ${error && error.message ? error.message : error}`);
    process.exit(1);
  });
}

module.exports = {sessionWith, printTimes, run};

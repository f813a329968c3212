// Calls a static method of a class the scripts do not have, as fast as the client goes, for the given
// seconds, with `wd` or `selenium-webdriver`; prints "calls <n> refused <n>". Each call is to be refused
// (status 17) at once, after the class was looked up once for the scene.
//
//     node hammer.js <wd|selenium> <port> <seconds>
'use strict';

process.env.SELENIUM_PROMISE_MANAGER = '0';

async function main() {
  const [clientName, port, seconds] = process.argv.slice(2);
  let execute;
  if (clientName === 'wd') {
    const browser = require('wd').promiseRemote(`http://127.0.0.1:${port}/`);
    await browser.init({browserName: 'orrindal'});
    execute = (script) => browser.execute(script);
  } else {
    const webdriver = require('selenium-webdriver');
    const driver = new webdriver.Builder().usingServer(`http://127.0.0.1:${port}/`)
        .withCapabilities({browserName: 'orrindal'}).build();
    await driver.getSession();
    execute = (script) => driver.executeScript(script);
  }
  const end = Date.now() + Number(seconds) * 1000;
  let calls = 0;
  let refused = 0;
  while (Date.now() < end) {
    ++calls;
    try {
      await execute('return NoSuch.Thing()');
    } catch (error) {
      // The program ends under the client: its last calls find nobody.
      if (/no class NoSuch/.test(error.message))
        ++refused;
      else
        break;
    }
  }
  console.log(`calls ${calls} refused ${refused}`);
}

main().catch((error) => {
  console.log(`failed ${error && error.message ? error.message : error}`);
  process.exit(1);
});

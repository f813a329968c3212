// What a client that waits for the program (as `until.*` waits do) meets on the automation server, with
// `selenium-webdriver` 3.6 and Node's fetch, from the program's start to its end:
//   start       requests sent before the program shows its first scene: a session, the title (which waits for
//               the first scene) and a find (a list, maybe empty);
//   nothing     `elements` with no match is an empty list (status 0), not a failure;
//   button      the text, tag name and attributes of a button on the screen answer (a button has no text of
//               its own), with its area;
//   typed       an edit's text after the learner typed into it with the keyboard (xdotool, by the test): the
//               server reads what the keyboard typed;
//   tab         keys after a Tab go to the control the Tab focused: the name, a Tab and the password typed into
//               the name field log ada in;
//   login/logoff the title polled through a change of scene is always a scene's name (status 0), and the new
//               scene's elements are there as soon as its name is.
// Each prints "step <name> <JSON>"; a failure prints "failed <message>" and exits with 1. The test types into
// the name field when the script prints "step type-now" and writes a line to its standard input when done.
//
//     node waiting-client.js <port> <password>
'use strict';

process.env.SELENIUM_PROMISE_MANAGER = '0';
const readline = require('readline');
const webdriver = require('selenium-webdriver');
const {Executor, HttpClient} = require('selenium-webdriver/http');
const {Session} = require('selenium-webdriver/lib/session');
const common = require('./common');
const raw = require('./raw-http');

const {By, Key, until} = webdriver;
const kWait = 60000;

// The reply to a request sent as soon as the program takes connections (it may not listen yet).
async function assoonas(port, method, path, body) {
  const end = Date.now() + kWait;
  for (;;) {
    try {
      return await raw.fetchJson(port, method, path, body);
    } catch (error) {
      if (Date.now() > end)
        throw error;
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
  }
}

// Polls the title as fast as the server answers until it is `last`: the first title seen, the failures (a
// title that is no scene's name), the titles seen between the first and `last` (the program's own scenes of a
// change: its log-off scene, ".Logoff"), and the text of the element `then` found right after the title became
// `last`.
async function titlesUntil(driver, last, then) {
  const seen = [];
  const end = Date.now() + kWait;
  for (;;) {
    let title;
    try {
      title = await driver.getTitle();
    } catch (error) {
      title = `(${error.name})`;
    }
    if (!seen.includes(title))
      seen.push(title);
    if (title === last)
      break;
    if (Date.now() > end)
      throw new Error(`the title never became ${last}: ${JSON.stringify(seen)}`);
  }
  let found;
  try {
    found = await (await driver.findElement(By.id(then))).getText();
  } catch (error) {
    found = `(${error.name})`;
  }
  const failures = seen.filter((title) => title.startsWith('('));
  const titles = seen.filter((title) => !title.startsWith('('));
  return {first: titles[0], failures, between: titles.slice(1, -1), last: titles[titles.length - 1], found};
}

async function main() {
  const [port, password] = process.argv.slice(2);
  const lines = readline.createInterface({input: process.stdin})[Symbol.asyncIterator]();

  // Loaded: the test starts the program now, and the first requests go out as soon as it listens.
  common.step('ready', {});
  const session = await assoonas(port, 'POST', '/session', '{"desiredCapabilities": {}}');
  const title = await raw.fetchJson(port, 'GET', '/session/1/title');
  const found = await raw.fetchJson(port, 'POST', '/session/1/elements', '{"using": "id", "value": "NameField"}');
  common.step('start', {
    session: session.json.status, browser: session.json.value.browserName,
    title: [title.json.status, title.json.value], elements: [found.json.status, Array.isArray(found.json.value)],
  });

  const driver = new webdriver.WebDriver(new Session('1', {}),
      new Executor(new HttpClient(`http://127.0.0.1:${port}/`)));
  await driver.wait(until.titleIs('Main.OrrindalLogin'), kWait);
  common.step('nothing', {found: (await driver.findElements(By.id('NoSuchControl'))).length});

  const login = await driver.wait(until.elementLocated(By.id('LoginButton')), kWait);
  const location = await login.getLocation();
  const size = await login.getSize();
  common.step('button', {
    text: await login.getText(), tag: await login.getTagName(), name: await login.getAttribute('name'),
    href: await login.getAttribute('href'), displayed: await login.isDisplayed(),
    enabled: await login.isEnabled(), area: size.width > 0 && size.height > 0 && location.x >= 0,
  });

  // The test types into the name field with the keyboard.
  const name = await driver.findElement(By.id('NameField'));
  common.step('type-now', {});
  await lines.next();
  await driver.wait(until.elementTextIs(name, 'zoe'), kWait);
  common.step('typed', {text: await name.getText()});

  await name.clear();
  await name.sendKeys('ada', Key.TAB, password);
  const secret = await driver.findElement(By.id('PasswordField'));
  common.step('tab', {name: await name.getText(), secret: (await secret.getText()).length});

  await login.click();
  const toHello = await titlesUntil(driver, 'Sample.Hello', 'Greeting');
  await driver.wait(until.stalenessOf(login), kWait);
  common.step('login', toHello);

  const next = await driver.findElement(By.id('NextButton'));
  await next.click();
  await driver.wait(until.titleIs('Sample.Counting'), kWait);
  const words = await driver.findElement(By.id('Words')).getText();
  await driver.findElement(By.id(`Button${words.trim().split(/\s+/).length}`)).click();
  await driver.wait(until.titleIs('Sample.Logoff'), kWait);
  await driver.findElement(By.id('LogoffButton')).click();
  const toLogin = await titlesUntil(driver, 'Main.OrrindalLogin', 'NameField');
  common.step('logoff', toLogin);

  common.step('done', {});
  await driver.quit();
}

main().catch((error) => {
  console.log(`failed ${error && error.message ? error.message : error}`);
  process.exit(1);
});

// What a QA engineer's suite meets, with `wd` or `selenium-webdriver` 3.6, against the program's automation
// server on the sample course: every case of the protocol that the road does not need (unknown commands,
// paths, methods and locators, other and second sessions, stale and unknown elements, malformed bodies, key
// codes, script text the scripts do not run, HTTP as other clients send it, silent connections) gets its
// answer in the protocol's form, promptly, changes nothing, and the program goes on serving; the queries of an
// element's area and state answer. Ada logs in with
// the Enter key, goes through Hello and Counting (where the pointer rests on a wrong answer while the refused
// clicks are tried) and logs off.
//
// Each case prints one line "step <name> <JSON>" with what the client saw; a case whose answer is not the
// expected one prints "failed <name> <what>" and the script ends with 1.
//
//     node protocol.js <wd|selenium> <port> <password>
'use strict';

process.env.SELENIUM_PROMISE_MANAGER = '0';
const common = require('./common');
const raw = require('./raw-http');

const [clientName, port, password] = process.argv.slice(2);
const base = `http://127.0.0.1:${port}`;
const K = {NULL: '\uE000', BACKSPACE: '\uE003', TAB: '\uE004', ENTER: '\uE007', HOME: '\uE011',
  END: '\uE010', LEFT: '\uE012', RIGHT: '\uE014', DELETE: '\uE017', SHIFT: '\uE008'};

// The error selenium 3.6 raises for a JSON wire status (it has no error of its own for 6, no such session).
const kSeleniumErrorOf = {6: 'WebDriverError', 7: 'NoSuchElementError', 9: 'UnsupportedOperationError',
  10: 'StaleElementReferenceError', 13: 'WebDriverError', 17: 'JavascriptError', 32: 'InvalidSelectorError',
  33: 'SessionNotCreatedError'};

// The `wd` client.
function wdClient() {
  const wd = require('wd');
  const browser = wd.promiseRemote(`${base}/`);
  return {
    async start() {
      await browser.init({browserName: 'orrindal'});
      return browser.sessionID;
    },
    find: (name) => browser.elementById(name),
    findAll: (name) => browser.elementsById(name),
    fromId: (id) => browser.newElement(id),
    idOf: (element) => element.value,
    text: (element) => element.text(),
    displayed: (element) => element.isDisplayed(),
    click: (element) => element.click(),
    type: (element, keys) => element.type(keys),
    moveTo: (element, x, y) => browser.moveTo(element, x, y),
    down: () => browser.buttonDown(),
    up: () => browser.buttonUp(),
    clickHere: () => browser.click(),
    async dragAndDrop(element, x, y) {
      await browser.moveTo(element);
      await browser.buttonDown();
      await browser.moveTo(null, x, y);
      await browser.buttonUp();
    },
    title: () => browser.title(),
    execute: (script) => browser.execute(script),
    locators: [
      ['xpath', () => browser.elementByXPath('//input')],
      ['class name', () => browser.elementByClassName('field')],
      ['tag name', () => browser.elementByTagName('input')],
      ['link text', () => browser.elementByLinkText('Log in')],
      ['css', () => browser.elementByCss('input[type="text"]')],
    ],
    queries: (element) => [
      ['location', () => element.getLocation(), (at) => at.x > 0 && at.y > 0],
      ['size', () => element.getSize(), (size) => size.width > 0 && size.height > 0],
      ['enabled', () => element.isEnabled(), (enabled) => enabled === true],
    ],
    timeouts: () => browser.setImplicitWaitTimeout(0),
    secondSession: () => wd.promiseRemote(`${base}/`).init({browserName: 'orrindal'}),
    prefixedSession: () => wd.promiseRemote({hostname: '127.0.0.1', port: Number(port)})
        .init({browserName: 'orrindal'}),
    async otherSession(id) {
      const other = wd.promiseRemote(`${base}/`);
      await other.attach(id);
      return other.title();
    },
    quit: () => browser.quit(),
    errorOf(error) {
      let status = error.status;
      let message = error.message || '';
      // A refused new session: its reply's data.
      if (status === undefined && error.data) {
        try {
          const reply = JSON.parse(error.data);
          status = reply.status;
          message = reply.value && reply.value.message ? reply.value.message : message;
        } catch (ignored) {
          // Not JSON: the message says what it is.
        }
      }
      if (status === undefined && error.cause && error.cause.status !== undefined)
        status = error.cause.status;
      return {status, message};
    },
    answers: (facts, status) => facts.status === status,
  };
}

// The `selenium-webdriver` 3.6 client (JSON wire protocol, without its promise manager).
function seleniumClient() {
  const webdriver = require('selenium-webdriver');
  const {Executor, HttpClient} = require('selenium-webdriver/http');
  const {Session} = require('selenium-webdriver/lib/session');
  const By = webdriver.By;
  const build = (url) => new webdriver.Builder().usingServer(url).withCapabilities({browserName: 'orrindal'})
      .build();
  const driver = build(`${base}/`);
  const refusedSession = async (url) => {
    ++refusedSessions;
    try {
      return await build(url).getSession();
    } finally {
      setTimeout(() => --refusedSessions, 100);
    }
  };
  return {
    async start() {
      return (await driver.getSession()).getId();
    },
    find: (name) => driver.findElement(By.id(name)),
    findAll: (name) => driver.findElements(By.id(name)),
    fromId: (id) => new webdriver.WebElement(driver, id),
    idOf: (element) => element.getId(),
    text: (element) => element.getText(),
    displayed: (element) => element.isDisplayed(),
    click: (element) => element.click(),
    type: (element, keys) => element.sendKeys(...keys),
    // Each a sequence of its own (the client sends the commands of one sequence all at once).
    moveTo: (element, x, y) => driver.actions()
        .mouseMove(element, x === undefined ? undefined : {x, y}).perform(),
    down: () => driver.actions().mouseDown().perform(),
    up: () => driver.actions().mouseUp().perform(),
    clickHere: () => driver.actions().click().perform(),
    dragAndDrop: (element, x, y) => driver.actions().dragAndDrop(element, {x, y}).perform(),
    title: () => driver.getTitle(),
    execute: (script) => driver.executeScript(script),
    locators: [
      ['xpath', () => driver.findElement(By.xpath('//input'))],
      ['class name', () => driver.findElement(By.className('field'))],
      ['tag name', () => driver.findElement(By.tagName('input'))],
      ['link text', () => driver.findElement(By.linkText('Log in'))],
      ['css', () => driver.findElement(By.css('input[type="text"]'))],
    ],
    queries: (element) => [
      ['location', () => element.getLocation(), (at) => at.x > 0 && at.y > 0],
      ['size', () => element.getSize(), (size) => size.width > 0 && size.height > 0],
      ['enabled', () => element.isEnabled(), (enabled) => enabled === true],
    ],
    timeouts: () => driver.manage().timeouts().implicitlyWait(0),
    secondSession: () => refusedSession(`${base}/`),
    prefixedSession: () => refusedSession(`${base}/wd/hub`),
    otherSession: (id) => new webdriver.WebDriver(new Session(id, {}), new Executor(new HttpClient(`${base}/`)))
        .getTitle(),
    quit: () => driver.quit(),
    errorOf: (error) => ({error: error.name, message: error.message || ''}),
    answers: (facts, status) => facts.error === kSeleniumErrorOf[status],
  };
}

// selenium 3.6 leaves the refused session's promise of a driver that never was without a handler (Node would
// end the script for it); the refusal itself reaches the case through getSession(). wd's promise library
// reports the rejections of its inner promises the same way (with promises of its own), whose outcome reaches
// the case too. Any other unhandled rejection ends the script.
let refusedSessions = 0;
process.on('unhandledRejection', (error, promise) => {
  if (refusedSessions === 0 && promise instanceof Promise)
    throw error;
});

const client = clientName === 'wd' ? wdClient() : seleniumClient();
const failures = [];

// Prints the case's step (its name with "-" for spaces) and notes a failure.
function check(name, ok, facts) {
  name = name.replace(/ /g, '-');
  common.step(name, facts);
  if (!ok) {
    console.log(`failed ${name} ${JSON.stringify(facts)}`);
    failures.push(name);
  }
}

// A call the server is to refuse with `status`, its message holding `phrase`, within `withinMs`; the
// program then still answers the title.
async function refused(name, call, status, phrase, title, withinMs = 3000) {
  const began = Date.now();
  let facts;
  try {
    const value = await call();
    facts = {answered: value === undefined ? null : value};
  } catch (error) {
    facts = client.errorOf(error);
  }
  facts.ms = Date.now() - began;
  const serving = await client.title();
  const quick = facts.ms < withinMs;
  const ok = client.answers(facts, status) && String(facts.message).includes(phrase) && quick && serving === title;
  check(name, ok, {status: facts.status, error: facts.error, message: facts.message, expected: status, serving, quick});
}

// A call the server is to answer, with a value that `ok` accepts; the program then still answers the title.
async function answered(name, call, ok, title) {
  let facts;
  try {
    facts = {value: await call()};
  } catch (error) {
    facts = client.errorOf(error);
  }
  const serving = await client.title();
  check(name, 'value' in facts && ok(facts.value) && serving === title, {...facts, serving});
}

// A raw request's reply is to have `status`, its message holding `phrase`.
async function rawRefused(name, method, path, body, status, phrase, title) {
  const reply = await raw.fetchJson(port, method, path, body);
  const message = reply.json && reply.json.value ? reply.json.value.message : null;
  const serving = await client.title();
  check(name, reply.json !== null && reply.json.status === status && String(message).includes(phrase) &&
      serving === title, {http: reply.http, status: reply.json && reply.json.status, message, serving});
}

async function loginScene() {
  const title = 'Main.OrrindalLogin';
  const [name, secret] = await common.poll('the login scene', async () => [
    await client.find('NameField'), await client.find('PasswordField'), await client.find('LoginButton')]);

  // Keys are in the field once typing is answered, and the key codes are the keys they name.
  const typed = [];
  for (const keys of [['adx', K.BACKSPACE, 'a'], [K.HOME, K.DELETE, 'a'], [K.HOME, K.RIGHT, 'z', K.LEFT, K.DELETE],
    [K.TAB]]) {
    await client.type(name, keys);
    typed.push(await client.text(name));
  }
  check('keys', typed.every((text) => text === 'ada'), {typed});

  for (const [strategy, call] of client.locators)
    await refused(`locator ${strategy}`, call, 32, 'finds', title);
  for (const [query, call, ok] of client.queries(name))
    await answered(`query ${query}`, call, ok, title);
  await refused('timeouts', client.timeouts, 9, 'Unknown command', title);
  await refused('second session', client.secondSession, 33, 'A session is open already', title);
  await refused('other session', () => client.otherSession('2'), 6, 'no session 2', title);
  await refused('prefixed path', client.prefixedSession, 9, '/wd/hub/session', title);
  await rawRefused('method', 'PUT', '/session/1/title', '{}', 9, 'Unknown command: PUT', title);
  await rawRefused('status', 'GET', '/status', undefined, 9, 'Unknown command: GET /status', title);
  await rawRefused('body not json', 'POST', '/session/1/element', '{"using": "id", ', 13, 'not JSON', title);
  await rawRefused('body wrong type', 'POST', '/session/1/element', '{"using": "id", "value": 3}', 13,
      '"value" is no string', title);

  // HTTP as other clients send it: members in any order, lower-case header names (Node's fetch), chunks,
  // an Expect header; a body over the limit; exactly one reply, the body never read as a request.
  const found = await raw.fetchJson(port, 'POST', '/session/1/element', '{"value": "NameField", "using": "id"}');
  const chunked = await raw.chunkedJson(port, '/session/1/element', ['{"using": "id", ', '"value": "NameField"}']);
  const continued = await raw.chunkedJson(port, '/session/1/element', ['{"using": "id", "value": "NameField"}'], true);
  const large = await raw.fetchJson(port, 'POST', '/session/1/element', 'x'.repeat(5 * 1024 * 1024));
  const body = '{"using": "id", "value": "NameField"}';
  const once = await raw.rawExchange(port, `POST /session/1/element HTTP/1.1\r\ncontent-length: ${body.length}\r\n` +
      `\r\n${body}`, 500);
  check('http', found.json.status === 0 && chunked.json.status === 0 && continued.json.status === 0 &&
      continued.continued && large.http === 413 && once.replies === 1 && !once.closed, {
    found: found.json.status, chunked: chunked.json.status, continued: continued.continued, large: large.http,
    replies: once.replies,
  });

  // A silent connection and a half-sent one hold nobody up, and are closed after the read time-out.
  const silent = raw.silentConnection(port);
  const half = raw.silentConnection(port, 'POST /session/1/ele');
  await new Promise((resolve) => setTimeout(resolve, 300));
  const began = Date.now();
  await raw.fetchJson(port, 'POST', '/session/1/element', body);
  await client.find('NameField');
  const held = Date.now() - began;

  await client.type(secret, [password]);
  await client.type(secret, [K.ENTER]);
  return {name, silent, half, held};
}

async function main() {
  check('session', (await client.start()) === '1', {});
  const login = await loginScene();

  // Hello: the login scene's controls are gone.
  const greeting = await common.poll('the greeting', async () => {
    const text = await client.text(await client.find('Greeting'));
    return text.startsWith('Hello,') ? text : null;
  });
  let title = await client.title();
  check('hello', greeting === 'Hello, Ada' && title === 'Sample.Hello', {greeting, title});
  const gone = login.name;
  await refused('stale click', () => client.click(gone), 10, 'has gone from the screen', title);
  await refused('stale keys', () => client.type(gone, ['stale']), 10, 'has gone from the screen', title);
  await refused('stale query', () => client.displayed(gone), 10, 'has gone from the screen', title);
  await refused('unknown click', () => client.click(client.fromId('9999')), 7, 'No element has the ID 9999', title);
  await refused('unknown query', () => client.text(client.fromId('9999')), 7, 'No element has the ID 9999', title);
  const firstName = await client.execute('return Sample.Learner.firstName()');
  const began = Date.now();
  for (let i = 0; i < 20; ++i)
    await refused(i === 0 ? 'missing class' : 'missing class again', () => client.execute('return NoSuch.Thing()'),
        17, 'The scripts have no class NoSuch', title);
  check('missing class quick', Date.now() - began < 5000 && firstName === 'Ada', {firstName});
  await refused('field path', () => client.execute('return document.title'), 17, 'no field document.title', title);
  await refused('no script form', () => client.execute('return 1+1'), 17, 'The server runs', title);
  // Next, through a move with offsets from the button's top left corner.
  const next = await client.find('NextButton');
  await client.moveTo(next, 5, 5);
  await client.down();
  await client.up();

  // Counting: the pointer rests on a wrong answer while clicks that are refused are tried; none presses it.
  const words = await common.poll('the counting words', () => client.find('Words'));
  const count = (await client.text(words)).trim().split(/\s+/).length;
  title = await client.title();
  const wrong = await client.find(`Button${count === 3 ? 4 : 3}`);
  await client.moveTo(wrong);
  await refused('stale click on an answer', () => client.click(next), 10, 'has gone from the screen', title);
  await refused('unknown click on an answer', () => client.click(client.fromId('9999')), 7, 'No element', title);
  await refused('stale move', () => client.moveTo(next), 10, 'has gone from the screen', title);
  await rawRefused('right button', 'POST', '/session/1/click', '{"button": 2}', 13, 'left button', title);
  await rawRefused('button body', 'POST', '/session/1/buttondown', '{"button": "left"}', 13, 'no integer', title);
  const right = await client.find(`Button${count}`);
  await client.moveTo(right, 5, 5);
  await client.clickHere();

  // The log-off scene: a drag that ends without an element leaves no button held; the log-off button works.
  const goodbye = await common.poll('the log-off scene', () => client.find('Goodbye'));
  await client.dragAndDrop(goodbye, 40, 0);
  await client.click(await client.find('LogoffButton'));
  await common.poll('the login scene again', () => client.find('NameField'));

  const silent = await login.silent.closedAfterMs;
  const half = await login.half.closedAfterMs;
  check('silence', login.held < 1000 && silent.ms >= 7000 && silent.ms < 15000 && silent.received === '' &&
      half.ms < 15000 && half.received.startsWith('HTTP/1.1 408 '), {held: login.held < 1000,
    silentClosed: silent.ms >= 7000 && silent.ms < 15000, half: half.received.split('\r\n')[0]});

  await client.quit();
  // The session is gone: until the program has ended, every command is refused (6).
  let after = 'ended';
  try {
    const reply = await raw.fetchJson(port, 'GET', '/session/1/title');
    after = reply.json.status;
  } catch (error) {
    after = 'ended';
  }
  check('after deletion', after === 6 || after === 'ended', {after});
  common.step('done', {failures});
  process.exit(failures.length === 0 ? 0 : 1);
}

main().catch((error) => {
  console.log(`failed ${error && error.message ? error.message : error}`);
  process.exit(1);
});

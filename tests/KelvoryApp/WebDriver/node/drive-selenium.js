// Drives the sample course through the program's automation server with `selenium-webdriver` 3.6 (the JSON
// wire protocol): logs "ada" in, reads her greeting, asks the scripts for her name, goes on to Counting,
// answers it from what the screen shows, logs her off and ends the session. Each step prints one line
// "step <name> <JSON>" for the test to check; a failure prints "failed <message>" and exits with 1.
//
//     node drive-selenium.js <port> <password>
'use strict';

// Plain promises (async and await) instead of the client's own control flow.
process.env.SELENIUM_PROMISE_MANAGER = '0';
const webdriver = require('selenium-webdriver');
const common = require('./common');

const By = webdriver.By;

// The name of the error a request ends with, or "ok": how the server answers queries that do not apply.
async function outcome(request) {
  try {
    return {ok: await request()};
  } catch (error) {
    return {error: error.name};
  }
}

async function main() {
  const [port, password] = process.argv.slice(2);
  const driver = await new webdriver.Builder()
      .usingServer(`http://127.0.0.1:${port}/`)
      .withCapabilities({browserName: 'orrindal'})
      .build();
  const step = common.step;
  step('session', {id: (await driver.getSession()).getId()});

  // The login scene: its two fields and its button, by the names the control registry gives them.
  const [name, secret, button] = await common.poll('the login scene', async () => [
    await driver.findElement(By.id('NameField')), await driver.findElement(By.id('PasswordField')),
    await driver.findElement(By.id('LoginButton'))]);
  step('login', {
    displayed: await name.isDisplayed(),
    // An edit is no list box: the select-list queries answer as an input's would.
    tag: await outcome(() => name.getTagName()),
    multiple: await outcome(() => name.getAttribute('multiple')),
    index: await outcome(() => name.getAttribute('index')),
    selected: await outcome(() => name.isSelected()),
  });
  await name.sendKeys('someone');
  await name.clear();
  await name.sendKeys('ada');
  await secret.sendKeys(password);
  step('typed', {
    name: await common.poll('the typed name', async () => {
      const text = await name.getText();
      return text === 'ada' ? text : null;
    }),
  });
  await button.click();

  const greeting = await common.poll('the greeting', async () => {
    const text = await driver.findElement(By.id('Greeting')).getText();
    return text.startsWith('Hello,') ? text : null;
  }, 60, async () => driver.findElement(By.id('Message')).getText());
  step('hello', {
    text: greeting,
    title: await driver.getTitle(),
    // The scripts' own answers: a static method, and one whose quoted argument holds a comma.
    firstName: await driver.executeScript('return Sample.Learner.firstName()'),
    firstWord: await driver.executeScript('return Sample.Learner.firstWord("Hello, world")'),
  });
  // The pointer to the button, then a press and a release there: one action sequence, whose commands the
  // client sends all at once (without its promise manager), on connections it kept alive or new ones.
  const next = await driver.findElement(By.id('NextButton'));
  await driver.actions().mouseMove(next).mouseDown().mouseUp().perform();

  // Counting: the words under the question tell how many apples there are; the button whose label says that
  // number is the right one, clicked where the pointer was moved to.
  const words = await common.poll('the counting words', () => driver.findElement(By.id('Words')));
  const count = (await words.getText()).trim().split(/\s+/).length;
  const labels = [];
  for (const label of await driver.findElements(By.id('Label')))
    labels.push(await label.getText());
  step('counting', {count, labels});
  const right = await driver.findElement(By.id(`Button${count}`));
  await driver.actions().mouseMove(right).click().perform();

  const goodbye = await common.poll('the log-off scene', () => driver.findElement(By.id('Goodbye')));
  // The previous scene's controls leave the list as it goes: the snapshot is taken once they have.
  const snapshot = await common.poll('the log-off snapshot', async () => {
    const taken = await common.snapshot(['Goodbye', 'Label'], ['LogoffButton'],
        (name) => driver.findElements(By.id(name)), (element) => element.getText(),
        (element) => element.isDisplayed());
    return taken.Label.length === 1 ? taken : null;
  });
  step('logoff', {text: await goodbye.getText(), snapshot});
  await driver.findElement(By.id('LogoffButton')).click();
  await common.poll('the login scene again', () => driver.findElement(By.id('NameField')));
  // A double click where the pointer is (where the log-off button was: the login panel, nothing to press).
  await driver.actions().doubleClick().perform();
  step('done', {});
  await driver.quit();
}

main().catch((error) => {
  console.log(`failed ${error && error.message ? error.message : error}`);
  process.exit(1);
});

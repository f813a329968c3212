// Drives the sample course through the program's automation server with the `wd` client: logs "ada" in,
// reads her greeting, goes on to Counting, answers it from what the screen shows, logs her off and ends the
// session. Each step prints one line "step <name> <JSON>" for the test to check; a failure prints
// "failed <message>" and exits with 1.
//
//     node drive-wd.js <port> <password>
'use strict';

const wd = require('wd');
const common = require('./common');

async function main() {
  const [port, password] = process.argv.slice(2);
  const browser = wd.promiseRemote(`http://127.0.0.1:${port}/`);
  const step = common.step;

  await browser.init({browserName: 'orrindal'});
  step('session', {id: browser.sessionID});

  // The login scene: its two fields and its button, by the names the control registry gives them.
  const [name, secret, button] = await common.poll('the login scene', async () => [
    await browser.elementById('NameField'), await browser.elementById('PasswordField'),
    await browser.elementById('LoginButton')]);
  step('login', {displayed: await name.isDisplayed(), button: await button.isDisplayed()});
  await name.clear();
  await name.type('ada');
  await secret.type(password);
  // What the edits hold once the typing was carried out on the main thread.
  step('typed', {
    name: await common.poll('the typed name', async () => {
      const text = await name.text();
      return text === 'ada' ? text : null;
    }),
  });
  await button.click();

  // The greeting names her once the curriculum knows who she is.
  const greeting = await common.poll('the greeting', async () => {
    const element = await browser.elementById('Greeting');
    const text = await element.text();
    return text.startsWith('Hello,') ? text : null;
  }, 60, async () => (await browser.elementById('Message')).text());
  step('hello', {text: greeting, title: await browser.title()});
  const next = await browser.elementById('NextButton');
  // The pointer to the button's click point, then a press and a release there.
  await browser.moveTo(next);
  await browser.buttonDown();
  await browser.buttonUp();

  // Counting: the words under the question tell how many apples there are; the button whose label says that
  // number is the right one.
  const words = await common.poll('the counting words', () => browser.elementById('Words'));
  const count = (await words.text()).trim().split(/\s+/).length;
  const labels = [];
  for (const label of await browser.elementsById('Label'))
    labels.push(await label.text());
  step('counting', {count, labels});
  const right = await browser.elementById(`Button${count}`);
  await right.click();

  // The log-off scene: its texts and buttons as the snapshot lists them, then its button.
  const goodbye = await common.poll('the log-off scene', () => browser.elementById('Goodbye'));
  // The previous scene's controls leave the list as it goes: the snapshot is taken once they have.
  const snapshot = await common.poll('the log-off snapshot', async () => {
    const taken = await common.snapshot(['Goodbye', 'Label'], ['LogoffButton'],
        (name) => browser.elementsById(name), (element) => element.text(),
        (element) => element.isDisplayed());
    return taken.Label.length === 1 ? taken : null;
  });
  step('logoff', {text: await goodbye.text(), snapshot});
  await (await browser.elementById('LogoffButton')).click();
  await common.poll('the login scene again', () => browser.elementById('NameField'));
  step('done', {});
  await browser.quit();
}

main().catch((error) => {
  console.log(`failed ${error && error.message ? error.message : error}`);
  process.exit(1);
});

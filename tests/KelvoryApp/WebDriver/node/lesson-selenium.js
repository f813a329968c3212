// A lesson test as a test author writes it with `selenium-webdriver` 3.6: async and await without the
// client's promise manager, Node's default (keep-alive) agent, and the client's own waits (until.*), with no
// retry or workaround of its own. In each round "ada" and then "ben" log in on the sample course (the name,
// a Tab and the password typed into the name field), go through their lessons and log off: ada greets and
// counts the apples, ben greets and drags each shape of Colours onto the target of its colour (one action
// sequence each, its commands sent at once). A learner who comes back starts at the activity she reached
// (the course's save point), so Hello is played when the course shows it.
//
// Each learner's lesson of each round prints "step <round>-<name> <JSON>" (what the screen said); a failure
// prints "failed <message>" and exits with 1.
//
//     node lesson-selenium.js <port> <rounds>
'use strict';

process.env.SELENIUM_PROMISE_MANAGER = '0';
const {Builder, By, Key, until} = require('selenium-webdriver');
const common = require('./common');

// How long a wait for the program lasts (a loaded machine's scene change takes seconds, not minutes).
const kWait = 60000;
const kLearners = [{name: 'ada', password: 'apple-five'}, {name: 'ben', password: 'blue-square'}];

async function logIn(driver, learner) {
  await driver.wait(until.titleIs('Main.OrrindalLogin'), kWait);
  const name = await driver.wait(until.elementLocated(By.id('NameField')), kWait);
  await name.sendKeys(learner.name, Key.TAB, learner.password);
  const typed = await name.getText();
  const login = await driver.findElement(By.id('LoginButton'));
  await login.click();
  await driver.wait(until.stalenessOf(login), kWait);
  return typed;
}

async function lesson(driver, learner) {
  const facts = {typed: await logIn(driver, learner)};
  await driver.wait(until.titleMatches(/^Sample\.(Hello|Counting|Colours)$/), kWait);
  if (await driver.getTitle() === 'Sample.Hello') {
    facts.greeting = await driver.findElement(By.id('Greeting')).getText();
    const next = await driver.findElement(By.id('NextButton'));
    await next.click();
    await driver.wait(until.stalenessOf(next), kWait);
  }
  await driver.wait(until.titleMatches(/^Sample\.(Counting|Colours)$/), kWait);
  facts.activity = await driver.getTitle();
  if (facts.activity === 'Sample.Counting') {
    const words = await driver.findElement(By.id('Words')).getText();
    facts.count = words.trim().split(/\s+/).length;
    await driver.findElement(By.id(`Button${facts.count}`)).click();
  } else {
    for (const colour of ['Red', 'Green', 'Blue']) {
      const shape = await driver.findElement(By.id(`${colour}Shape`));
      const target = await driver.findElement(By.id(`${colour}Target`));
      await driver.actions().dragAndDrop(shape, target).perform();
    }
  }
  await driver.wait(until.titleIs('Sample.Logoff'), kWait);
  facts.goodbye = await driver.wait(until.elementLocated(By.id('Goodbye')), kWait).getText();
  const logoff = await driver.findElement(By.id('LogoffButton'));
  await logoff.click();
  await driver.wait(until.stalenessOf(logoff), kWait);
  return facts;
}

async function main() {
  const [port, rounds] = process.argv.slice(2);
  const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}/`)
      .withCapabilities({browserName: 'orrindal'})
      .build();
  for (let round = 1; round <= Number(rounds); ++round) {
    for (const learner of kLearners)
      common.step(`${round}-${learner.name}`, await lesson(driver, learner));
  }
  await driver.wait(until.titleIs('Main.OrrindalLogin'), kWait);
  common.step('done', {});
  await driver.quit();
}

main().catch((error) => {
  console.log(`failed ${error && error.message ? error.message : error}`);
  process.exit(1);
});

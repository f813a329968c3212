// What the client scripts share: their output lines, waiting for the program, and the UI-state snapshot.
'use strict';

// One line "step <name> <JSON>" on standard output.
function step(name, facts) {
  console.log(`step ${name} ${JSON.stringify(facts)}`);
}

// Calls `attempt` every 200 ms until it gives something other than null or undefined without throwing (an
// element not found yet throws); gives up after `seconds` with the last error and what `explain` (if given)
// says the screen shows instead.
async function poll(what, attempt, seconds = 60, explain = null) {
  const end = Date.now() + seconds * 1000;
  let last = null;
  for (;;) {
    try {
      const value = await attempt();
      if (value !== null && value !== undefined)
        return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) {
      const shown = explain ? ` (the screen says "${await explain().catch((error) => error.message)}")` : '';
      throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}${shown}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// The UI-state snapshot of the named controls: for each name, every element of that name in the server's
// order, whether it is displayed and, for the names of texts, its text (buttons have none).
async function snapshot(texts, buttons, findAll, textOf, displayedOf) {
  const result = {};
  for (const name of texts.concat(buttons)) {
    result[name] = [];
    for (const element of await findAll(name)) {
      const entry = {displayed: await displayedOf(element)};
      if (texts.includes(name))
        entry.text = await textOf(element);
      result[name].push(entry);
    }
  }
  return result;
}

module.exports = {step, poll, snapshot};

// WebKit for the browser tests: WebKitGTK's MiniBrowser driven through
// WebKitWebDriver (WebDriver classic, by selenium-webdriver), behind the part
// of puppeteer's Browser and Page that the tests use, so a test is written
// once for every engine. A page open is a session of its own, and so a
// MiniBrowser of its own: the driver shows one window at a time, and takes no
// screenshot of a tab in the background. A page closed leaves its
// MiniBrowser to the Browser's next page, so that pages opened one after
// another share storage and service workers, as a browser's tabs do (and
// start no MiniBrowser each).
//
// WebDriver classic has no events. The page's console errors and uncaught
// errors are gathered by a script put in after each load, and read at the
// next load and when the page closes; what happens before it is put in goes
// unseen, as do requests (a test that watches requests, throttles the
// network or opens the DevTools protocol runs in Chromium and Firefox only).
// The MiniBrowsers show on an X server of the test's own, Xvfb.

"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");

// Puppeteer's names of keys, as WebDriver's Key has them.
const KEY_NAMES = {
  Enter: "ENTER",
  Backspace: "BACK_SPACE",
  Delete: "DELETE",
  Tab: "TAB",
  Escape: "ESCAPE",
  ArrowDown: "ARROW_DOWN",
  ArrowUp: "ARROW_UP",
  ArrowLeft: "ARROW_LEFT",
  ArrowRight: "ARROW_RIGHT",
  Home: "HOME",
  End: "END",
  PageUp: "PAGE_UP",
  PageDown: "PAGE_DOWN",
  Control: "CONTROL",
  Shift: "SHIFT",
  Alt: "ALT",
  Meta: "META",
  Insert: "INSERT",
  F1: "F1",
  F2: "F2",
  F3: "F3",
  F4: "F4",
  F5: "F5",
  F6: "F6",
  F7: "F7",
  F8: "F8",
  F9: "F9",
  F10: "F10",
  F11: "F11",
  F12: "F12",
};
const POLL = 50;

// Errors of the page, gathered where the test can read them: console.error
// and what is thrown or rejected without a handler; and the messages of
// confirm(), each accepted at once, as puppeteer's dialog.accept() does.
function gatherErrors() {
  if (window.__pageErrors) return;
  window.__pageErrors = [];
  window.__pageDialogs = [];
  window.confirm = (message) => {
    window.__pageDialogs.push(String(message));
    return true;
  };
  const original = console.error;
  console.error = (...parts) => {
    window.__pageErrors.push(`console error: ${parts.map(String).join(" ")}`);
    original.apply(console, parts);
  };
  window.addEventListener("error", (event) =>
    window.__pageErrors.push(`uncaught error: ${event.message}`),
  );
  window.addEventListener("unhandledrejection", (event) =>
    window.__pageErrors.push(
      `uncaught error: ${event.reason?.message ?? event.reason}`,
    ),
  );
}

class TimeoutError extends Error {
  constructor(message) {
    super(message);
    this.name = "TimeoutError";
  }
}

// A script that calls `fn` with the arguments WebDriver passes, or runs
// `fn`, a script's text, as the page's own script, and gives its value. The
// value travels as JSON text unless it holds elements, since WebKit's
// WebDriver gives an object's keys in an order of its own.
const call = (fn) =>
  typeof fn === "function"
    ? passed(`(${fn.toString()}).apply(null, arguments)`)
    : passed(`(0, eval)(${JSON.stringify(fn)})`);
const passed = (expression) =>
  `return Promise.resolve(${expression}).then((value) =>
     value instanceof Element ||
     (Array.isArray(value) && value.some((item) => item instanceof Element))
       ? value
       : { json: value === undefined ? undefined : JSON.stringify(value) });`;
// What node makes of a value call() gave: an element as selenium gives it,
// else the JSON text parsed (none where the value was undefined).
const value = (result) => {
  if (result === null || Array.isArray(result)) return result;
  if (Object.getPrototypeOf(result) !== Object.prototype) return result;
  return "json" in result ? JSON.parse(result.json) : undefined;
};

class Keyboard {
  constructor(page) {
    this.page = page;
  }

  key(name) {
    const { Key } = this.page.selenium;
    if (KEY_NAMES[name]) return Key[KEY_NAMES[name]];
    if (/^Key[A-Z]$/.test(name)) return name.slice(3).toLowerCase();
    if (/^Digit[0-9]$/.test(name)) return name.slice(5);
    if (name === "\n" || name === "\r") return Key.ENTER;
    return name;
  }

  actions() {
    return this.page.driver.actions({ async: true });
  }

  async down(name) {
    await this.actions().keyDown(this.key(name)).perform();
  }

  async up(name) {
    await this.actions().keyUp(this.key(name)).perform();
  }

  async press(name) {
    const key = this.key(name);
    await this.actions().keyDown(key).keyUp(key).perform();
    await this.page.dialogsSeen();
  }

  async type(text) {
    let actions = this.actions();
    for (const character of text) {
      const key = this.key(character);
      actions = actions.keyDown(key).keyUp(key);
    }
    await actions.perform();
  }

  // Text put in with no key press, as a phone's suggestions put it.
  async sendCharacter(character) {
    await this.page.evaluate((text) => {
      document.execCommand("insertText", false, text);
    }, character);
  }
}

class Mouse {
  constructor(page) {
    this.page = page;
  }

  async move(x, y) {
    await this.page.driver
      .actions({ async: true })
      .move({ x: Math.round(x), y: Math.round(y), origin: "viewport" })
      .perform();
  }

  async click(x, y) {
    await this.page.driver
      .actions({ async: true })
      .move({ x: Math.round(x), y: Math.round(y), origin: "viewport" })
      .click()
      .perform();
  }
}

// An element of a page, as puppeteer's ElementHandle for what the tests do
// with one.
class Element {
  constructor(page, element) {
    this.page = page;
    this.element = element;
  }

  async scrollIntoView() {
    await this.page.driver.executeScript(
      "arguments[0].scrollIntoView({block: 'center'})",
      this.element,
    );
  }

  async screenshot({ path } = {}) {
    const data = Buffer.from(await this.element.takeScreenshot(), "base64");
    if (path) fs.writeFileSync(path, data);
    return data;
  }

  async evaluate(fn, ...args) {
    return value(
      await this.page.driver.executeScript(call(fn), this.element, ...args),
    );
  }

  click() {
    return this.page.clickElement(this.element);
  }
}

class Page {
  constructor(browser, driver) {
    this.browser = browser;
    this.driver = driver;
    this.selenium = browser.selenium;
    this.keyboard = new Keyboard(this);
    this.mouse = new Mouse(this);
    this.listeners = new Map();
    this.timeout = 30000;
  }

  on(event, listener) {
    if (!this.listeners.has(event)) this.listeners.set(event, []);
    this.listeners.get(event).push(listener);
  }

  setDefaultTimeout(timeout) {
    this.timeout = timeout;
  }

  setDefaultNavigationTimeout(timeout) {
    this.driver.manage().setTimeouts({ pageLoad: timeout });
  }

  // What the page gathered since the last look, given to the listeners of
  // "console", "pageerror" and "dialog": at each load, at the close, and
  // after each click or key where a test listens for dialogs.
  async readErrors() {
    let errors = [];
    let dialogs = [];
    try {
      [errors, dialogs] = await this.driver.executeScript(
        "const seen = [window.__pageErrors ?? [], window.__pageDialogs ?? []];" +
          "if (window.__pageErrors) window.__pageErrors = [];" +
          "if (window.__pageDialogs) window.__pageDialogs = [];" +
          "return seen;",
      );
    } catch {
      return;
    }
    for (const message of dialogs ?? [])
      for (const listener of this.listeners.get("dialog") ?? [])
        await listener({
          message: () => message,
          type: () => "confirm",
          accept: async () => {},
        });
    for (const error of errors ?? []) {
      if (error.startsWith("console error: ")) {
        const text = error.slice("console error: ".length);
        for (const listener of this.listeners.get("console") ?? [])
          listener({ type: () => "error", text: () => text });
      } else {
        for (const listener of this.listeners.get("pageerror") ?? [])
          listener(new Error(error.slice("uncaught error: ".length)));
      }
    }
  }

  async loaded() {
    await this.driver.executeScript(call(gatherErrors));
  }

  async goto(url) {
    await this.readErrors();
    await this.driver.get(url);
    await this.loaded();
  }

  async reload() {
    await this.readErrors();
    await this.driver.navigate().refresh();
    await this.loaded();
  }

  // WebDriver lists no Workers of a page.
  workers() {
    return [];
  }

  url() {
    return this.driver.getCurrentUrl();
  }

  async evaluate(fn, ...args) {
    return value(await this.driver.executeScript(call(fn), ...args));
  }

  // Polls `fn` until it gives something true; resolves to a handle of it.
  async waitForFunction(fn, { timeout = this.timeout, polling } = {}, ...args) {
    const every = typeof polling === "number" ? polling : POLL;
    const ends = Date.now() + timeout;
    for (;;) {
      const value = await this.evaluate(fn, ...args);
      if (value)
        return {
          jsonValue: async () => value,
          asElement: () =>
            value instanceof this.selenium.WebElement
              ? new Element(this, value)
              : null,
          dispose() {},
        };
      if (Date.now() > ends)
        throw new TimeoutError(`Waiting failed: ${timeout}ms exceeded`);
      await new Promise((resolve) => setTimeout(resolve, every));
    }
  }

  async waitForSelector(selector, { visible, hidden, timeout } = {}) {
    await this.waitForFunction(
      (selector, visible, hidden) => {
        const element = document.querySelector(selector);
        const shown = (element) =>
          element.checkVisibility?.() ?? element.getClientRects().length > 0;
        if (hidden) return !element || !shown(element);
        return element && (!visible || shown(element));
      },
      { timeout },
      selector,
      Boolean(visible),
      Boolean(hidden),
    );
    return hidden ? null : this.$(selector);
  }

  // The page has loaded no resource for `idleTime` ms: the count of its
  // resources stays as it was.
  async waitForNetworkIdle({ idleTime = 500, timeout = this.timeout } = {}) {
    const ends = Date.now() + timeout;
    const count = () =>
      this.evaluate(() => performance.getEntriesByType("resource").length);
    let last = await count();
    let since = Date.now();
    while (Date.now() - since < idleTime) {
      if (Date.now() > ends)
        throw new TimeoutError(`Waiting failed: ${timeout}ms exceeded`);
      await new Promise((resolve) => setTimeout(resolve, POLL));
      const now = await count();
      if (now !== last) {
        last = now;
        since = Date.now();
      }
    }
  }

  async $(selector) {
    const found = await this.driver.findElements(
      this.selenium.By.css(selector),
    );
    return found.length ? new Element(this, found[0]) : null;
  }

  async $$(selector) {
    const found = await this.driver.findElements(
      this.selenium.By.css(selector),
    );
    return found.map((element) => new Element(this, element));
  }

  async $eval(selector, fn, ...args) {
    return value(
      await this.driver.executeScript(
        `const element = document.querySelector(arguments[0]);
         if (!element) throw new Error("no element matches " + arguments[0]);
         ${passed(`(${fn.toString()}).apply(null, [element, ...[...arguments].slice(1)])`)}`,
        selector,
        ...args,
      ),
    );
  }

  async $$eval(selector, fn, ...args) {
    return value(
      await this.driver.executeScript(
        `const elements = [...document.querySelectorAll(arguments[0])];
         ${passed(`(${fn.toString()}).apply(null, [elements, ...[...arguments].slice(1)])`)}`,
        selector,
        ...args,
      ),
    );
  }

  // A click as a person makes it: the pointer onto the element's middle.
  async clickElement(element) {
    await this.driver.executeScript(
      "arguments[0].scrollIntoView({block: 'nearest', inline: 'nearest'})",
      element,
    );
    await this.driver
      .actions({ async: true })
      .move({ origin: element })
      .click()
      .perform();
    await this.dialogsSeen();
  }

  async dialogsSeen() {
    if (this.listeners.has("dialog")) await this.readErrors();
  }

  async click(selector) {
    const element = await this.$(selector);
    if (!element) throw new Error(`No element found for selector: ${selector}`);
    await this.clickElement(element.element);
  }

  // Chooses the options of `values` in a <select>, as puppeteer's select()
  // does: the value set, then its input and change events.
  async select(selector, ...values) {
    return this.$eval(
      selector,
      (element, values) => {
        for (const option of element.options)
          option.selected = values.includes(option.value);
        element.dispatchEvent(new Event("input", { bubbles: true }));
        element.dispatchEvent(new Event("change", { bubbles: true }));
        return [...element.selectedOptions].map((option) => option.value);
      },
      values,
    );
  }

  async focus(selector) {
    await this.$eval(selector, (element) => element.focus());
  }

  // The window's size for a viewport of `width` × `height`: the first try
  // shows how much the window's frame takes.
  async setViewport(size) {
    const width = Math.round(size.width);
    const height = Math.round(size.height);
    const window = this.driver.manage().window();
    // The page takes the window's new size once the X server and WebKit's
    // web process have passed it on, which on a busy machine is not at
    // once: the size is read once two reads 100 ms apart agree.
    const inner = () =>
      this.evaluate(() =>
        [document.documentElement.clientWidth || innerWidth, innerHeight].join(
          "x",
        ),
      );
    const settled = async () => {
      let last = await inner();
      for (let reads = 0; reads < 30; reads++) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        const now = await inner();
        if (now === last) break;
        last = now;
      }
      return last.split("x").map(Number);
    };
    let outer = { width, height };
    for (let tries = 0; tries < 3; tries++) {
      await window.setRect(outer);
      const [innerWidth, innerHeight] = await settled();
      if (innerWidth === width && innerHeight === height) return;
      outer = {
        width: outer.width + width - innerWidth,
        height: outer.height + height - innerHeight,
      };
    }
  }

  viewport() {
    return this.evaluate(() => ({ width: innerWidth, height: innerHeight }));
  }

  async screenshot({ path } = {}) {
    const data = Buffer.from(await this.driver.takeScreenshot(), "base64");
    if (path) fs.writeFileSync(path, data);
    return data;
  }

  // The page's MiniBrowser is kept, with a new window in place of the
  // page's, for the Browser's next page (but one that has a proxy of its
  // own).
  async close() {
    await this.readErrors();
    this.browser.pages.delete(this);
    if (this.proxied) {
      await this.driver.quit().catch(() => {});
      return;
    }
    try {
      const old = await this.driver.getWindowHandle();
      await this.driver.switchTo().newWindow("window");
      const now = await this.driver.getWindowHandle();
      await this.driver.switchTo().window(old);
      await this.driver.close();
      await this.driver.switchTo().window(now);
      this.browser.idle.push(this.driver);
    } catch {
      await this.driver.quit().catch(() => {});
    }
  }
}

class Browser {
  // Starts an X display and WebKitWebDriver (the program `driver`) on it;
  // each page then starts a MiniBrowser (the program `executable`) of its
  // own.
  static async launch(require, driver, executable, { scheme, timeout }) {
    const self = new Browser();
    self.selenium = require("selenium-webdriver");
    const remote = require("selenium-webdriver/remote");
    self.http = require("selenium-webdriver/http");
    self.executable = executable;
    self.scheme = scheme;
    self.timeout = timeout;
    self.pages = new Set();
    self.idle = [];
    self.display = await startDisplay(timeout);
    self.service = new remote.DriverService.Builder(driver)
      .setHostname("127.0.0.1")
      .setEnvironment({
        ...process.env,
        DISPLAY: self.display.name,
        // WebKit as Safari has it, where a cross-origin isolated page can
        // share memory with a Worker: WebKitGTK shares none by default.
        JSC_useSharedArrayBuffer: "1",
        // Xvfb has no GPU: WebKitGTK's compositor paints there at 20 to 50
        // frames a second, its plain painting at twice that.
        WEBKIT_DISABLE_COMPOSITING_MODE: "1",
      })
      .build();
    self.address = await self.service.start(timeout);
    return self;
  }

  get browser() {
    return this;
  }

  // With `proxy` (host:port), the page's MiniBrowser sends every request
  // to that HTTP proxy; its session is ended with the page, not kept.
  async newPage({ proxy = null } = {}) {
    const driver = proxy
      ? await this.startSession(proxy)
      : (this.idle.pop() ?? (await this.startSession()));
    await driver.manage().setTimeouts({
      script: ANSWER_LIMIT,
      pageLoad: this.timeout,
    });
    const page = new Page(this, driver);
    page.proxied = Boolean(proxy);
    this.pages.add(page);
    return page;
  }

  // A session of WebKitWebDriver: a MiniBrowser of its own.
  startSession(proxy = null) {
    const { Capabilities, WebDriver } = this.selenium;
    const args = ["--automation"];
    if (this.scheme === "dark") args.push("--dark-mode");
    const capabilities = new Capabilities({
      browserName: "MiniBrowser",
      unhandledPromptBehavior: "accept",
      "webkitgtk:browserOptions": { binary: this.executable, args },
      ...(proxy ? { proxy: { proxyType: "manual", httpProxy: proxy } } : {}),
    });
    return WebDriver.createSession(
      watched(new this.http.Executor(new this.http.HttpClient(this.address))),
      capabilities,
    );
  }

  async close() {
    for (const page of [...this.pages]) await page.close();
    for (const driver of this.idle.splice(0))
      await driver.quit().catch(() => {});
    await this.service.kill();
    this.display.stop();
  }
}

// A command that WebKitWebDriver leaves unanswered fails, named, after
// ANSWER_LIMIT ms, well within ctest's limit of the whole test, which would
// end it with nothing said.
const ANSWER_LIMIT = 120000;
function watched(executor) {
  const execute = executor.execute.bind(executor);
  executor.execute = (command) => {
    let timer;
    const limit = new Promise((resolve, reject) => {
      timer = setTimeout(
        () =>
          reject(
            new TimeoutError(
              `WebKitWebDriver did not answer ${command.getName()} within ${ANSWER_LIMIT / 1000} s`,
            ),
          ),
        ANSWER_LIMIT,
      );
    });
    return Promise.race([execute(command), limit]).finally(() =>
      clearTimeout(timer),
    );
  };
  return executor;
}

// An X server of its own (Xvfb), on the first display number free: Xvfb
// picks it and writes it to the pipe -displayfd names.
function startDisplay(timeout) {
  const server = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "pipe", "pipe"] },
  );
  process.on("exit", () => server.kill());
  return new Promise((resolve, reject) => {
    let seen = "";
    let said = "";
    const timer = setTimeout(() => {
      server.kill();
      reject(new Error(`Xvfb did not start: ${said}`));
    }, timeout);
    server.stderr.on("data", (chunk) => {
      said += chunk;
    });
    server.stdio[3].on("data", (chunk) => {
      seen += chunk;
      if (seen.endsWith("\n")) {
        clearTimeout(timer);
        resolve({ name: `:${seen.trim()}`, stop: () => server.kill() });
      }
    });
    server.on("error", (error) => {
      clearTimeout(timer);
      reject(error);
    });
    server.on("exit", (code) =>
      reject(new Error(`Xvfb exited with status ${code}: ${said}`)),
    );
  });
}

module.exports = { Browser, TimeoutError };

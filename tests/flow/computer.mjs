// One scenario's world: a simulated computer (tests/tools/wsl_sim.cpp) in a fresh folder, the
// flow host serving the program's page and core over loopback, and a fresh chromium profile.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const requireFromUi = createRequire(join(root, 'ui/package.json'));
const { chromium } = requireFromUi('playwright-core');

export const HOST = process.env.TESSNODE_FLOW_HOST ?? join(root, 'build/default/tests/flow/tessnode-flow-host');
export const SCREENS = process.env.TESSNODE_FLOW_ARTIFACTS ?? join(root, 'build/flow-screens');
const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
export const IDENTIFIER = 'com.tessary.node-desktop';
export const GB = 1024 ** 3;
/** How long a step may take on a busy machine before it counts as never happening. */
export const PATIENCE = 60_000;

let browser;
async function sharedBrowser() {
  browser ??= await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  return browser;
}
export async function closeBrowser() {
  await browser?.close();
  browser = undefined;
}

/** Polls `check` (which may be async) until it holds; `what` may be a function, asked at the time-out. */
export async function waitFor(check, what, ms = PATIENCE) {
  const until = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > until) throw new Error('timed out waiting until ' + (typeof what === 'function' ? what() : what));
    await new Promise((ok) => setTimeout(ok, 50));
  }
}

export class Computer {
  /** state: the simulator's starting state (tests/tools/wsl_sim.cpp). */
  /** options.storage: local storage the page finds at its first start. */
  static async start(name, state, options = {}) {
    const c = new Computer(name, state);
    await c.boot(options);
    return c;
  }

  constructor(name, state) {
    this.name = name;
    this.dir = mkdtempSync(join(tmpdir(), 'tessnode-flow-'));
    this.sim = join(this.dir, 'sim');
    this.home = join(this.dir, 'home');
    for (const d of [this.sim, join(this.home, 'run'), join(this.home, 'data'), join(this.home, 'config')]) {
      mkdirSync(d, { recursive: true, mode: 0o700 });
    }
    this.writeState({
      wsl: 'ready', instances: [], token: 'Tk7Qz9Lm3Xw8Pn2Rv5', model: 'Simulated PC',
      drive_c: { free_bytes: 600 * GB, total_bytes: 1000 * GB }, ...state,
    });
    this.screens = join(SCREENS, name);
    rmSync(this.screens, { recursive: true, force: true });
    mkdirSync(this.screens, { recursive: true });
    this.shot = 0;
    this.passed = 0;
    this.started = Date.now();
    this.consoleLines = [];
  }

  async boot({ storage, record } = {}) {
    this.host = spawn(HOST, [this.sim], {
      env: {
        ...process.env,
        HOME: this.home,
        XDG_DATA_HOME: join(this.home, 'data'),
        XDG_RUNTIME_DIR: join(this.home, 'run'),
        XDG_CONFIG_HOME: join(this.home, 'config'),
        LANG: 'en_US.UTF-8',
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.hostErr = '';
    this.host.stderr.on('data', (d) => (this.hostErr += d));
    this.port = await new Promise((ok, fail) => {
      let out = '';
      this.host.stdout.on('data', (d) => {
        out += d;
        const m = /ready (\d+)/.exec(out);
        if (m) ok(Number(m[1]));
      });
      this.host.on('exit', (code) => fail(new Error(`flow host ended (${code}): ${this.hostErr}`)));
    });
    this.origin = `http://127.0.0.1:${this.port}`;
    const bridge = await (await fetch(this.origin + '/__flow/bridge.js')).text();
    this.context = await (await sharedBrowser()).newContext({ viewport: { width: 1000, height: 800 } });
    this.context.setDefaultTimeout(PATIENCE);
    await this.context.addInitScript({ content: bridge });
    // The page's timers run on a clock that the scenario can move on with the computer's.
    await this.context.clock.install();
    this.page = await this.context.newPage();
    this.page.on('console', (m) => this.consoleLines.push(m.type() + ': ' + m.text()));
    this.page.on('pageerror', (e) => this.consoleLines.push('pageerror: ' + e.message));
    if (storage) {
      await this.context.addInitScript((items) => {
        if (sessionStorage.getItem('flow-seeded')) return;
        sessionStorage.setItem('flow-seeded', '1');
        for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
      }, storage);
    }
    // From the page's first render on: what a scenario asserts was never shown can be told.
    if (record) await this.context.addInitScript(startRecording);
    await this.page.goto(this.origin + '/');
  }

  /**
   * The user quits the program and opens it again: a new program and page on the same computer,
   * whose WSL and instances went on meanwhile; the page's local storage is `storage`, as the web
   * view keeps it.
   */
  async reopen({ storage, record } = {}) {
    await this.quitProgram();
    await this.boot({ storage, record });
  }

  async quitProgram() {
    await this.context?.close().catch(() => {});
    this.context = undefined;
    if (this.host && this.host.exitCode === null) {
      await fetch(this.origin + '/__flow/quit', { method: 'POST' }).catch(() => {});
      await new Promise((ok) => {
        if (this.host.exitCode !== null) return ok();
        this.host.on('exit', ok);
      });
    }
  }

  async stop() {
    if (process.env.FLOW_TRACE) console.log(`${Date.now() - this.started} ms: stop`);
    await this.quitProgram();
    // The clients that stay (keep-alive, terminal) end when the state goes; they are ended here too
    // rather than left to notice, and the folder is removed again if one was still writing.
    const clients = this.stayingClients();
    rmSync(join(this.sim, 'state.json'), { force: true });
    for (const pid of clients) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
    rmSync(this.dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
    if (process.env.FLOW_TRACE) console.log(`${Date.now() - this.started} ms: stopped`);
  }

  /** The simulator's processes that are clients of an instance (checked to be this computer's). */
  stayingClients() {
    let state;
    try {
      state = JSON.parse(readFileSync(join(this.sim, 'state.json'), 'utf8'));
    } catch {
      return [];
    }
    const mark = 'TESSNODE_SIM_DIR=' + this.sim + '\0';
    return (state.instances ?? []).flatMap((i) => i.clients ?? []).filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, 'latin1').includes(mark);
      } catch {
        return false;
      }
    });
  }

  // ---- the simulated computer ----
  state() {
    // Brought up to the simulated clock first: instances that idled out meanwhile are stopped.
    const wsl = join(this.sim, 'bin', 'wsl');
    if (existsSync(wsl)) execFileSync(wsl, ['--tessnode-sim-settle'], { env: { ...process.env, TESSNODE_SIM_DIR: this.sim } });
    return JSON.parse(readFileSync(join(this.sim, 'state.json'), 'utf8'));
  }
  /** The user waits: the computer's clock and the page's move on by `ms`. */
  async passTime(ms) {
    this.passed += ms;
    writeFileSync(join(this.sim, 'clock.test'), String(this.passed));
    renameSync(join(this.sim, 'clock.test'), join(this.sim, 'clock'));
    await this.page.clock.fastForward(ms);
  }
  /** Whether no call of the computer is at work: each waits for its clock, stays, or has ended. */
  waitsForItsClock() {
    const dir = join(this.sim, 'busy');
    if (!existsSync(dir)) return true;
    return readdirSync(dir).every((pid) => {
      try {
        process.kill(Number(pid), 0);
        return false;
      } catch {
        return true;
      }
    });
  }
  /**
   * The user waits until `done` (which may be async) holds. The clocks move on a second at a time,
   * and only while the computer has nothing to do but wait for its own clock, so the page meets
   * each step that WSL takes meanwhile however busy this machine is. The program's own pauses (the
   * start's check of its keep-alive) are not seen here: a scenario waits for their outcome first.
   * Gives up after `limit` ms of the computer's time; answers the time passed.
   *
   * The program's time limits are real time, shrunk (the flow host's scale); a call that hangs is
   * ended only as real time passes. `pace` keeps the computer's clock from running more than that
   * many times as fast as real time meanwhile, so that the program's limits come no later, on the
   * computer's clock, than that many times their shrunk length: below the page's limits, as they are
   * on a real computer. A busy machine only makes the clock slower.
   */
  async waitUntil(done, what, limit = 300_000, { pace = Infinity } = {}) {
    const began = Date.now();
    let passed = 0;
    let quiet = 0;
    while (!(await done())) {
      if (passed >= limit) throw new Error(`${limit} ms passed on the computer's clock, and still not ${what}`);
      // Twice in a row: an answer on its way to the page leaves the computer quiet for a moment.
      quiet = this.waitsForItsClock() ? quiet + 1 : 0;
      if (quiet < 2 || passed + 1000 > pace * (Date.now() - began)) {
        await new Promise((ok) => setTimeout(ok, 25));
        continue;
      }
      await this.passTime(1000);
      passed += 1000;
      quiet = 0;
    }
    return passed;
  }
  /** The calls that hung (a fault of WSL), each with whether it still runs. */
  hungCalls() {
    const dir = join(this.sim, 'hung');
    if (!existsSync(dir)) return [];
    return readdirSync(dir).map((pid) => {
      let stat = '';
      try {
        stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      } catch {}
      // A zombie has ended: the program lets go of a child it ended.
      const running = stat !== '' && stat[stat.lastIndexOf(')') + 2] !== 'Z';
      return { pid: Number(pid), call: readFileSync(join(dir, pid), 'utf8').trim(), running };
    });
  }
  writeState(state) {
    // Whole or not at all: the simulator may read it at any moment.
    writeFileSync(join(this.sim, 'state.json.test'), JSON.stringify(state, null, 2));
    renameSync(join(this.sim, 'state.json.test'), join(this.sim, 'state.json'));
  }
  change(fn) {
    const s = this.state();
    fn(s);
    this.writeState(s);
  }
  unknownCalls() {
    const file = join(this.sim, 'unknown.log');
    return existsSync(file) ? readFileSync(file, 'utf8').trim().split('\n') : [];
  }
  instance(name) {
    return this.state().instances.find((i) => i.name === name);
  }
  calls() {
    const file = join(this.sim, 'calls.jsonl');
    if (!existsSync(file)) return [];
    return readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }
  /** A file of the simulated computer: "C:\\Users\\tester\\.wslconfig", "\\\\wsl$\\tessnode\\...". */
  file(windowsPath) {
    const p = this.localPath(windowsPath);
    return existsSync(p) ? readFileSync(p, 'utf8') : undefined;
  }
  putFile(windowsPath, text) {
    const p = this.localPath(windowsPath);
    mkdirSync(dirname(p), { recursive: true });
    writeFileSync(p, text);
  }
  localPath(windowsPath) {
    let p = windowsPath.replaceAll('\\', '/');
    if (p.startsWith('//wsl$/')) return join(this.sim, 'fs', p.slice(7));
    if (/^[A-Za-z]:/.test(p)) return join(this.sim, 'drives', p[0].toLowerCase(), p.slice(3));
    return p;
  }
  dataDir() {
    return join(this.home, 'data', IDENTIFIER);
  }
  downloads() {
    const d = join(this.dataDir(), 'downloads');
    return existsSync(d) ? readdirSync(d) : [];
  }
  logs() {
    const d = join(this.dataDir(), 'logs');
    const read = (n) => (existsSync(join(d, n)) ? readFileSync(join(d, n), 'utf8') : '');
    return {
      general: read('app.general.log.log'),
      installation: read('app.installation.log.log'),
      wsl: read('app.wsl.log.log'),
    };
  }

  // ---- the backend's dialogs and the image server ----
  async answerDialogs(...answers) {
    await fetch(this.origin + '/__flow/dialog', { method: 'POST', body: JSON.stringify({ answers }) });
  }
  async imageServer(mode, size = 4 << 20) {
    await fetch(this.origin + '/__flow/download', { method: 'POST', body: JSON.stringify({ mode, size }) });
  }
  async record() {
    return (await fetch(this.origin + '/__flow/record')).json();
  }

  // ---- the page ----
  async snap(label) {
    this.shot += 1;
    if (process.env.FLOW_TRACE) console.log(`${Date.now() - this.started} ms: ${label}`);
    const file = join(this.screens, `${String(this.shot).padStart(2, '0')}-${label}.png`);
    await this.page.screenshot({ path: file });
    return file;
  }
  button(name) {
    return this.page.getByRole('button', { name, exact: true });
  }
  async click(name, label) {
    const b = this.button(name).first();
    await b.waitFor({ state: 'visible' });
    await b.click();
    if (label) await this.snap(label);
  }
  async see(text, timeout = PATIENCE) {
    await this.page.getByText(text, { exact: false }).first().waitFor({ state: 'visible', timeout });
  }
  /** Waits until the button can be pressed: shown is not enough, the page disables tiles while it works. */
  async enabled(name) {
    await waitFor(() => this.button(name).first().isEnabled(), name + ' enabled');
  }
  /** Waits until the dashboard's badge reads `text`: loaded, the service asked. */
  async badge(text) {
    // The text as written: the badge shows it in capitals.
    const badge = this.page.getByTestId('status-badge');
    let shown = 'none';
    await waitFor(async () => {
      shown = (await badge.count()) > 0 ? await badge.textContent() : 'none';
      return shown === text;
    }, () => `the badge reads ${text} (it reads ${shown})`);
  }
  /**
   * From here on, every text the page adds is kept: what was shown, even if only for a moment; and
   * the title of each notification, once.
   */
  async recordTexts() {
    await this.page.evaluate(startRecording);
  }
  async shownTexts() {
    return this.page.evaluate(() => window.flowTexts.join('\n'));
  }
  /** The labels of the buttons that could be pressed at some time since `recordTexts`, each once. */
  async shownButtons() {
    return this.page.evaluate(() => [...window.flowButtons]);
  }
  /** What the badge reads now; "none" without one. */
  async badgeText() {
    const badge = this.page.getByTestId('status-badge');
    return (await badge.count()) > 0 ? badge.textContent() : 'none';
  }
  /** The titles of the notifications shown since `recordTexts`, in order. */
  async notices() {
    return this.page.evaluate(() => window.flowNotices);
  }
  async text() {
    return this.page.locator('body').innerText();
  }
  async localStorage() {
    return this.page.evaluate(() => JSON.stringify({ ...window.localStorage }));
  }
}

/** In the page: keeps every text it adds, the notifications' titles and the labels of the buttons it lets be pressed. */
function startRecording() {
  // A second recording starts afresh: the first one's observer stops.
  window.flowObserver?.disconnect();
  window.flowTexts = [];
  window.flowNotices = [];
  window.flowButtons = new Set();
  const titles = new WeakSet();
  window.flowObserver = new MutationObserver((changes) => {
    for (const change of changes) {
      if (change.type === 'characterData') window.flowTexts.push(change.target.textContent ?? '');
      for (const node of change.addedNodes) {
        window.flowTexts.push(node.textContent ?? '');
        if (!(node instanceof Element)) continue;
        for (const title of [node, ...node.querySelectorAll('.mantine-Notification-title')]) {
          if (!title.matches('.mantine-Notification-title') || titles.has(title)) continue;
          titles.add(title);
          window.flowNotices.push(title.textContent);
        }
      }
    }
    for (const button of document.querySelectorAll('button[aria-label]:enabled:not([data-disabled])')) {
      window.flowButtons.add(button.getAttribute('aria-label'));
    }
  });
  // The document itself: at the document's start there is no body yet.
  window.flowObserver.observe(document, { childList: true, subtree: true, characterData: true, attributes: true,
    attributeFilter: ['aria-label', 'disabled', 'data-disabled'] });
}

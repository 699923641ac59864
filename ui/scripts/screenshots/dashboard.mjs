// Screenshots of the dashboard and its dialogs at the window's size, on a scripted computer
// (Windows 11, WSL ready, the node's instance running):
//   SCENES=dashboard npm run screenshot -- [out-dir] [languages...]
// The built page (npm run build) is served from dist/.

/** Runs inside the page before its script: a bridge that answers like the program would. */
function scriptedComputer({
  language,
  instanceState,
  serviceState,
  totalRamGb,
  listsWithNode,
  stoppedAfterLists,
  holdConfigure = false,
  shutdownFails = false,
  completeInstanceOperations = false,
  bootsOnKeepAlive = false,
  answersBeforeSilence = Infinity,
  name = 'tessnode',
}) {
  localStorage.setItem('language', language);
  localStorage.setItem('onboarding_complete', 'true');
  localStorage.setItem('node_instance_name', name);
  const ok = (message) => ({ success: true, message, error_code: null, diagnostics: null });
  const callbacks = new Map();
  let nextCallback = 1;
  let nextListener = 1;
  let lists = 0;
  let asks = 0;
  // A stopped instance that the dashboard's keep-alive boots.
  let booted = false;
  // Never answered: an operation still running when the picture is taken.
  const running = () => new Promise(() => {});
  const handlers = new Map();
  /** A start or terminate that ends a moment after it began; otherwise it is still running. */
  const instanceOperation = (family, verb) => () => {
    if (completeInstanceOperations) {
      setTimeout(() => {
        const payload = { exit_code: 0, instance_name: name, message: `WSL instance ${verb}`, success: true };
        const handler = handlers.get(`${family}_complete`);
        if (handler) window.__TESSNODE__.dispatch(handler, { event: `${family}_complete`, id: 0, payload });
      }, 100);
    }
    return ok(`WSL instance ${verb} started in background`);
  };
  const answers = {
    get_wsl_instances: () => {
      lists++;
      const state = lists > stoppedAfterLists ? 'Stopped' : booted ? 'Running' : instanceState;
      return [
        { name: 'Ubuntu', state: 'Stopped', version: '2', is_default: true },
        ...(lists <= listsWithNode ? [{ name, state, version: '2', is_default: false }] : []),
      ];
    },
    check_tnd_service_status: () =>
      ++asks > answersBeforeSilence
        ? { success: false, message: 'WSL is not responding. Restarting the computer, or running wsl --shutdown in a terminal, usually helps.', error_code: 408, diagnostics: null }
        : { ...ok('TND service state'), error_code: serviceState },
    start_background_process_on_instance: () => {
      booted = bootsOnKeepAlive;
      return ok('Background process started');
    },
    log_frontend_message: () => null,
    get_system_ram_gb: () => ok(`{"total_ram_gb": ${totalRamGb}}`),
    export_tnd_identity: () => ok('TND identity exported'),
    configure_wsl_memory: () => (holdConfigure ? running() : ok('WSL memory configured')),
    shutdown_wsl: () =>
      shutdownFails ? { success: false, message: 'Exit code: 1', error_code: 1, diagnostics: null } : running(),
    'plugin:dialog|open': running,
    terminate_wsl_instance_with_streaming: instanceOperation('wsl_terminate', 'terminated'),
    start_wsl_instance_with_streaming: instanceOperation('wsl_start', 'started'),
    'plugin:path|resolve_directory': () => 'C:\\Users\\node\\AppData\\Local\\com.tessary.node-desktop',
    'plugin:opener|open_path': () => null,
    'plugin:opener|open_url': () => null,
    'plugin:app|version': () => '0.1.0',
    'plugin:autostart|is_enabled': () => true,
    'plugin:event|listen': ({ event, handler }) => {
      handlers.set(event, handler);
      return nextListener++;
    },
    'plugin:event|unlisten': () => null,
  };
  window.__TESSNODE__ = {
    os: { platform: 'windows', version: '10.0.22631', arch: 'x86_64', family: 'windows', locale: 'en-US', exeExtension: 'exe' },
    invoke(cmd, args) {
      const answer = answers[cmd];
      return answer ? Promise.resolve(answer(args)) : Promise.reject(`Command ${cmd} not found`);
    },
    transformCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    dispatch(handler, message) {
      callbacks.get(handler)?.(message);
    },
  };
}

const TILE = (id) => `[data-tile="${id}"]`;
/** A disabled tile takes no pointer: its tooltip listens on the tile's wrapper. */
const TILE_WRAPPER = (id) => `[data-tile-wrapper="${id}"]`;
const DIALOG = '[role="dialog"]';

/**
 * Lets the page's time pass in steps of one look at the service (so that each step's timers fire)
 * until `selector` shows, for `ms` at most.
 */
async function passTimeUntil(page, selector, ms) {
  for (let passed = 0; passed < ms && !(await page.$(selector)); passed += 3000) {
    await page.clock.fastForward(3000);
    await page.waitForTimeout(50);
  }
}

async function openTile(page, id) {
  await page.click(TILE(id));
  await page.waitForSelector(DIALOG);
  // Let the opening transition and any answers settle.
  await page.waitForTimeout(500);
}

/** Applies the suggested memory size and waits for the dialog to close. */
async function applyMemory(page) {
  await openTile(page, 'memory');
  await page.click(`${DIALOG} button[data-variant="filled"]:not([data-disabled])`);
  await page.waitForSelector(DIALOG, { state: 'detached' });
  await page.mouse.move(0, 0);
  await page.waitForTimeout(500);
}

/** Each scene: the computer it runs on and what to do before the picture. */
export const scenes = [
  { name: 'dashboard', act: async () => {} },
  {
    name: 'dashboard-hover',
    act: async (page) => {
      await page.hover(TILE('stats'));
      await page.waitForTimeout(400);
    },
  },
  {
    // Stopped since the load (idle, or from outside): the periodic refresh finds it so.
    name: 'dashboard-stopped',
    computer: { stoppedAfterLists: 2 },
    act: async (page) => {
      await page.clock.fastForward(30_000);
      await page.waitForTimeout(500);
    },
  },
  {
    name: 'dashboard-failed-service',
    computer: { serviceState: 1 },
    act: async (page) => {
      await page.click(TILE('export-key'));
      await page.waitForTimeout(600);
    },
  },
  {
    // The node's instance is gone by the first periodic refresh.
    name: 'dashboard-not-found',
    computer: { listsWithNode: 2 },
    act: async (page) => {
      await page.clock.fastForward(30_000);
      await page.waitForTimeout(500);
    },
  },
  {
    name: 'dashboard-stopping',
    act: async (page) => {
      await page.click(TILE('start-stop'));
      await page.mouse.move(0, 0);
      await page.waitForTimeout(400);
    },
  },
  {
    // Start over a running instance whose service is stopped: the instance restarts, and the
    // dashboard waits for the service to come up.
    name: 'dashboard-starting',
    computer: { serviceState: 3, completeInstanceOperations: true },
    act: async (page) => {
      await page.click(TILE('start-stop'));
      await page.mouse.move(0, 0);
      // The instance restarts in a moment; then the badge says so until the service is known,
      // and Stop is offered meanwhile.
      await page.waitForSelector(`${TILE('start-stop')}:not([disabled]) .tabler-icon-player-stop`);
      await page.waitForTimeout(1500);
    },
  },
  {
    // Opened over a stopped node: the dashboard's keep-alive boots it, and its service is coming up.
    name: 'dashboard-starting-after-load',
    computer: { instanceState: 'Stopped', serviceState: 2, bootsOnKeepAlive: true },
    act: async (page) => {
      await page.waitForSelector(`${TILE('start-stop')}:not([disabled]) .tabler-icon-player-stop`);
      await page.waitForTimeout(300);
    },
  },
  {
    // Held while the node comes up: the tile's tooltip says why.
    name: 'dashboard-held-tooltip',
    computer: { instanceState: 'Stopped', serviceState: 2, bootsOnKeepAlive: true },
    act: async (page) => {
      await page.hover(TILE_WRAPPER('import-key'));
      await page.waitForSelector('[data-testid="held-reason"]');
      await page.waitForTimeout(400);
    },
  },
  {
    // WSL stops answering after the load: said once, the last state known stays.
    name: 'dashboard-wsl-not-answering',
    computer: { answersBeforeSilence: 2 },
    act: async (page) => {
      await page.clock.fastForward(30_000);
      await page.waitForSelector('.mantine-Notification-root');
      await page.waitForTimeout(500);
    },
  },
  {
    // The same, and the service still does not run when the time a start may take is over.
    name: 'dashboard-service-not-started',
    computer: { serviceState: 3, completeInstanceOperations: true },
    act: async (page) => {
      await page.click(TILE('start-stop'));
      await page.mouse.move(0, 0);
      await page.waitForTimeout(1500);
      await passTimeUntil(page, '.mantine-Notification-root', 102_000);
      await page.waitForSelector('.mantine-Notification-root', { timeout: 10_000 });
      await page.waitForTimeout(500);
    },
  },
  {
    // A name far longer than the window: it gives way, the badge and the tiles stay whole.
    name: 'dashboard-long-name',
    computer: { name: 'tessnode-on-the-second-drive-with-a-very-long-name-42' },
    act: async () => {},
  },
  { name: 'memory', act: (page) => openTile(page, 'memory') },
  {
    name: 'memory-applying',
    computer: { holdConfigure: true },
    act: async (page) => {
      await openTile(page, 'memory');
      await page.click(`${DIALOG} button[data-variant="filled"]:not([data-disabled])`);
      await page.waitForTimeout(300);
    },
  },
  {
    // Set; WSL shuts down before the node starts again: every tile that waits for it is off.
    name: 'dashboard-memory-change',
    act: applyMemory,
  },
  {
    // WSL does not shut down for the new limit: the node runs on, and the user learns when it applies.
    name: 'dashboard-memory-not-restarted',
    computer: { shutdownFails: true },
    act: applyMemory,
  },
  // With 8 GB there is a single size to offer.
  { name: 'memory-small', computer: { totalRamGb: 8 }, act: (page) => openTile(page, 'memory') },
  { name: 'settings', act: (page) => openTile(page, 'settings') },
  {
    name: 'settings-language',
    act: async (page) => {
      await openTile(page, 'settings');
      await page.click(`${DIALOG} .mantine-Select-input`);
      await page.waitForTimeout(400);
    },
  },
  { name: 'import', act: (page) => openTile(page, 'import-key') },
  {
    // The picker is open: the drop zone takes nothing more until the import has ended.
    name: 'import-busy',
    act: async (page) => {
      await openTile(page, 'import-key');
      await page.click('[data-testid="import-drop-zone"]');
      await page.mouse.move(0, 0);
      await page.waitForTimeout(300);
    },
  },
  { name: 'delete', act: (page) => openTile(page, 'delete') },
];

// Run by scripts/screenshot.mjs, which saves each shot as dashboard-<label>.png.
export default async function run({ context, url, languages, shot }) {
  for (const language of languages) {
    for (const scene of scenes) {
      const page = await context.newPage();
      // Runs in real time; a scene may jump ahead to the periodic refresh.
      await page.clock.install();
      await page.addInitScript(scriptedComputer, {
        language,
        instanceState: 'Running',
        serviceState: 0,
        totalRamGb: 32,
        listsWithNode: 1e9,
        stoppedAfterLists: 1e9,
        ...scene.computer,
      });
      await page.goto(url);
      await page.waitForSelector(TILE('start-stop'));
      await page.waitForFunction(() => !document.body.textContent.includes('...'), null, { timeout: 10_000 }).catch(() => {});
      await page.waitForTimeout(300);
      await scene.act(page);
      await shot(page, `${language}-${scene.name}`);
      await page.close();
    }
  }
}

// Whole flows: the shipped page in chromium, clicked through as a user would, against the
// program's core and command table on a simulated Windows computer with WSL. Each scenario checks
// what the page shows, the simulated computer afterwards and the three log files; a screenshot of
// each step goes to TESSNODE_FLOW_ARTIFACTS (build/flow-screens by default).
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { Computer, closeBrowser, waitFor } from './computer.mjs';

const TOKEN = 'Tk7Qz9Lm3Xw8Pn2Rv5';
const INSTALLED = {
  instances: [{ name: 'tessnode', state: 'Stopped', version: '2', service: 'installed', default: true,
    location: '/nonexistent/tessnode' }],
};

after(closeBrowser);

/** The line the program logs for a child it ended at its time limit. */
const LIMIT_LINE = /Ended after its time limit of [^:]+: .*/g;

/**
 * Runs `body` on a fresh computer; on failure, says what the host, the page and WSL saw. Unless the
 * scenario makes WSL hang (`options.hangs`), no call may have been ended at its time limit.
 * `options.todo` names what the program does not yet do right there: its failure is reported, not counted.
 */
function scenario(name, state, body, options = {}) {
  test(name, { todo: options.todo }, async () => {
    const c = await Computer.start(name.replace(/[^a-z0-9]+/gi, '-').toLowerCase(), state, options);
    try {
      await body(c);
      assert.deepEqual(c.unknownCalls(), [], 'calls the simulated computer does not know');
      if (!options.hangs) assert.deepEqual(c.logs().wsl.match(LIMIT_LINE) ?? [], [], 'calls ended at their time limit');
      if (process.env.FLOW_TRACE) console.log('nearest their limit: ' + JSON.stringify((await c.record()).nearest));
    } catch (error) {
      await c.snap('failure').catch(() => {});
      error.message += '\n--- page console:\n' + c.consoleLines.slice(-30).join('\n') +
        '\n--- host stderr:\n' + c.hostErr.slice(-3000) +
        '\n--- notifications:\n' + ((await c.notices().catch(() => null)) ?? ['(not recorded)']).join(' | ') +
        '\n--- app.general.log and app.wsl.log, their ends:\n' + c.logs().general.split('\n').slice(-12).join('\n') +
        '\n' + c.logs().wsl.split('\n').slice(-12).join('\n') +
        '\n--- calls:\n' + c.calls().slice(-15).map((x) => x.program + ' ' + JSON.stringify(x.args).slice(0, 200)).join('\n');
      throw error;
    } finally {
      await c.stop();
    }
  });
}

function assertNoToken(c) {
  const logs = c.logs();
  for (const [name, text] of Object.entries(logs)) {
    assert.ok(!text.includes(TOKEN), `the token is in app.${name}.log`);
  }
  return logs;
}

async function acceptTermsAndCheck(c) {
  await c.see('Terms of Use');
  await c.snap('terms');
  await c.click('Accept Terms');
  await c.see('System Requirements');
}

/** Terms, requirements, the disk-size dialog: up to the start of the installation. */
async function startInstallation(c) {
  await acceptTermsAndCheck(c);
  await c.see('Sufficient');
  await c.snap('requirements-met');
  await c.click('Continue');
  await c.see('You are ready to install your first Tessnode!');
  await c.click('Install Node');
  await c.see('Select Disk Size for Tessnode');
  const dialog = c.page.getByRole('dialog');
  await waitFor(async () => /Drive C:\s+600\.0GB free \/ 1000\.0GB total/.test(await dialog.innerText()), 'the figures of drive C:');
  await c.snap('disk-size-dialog');
  await c.page.getByRole('button', { name: /^Install with \d+GB disk and \d+GB RAM$/ }).click();
}

/** From the token card to the dashboard, which shows the node running. */
async function getStarted(c) {
  await c.click("Okay, I've noted the token");
  await c.click('Get Started');
  await c.see('tessnode');
  await c.badge('Running');
  await c.button('Stop').waitFor();
  await c.snap('dashboard');
}

scenario('first run on a ready computer: terms, requirements, install, token, dashboard', {}, async (c) => {
  // The language menu: German and back.
  await c.see('Terms of Use');
  await c.page.getByRole('button', { name: /language/i }).first().click();
  await c.page.getByRole('menuitem', { name: /Deutsch/ }).click();
  await c.see('Nutzungsbedingungen');
  await c.snap('terms-german');
  await c.page.getByRole('button', { name: /sprache|language/i }).first().click();
  await c.page.getByRole('menuitem', { name: /English/ }).click();

  await startInstallation(c);
  await c.see('Node Token Generated Successfully!');
  await c.see(TOKEN);
  await c.snap('token-card');
  const page = await c.text();
  for (const step of ['Configure WSL Memory', 'Download Ubuntu Rootfs', 'Create WSL Instance', 'Setup Docker Data Image',
    'Install TND Service']) {
    assert.ok(page.includes(step), step);
  }
  assert.ok(!(await c.localStorage()).includes(TOKEN), 'the token is in local storage');

  await getStarted(c);

  // The simulated computer: one instance, version 2, the node service installed, the settings.
  const inst = c.instance('tessnode');
  assert.equal(inst.version, '2');
  assert.equal(inst.service, 'installed');
  assert.equal(inst.state, 'Running');
  assert.match(c.file('C:\\Users\\tester\\.wslconfig'), new RegExp(`^\\[wsl2\\]\\r\\nmemory=\\d+GB\\r\\ndefaultVhdSize=1TB\\r\\n$`));
  assert.match(c.file('\\\\wsl$\\tessnode\\etc\\wsl.conf'), /\[automount\]\nenabled=false\nmountFsTab=true/);
  assert.match(c.file('\\\\wsl$\\tessnode\\etc\\fstab'), /^\/docker-data\.img \/var\/lib\/docker xfs/);
  assert.equal(c.file('\\\\wsl$\\tessnode\\root\\install.bash.log'), undefined, 'the installer log is removed');
  assert.deepEqual(c.downloads(), ['ubuntu-noble-wsl-amd64-24.04lts.rootfs.tar.gz']);

  const storage = JSON.parse(await c.localStorage());
  assert.equal(storage.onboarding_complete, 'true');
  assert.equal(storage.node_instance_name, 'tessnode');
  const logs = assertNoToken(c);
  assert.match(logs.installation, /Node token successfully retrieved for instance: tessnode/);
  assert.match(logs.installation, /TND installation completed successfully for instance: tessnode/);
  assert.match(logs.wsl, /Successfully configured wsl\.conf for instance: tessnode/);
  assert.match(logs.installation, /\[FRONTEND\] === STEP 1: Configure WSL Memory ===/);
});

// After the installation nothing runs in the instance: WSL stops it, and then its VM, while the
// user reads the token. The dashboard starts it again.
scenario('the instance idles out while the token card is read', {}, async (c) => {
  await startInstallation(c);
  await c.see('Node Token Generated Successfully!');
  await c.passTime(75000);
  assert.equal(c.instance('tessnode').state, 'Stopped');
  assert.equal(c.state().vm, 'Stopped');
  await c.snap('token-card-later');
  await getStarted(c);
  assert.equal(c.instance('tessnode').state, 'Running');
});

scenario('WSL missing: the install dialog, then a restart is required', { wsl: 'missing' }, async (c) => {
  await acceptTermsAndCheck(c);
  await c.see('Not Installed');
  await c.snap('wsl-missing');
  await c.click('Setup WSL (Requires Admin Privileges)');
  await c.see('Installation completed - restart required');
  await c.see('The WSL installation requires a system restart to complete properly.');
  await c.snap('restart-required');
  assert.equal(c.state().wsl, 'restart_pending');
  await c.click('Restart PC Now');
  await waitFor(() => c.state().restarts === 1, 'the computer restarted');
  assert.ok(c.calls().some((x) => x.args.at(-1) === 'Restart-Computer -Force'));
  assert.match(c.logs().wsl + c.logs().general, /WSL not available|50/);
});

scenario('WSL missing: the user declines the elevation prompt, then accepts it',
  { wsl: 'missing', faults: { decline_elevation: true } }, async (c) => {
    await acceptTermsAndCheck(c);
    await c.see('Not Installed');
    await c.click('Setup WSL (Requires Admin Privileges)');
    await c.see('WSL installation failed with exit code: -1');
    await c.snap('declined');
    assert.equal(await c.button('Restart PC Now').count(), 0);
    assert.equal(c.state().wsl, 'missing');
    c.change((s) => (s.faults.decline_elevation = false));
    await c.click('Close (Restart Later)');
    await c.click('Setup WSL (Requires Admin Privileges)');
    await c.see('Installation completed - restart required');
    assert.equal(c.state().wsl, 'restart_pending');
  });

// The availability check and the diagnostics read the same status query, so with a missing
// kernel the availability check fails first and the page offers the WSL installation, which
// brings the current kernel with it.
scenario('WSL kernel missing: the page offers the installation, then all requirements are met',
  { wsl: 'kernel_missing' }, async (c) => {
    await acceptTermsAndCheck(c);
    await c.see('Not Installed');
    await c.see('WSL is not installed or configured properly.');
    await c.snap('kernel-missing');
    await c.click('Setup WSL (Requires Admin Privileges)');
    await c.see('Installation completed - restart required');
    await c.click('Restart PC Now');
    await waitFor(() => c.state().restarts === 1, 'the computer restarted');
    assert.equal(c.state().wsl, 'ready');
    // After the restart the user opens the program again.
    await c.page.reload();
    await acceptTermsAndCheck(c);
    await c.page.getByText('Installed', { exact: true }).first().waitFor();
    await c.see('Sufficient');
    // Continue waits for the diagnostics too, which run after the rows are filled.
    await c.enabled('Continue');
    await c.snap('kernel-installed');
    assert.match(c.logs().wsl, /WSL not available or not properly configured: .*WSL 2 requires an update to its kernel component.*\(exit code: -444\)/s);
  });

const DASHBOARD_STORAGE = { storage: { onboarding_complete: 'true', node_instance_name: 'tessnode' } };
const IDENT = '\\\\wsl$\\tessnode\\home\\tess\\tnd\\tnd.ident';
const WSLCONFIG = 'C:\\Users\\tester\\.wslconfig';

async function notified(c, title) {
  await c.see(title);
}

/** The user waits 30 s, long enough for the dashboard's periodic refresh, which lists the instances. */
async function nextRefresh(c) {
  const lists = () => c.calls().filter((x) => x.args.join(' ') === '--list --verbose').length;
  const before = lists();
  await c.passTime(30000);
  await waitFor(() => lists() > before, 'the periodic refresh');
}

scenario('the dashboard: stop, start, restart, memory, export and import of the key, delete', INSTALLED, async (c) => {
  c.putFile(IDENT, 'identity one\n');
  c.putFile(WSLCONFIG, '[wsl2]\r\nmemory=12GB\r\ndefaultVhdSize=512GB\r\n');
  await c.see('tessnode');
  await c.badge('Running');
  await c.button('Stop').waitFor();
  await c.snap('dashboard-running');
  assert.equal(c.instance('tessnode').state, 'Running');

  // The node service starts with every boot of the instance; after Stop nothing may boot it again.
  await c.click('Stop');
  await notified(c, 'Node has been stopped successfully');
  await c.button('Start').waitFor();
  await c.snap('stopped');
  for (let i = 0; i < 2; i++) {
    await nextRefresh(c);
    assert.equal(c.instance('tessnode').state, 'Stopped');
  }
  assert.ok(await c.button('Start').isVisible(), 'Start is offered after the refreshes');
  await c.snap('still-stopped');

  await c.click('Start');
  await notified(c, 'Node has been started successfully');
  await c.button('Stop').waitFor();
  await c.snap('started');
  assert.equal(c.instance('tessnode').state, 'Running');
  const args = c.calls().map((x) => x.args.join(' '));
  const stopped = args.indexOf('--terminate tessnode');
  const inside = args.slice(stopped, args.indexOf('-d tessnode -- sleep infinity', stopped)).filter((a) => a.startsWith('-d tessnode'));
  assert.deepEqual(inside, [], 'commands inside the stopped instance');

  await c.click('Restart');
  await notified(c, 'Node has been restarted successfully');
  await c.enabled('Stop');
  await c.snap('restarted');
  assert.equal(c.instance('tessnode').state, 'Running');

  await c.click('Configure Memory');
  await c.see('Adjust the RAM allocated to the node.');
  await c.snap('memory-dialog');
  await c.click('Apply');
  await c.see(/Memory set to \d+GB/);
  const memory = /Memory set to (\d+)GB/.exec(await c.text())[1];
  assert.equal(c.file(WSLCONFIG), `[wsl2]\r\nmemory=${memory}GB\r\ndefaultVhdSize=512GB\r\n`);
  // The notice comes first; WSL is shut down for the new limit after it, and the node started again.
  // Stop shows throughout: the tiles show the last state until the start is over and they are free.
  const sinceShutdown = () => {
    const args = c.calls().map((x) => x.args.join(' '));
    return args.slice(args.lastIndexOf('--shutdown'));
  };
  await waitFor(() => sinceShutdown()[0] === '--shutdown', 'WSL shut down for the new limit');
  await waitFor(() => sinceShutdown().includes('-d tessnode -- sleep infinity'), 'the start after the shutdown');
  await c.enabled('Stop');
  await c.badge('Running');
  await c.snap('memory-set');

  await c.click('Export Key');
  await notified(c, 'TND identity file has been exported to the app data directory');
  await c.snap('exported');
  assert.equal(c.file(c.dataDir() + '/tnd.ident'), 'identity one\n');
  // The folder opens after the notice.
  await waitFor(async () => (await c.record()).opened.length > 0, 'the folder opened');
  assert.deepEqual((await c.record()).opened, [c.dataDir()]);

  c.putFile(c.dir + '/backup.ident', 'identity two\n');
  await c.answerDialogs([c.dir + '/backup.ident']);
  await c.click('Import Key');
  await c.see('Select a key file to import into your Tessary Node instance.');
  await c.snap('import-dialog');
  await c.page.getByText('Click to select key file').click();
  await notified(c, 'Identity file successfully copied to WSL instance. Restarting instance...');
  await c.snap('imported');
  assert.equal(c.file(IDENT), 'identity two\n');
  // The instance restarts quietly to take the new key.
  const afterImport = () => c.calls().slice(c.calls().findIndex((x) => x.args.at(-1).includes('backup.ident')));
  await waitFor(() => afterImport().some((x) => x.args.join(' ') === '-d tessnode -- sleep infinity'), 'the restart');
  assert.ok(afterImport().some((x) => x.args.join(' ') === '--terminate tessnode'));
  const dialogs = (await c.record()).dialogs;
  assert.deepEqual(dialogs.at(-1).filters, [{ name: 'ident', extensions: ['ident'] }]);

  await c.click('Delete');
  await c.see('Are you sure you want to delete the Tessary Node?');
  await c.snap('delete-confirmation');
  await c.page.getByRole('dialog').getByRole('button', { name: 'Delete', exact: true }).click();
  await c.see('Terms of Use');
  await c.snap('back-to-onboarding');
  assert.deepEqual(c.state().instances, []);
  const storage = JSON.parse(await c.localStorage());
  assert.notEqual(storage.onboarding_complete, 'true');
  assert.equal(storage.node_instance_name, undefined);
  const logs = c.logs();
  assert.match(logs.wsl, /Successfully exported TND identity from instance 'tessnode'/);
  assert.match(logs.wsl, /Successfully copied identity file to WSL instance: tessnode/);
  assert.match(logs.installation, /Successfully configured WSL memory to \d+GB/);
}, DASHBOARD_STORAGE);

const withService = (service) => ({ instances: [{ ...INSTALLED.instances[0], service }] });

scenario('a failed node service: the dashboard shows Error and offers Start', withService('failed'), async (c) => {
  await c.see('tessnode');
  await c.badge('Error');
  await c.button('Start').waitFor();
  await c.snap('service-failed');
  assert.match(c.logs().wsl, /TND service error detected for instance 'tessnode': ExecMainStatus=1/);
}, DASHBOARD_STORAGE);

scenario('the Terminal, Logs, Stats and Node Dashboard tiles', INSTALLED, async (c) => {
  await c.badge('Running');
  await c.button('Stop').waitFor();
  // Stop shows while the first load still runs (it asks for the service once more): the tiles
  // that need a running instance are free only once it is over.
  await c.enabled('Terminal');
  await c.click('Terminal');
  const shell = () => c.calls().find((x) => x.program === 'wsl.exe' && x.args[0] === '-d');
  await waitFor(shell, 'the terminal\'s wsl.exe');
  assert.deepEqual(shell().args, ['-d', 'tessnode', '--user', 'tess', '--cd', '/home/tess']);
  assert.deepEqual(c.calls().find((x) => x.program === 'powershell.exe').args,
    ['-Command', 'Start-Process', '-FilePath', 'wsl.exe', '-ArgumentList', '"-d","tessnode","--user","tess","--cd","/home/tess"']);
  for (const [tile, address] of [
    ['Logs', c.dataDir() + '/logs'],
    ['Stats', 'https://app.tessary.net/hostings?type=nodes'],
    ['Node Dashboard', 'http://localhost:18888/'],
  ]) {
    await c.click(tile);
    await waitFor(async () => (await c.record()).opened.includes(address), tile + ' opened ' + address);
  }
  await c.snap('tiles');
}, DASHBOARD_STORAGE);

// The instance runs, its node service does not: Start boots the instance anew, so that an enabled
// service starts with it, and says so only when the service is then found running.
const runningWith = (service) => ({ instances: [{ ...INSTALLED.instances[0], state: 'Running', service }] });
const NOT_STARTED = 'The instance is running, but the node service did not start. Open the Terminal or the Logs to see why.';

/** Start over a running instance, from the dashboard showing `badge`; answers the calls it made. */
async function startOverRunning(c, service, badge) {
  await c.badge(badge);
  // Restart is free only for an instance the dashboard lists running.
  await c.enabled('Restart');
  await c.button('Start').waitFor();
  await c.snap('service-not-running');
  assert.equal(c.instance('tessnode').service, service, 'the dashboard\'s load left the service as it was');
  const from = c.calls().length;
  await c.recordTexts();
  await c.click('Start');
  return () => c.calls().slice(from).map((x) => x.args.join(' '));
}

/** The instance was terminated and booted again, and its service asked after the new boot. */
function assertBootedAgain(args) {
  const stopped = args.indexOf('--terminate tessnode');
  assert.ok(stopped >= 0, 'Start terminates the running instance: ' + args.join(' | '));
  const started = args.indexOf('-d tessnode -- sleep infinity', stopped);
  assert.ok(started > stopped, 'and starts it again');
  assert.ok(args.indexOf('-d tessnode -- bash -c systemctl --no-pager | grep tnd', started) > started,
    'the service is asked after the new boot');
}

// As after `systemctl stop tnd` in a terminal: the unit is still enabled.
scenario('Start over a running instance whose node service was stopped', runningWith('stopped'), async (c) => {
  const calls = await startOverRunning(c, 'stopped', 'Stopped');
  await notified(c, 'Node has been started successfully');
  await c.badge('Running');
  await c.enabled('Stop');
  await c.snap('service-started');
  const inst = c.instance('tessnode');
  assert.equal(inst.state, 'Running');
  assert.equal(inst.service, 'installed', 'the service started with the new boot');
  assertBootedAgain(calls());
  assert.ok(!(await c.shownTexts()).includes('Node Service Not Started'));
}, DASHBOARD_STORAGE);

/** The calls since `from`, as their argument lines. */
const argsSince = (c, from) => c.calls().slice(from).map((x) => x.args.join(' '));
const SERVICE_QUERY = '-d tessnode -- bash -c systemctl --no-pager | grep tnd';
const KEEP_ALIVE = '-d tessnode -- sleep infinity';
/**
 * The most looks the dashboard takes after a start: one every 3 s for 100 s. A busy machine makes
 * each look take longer, and so makes them fewer; the time itself the page's own tests count.
 */
const MOST_LOOKS = Math.ceil(100_000 / 3_000) + 1;

/** The service queries after the last start's keep-alive since call `from`. */
function looksSince(c, from) {
  const args = argsSince(c, from);
  return args.slice(args.lastIndexOf(KEEP_ALIVE)).filter((a) => a === SERVICE_QUERY).length;
}

for (const [service, badge] of [['inactive', 'Stopped'], ['failed', 'Error']]) {
  scenario(`Start and Restart over a running instance whose node service does not start (${service})`, runningWith(service),
    async (c) => {
      const from = c.calls().length;
      const calls = await startOverRunning(c, service, badge);
      await c.badge('Starting');
      // The dashboard asks again while a start may take: the user waits.
      await c.waitUntil(async () => (await c.shownTexts()).includes(NOT_STARTED), 'told the service did not start');
      await c.snap('service-not-started');
      await c.enabled('Start');
      await c.badge(badge);
      const inst = c.instance('tessnode');
      assert.equal(inst.state, 'Running');
      assert.equal(inst.service, service);
      assertBootedAgain(calls());
      assert.ok(looksSince(c, from) <= MOST_LOOKS, `told within the looks a start may take (${looksSince(c, from)})`);
      assert.ok(!(await c.shownTexts()).includes('Node has been started successfully'), 'a success was shown');
      assert.deepEqual(await c.notices(), ['Node Service Not Started']);

      // Restart says the same.
      const before = c.calls().length;
      await c.recordTexts();
      await c.click('Restart');
      await c.badge('Starting');
      await c.waitUntil(async () => (await c.shownTexts()).includes(NOT_STARTED), 'told the service did not start');
      await c.enabled('Restart');
      await c.badge(badge);
      assert.ok(looksSince(c, before) <= MOST_LOOKS, `told within the looks a start may take (${looksSince(c, before)})`);
      assert.deepEqual(await c.notices(), ['Node Service Not Started']);
    }, DASHBOARD_STORAGE);
}

// The service needs 20 s after each boot, longer than WSL's init waits for systemd: the first
// question after a boot finds it still activating.
const slowService = (service, ms) => ({ instances: [{ ...runningWith(service).instances[0], service_start_ms: ms }] });

/**
 * Presses `button` (after `before`, when given), sees the node starting, and waits until the
 * notification `title` with `success` is told with the node running; answers the calls made from
 * the press on.
 */
async function startAndWait(c, button, [title, success], before) {
  const from = c.calls().length;
  await c.recordTexts();
  await c.click(button);
  if (before) await before();
  await c.badge('Starting');
  await c.snap('starting');
  // Stop is offered while it waits (the tile follows once WSL has said the instance started);
  // Restart pressed again does nothing.
  await c.enabled('Stop');
  assert.equal(await c.button('Start').count(), 0, 'Start is offered while the start waits');
  assert.ok(await c.button('Stop').isEnabled(), 'Stop is held while the start waits');
  assert.ok(await c.button('Restart').isDisabled(), 'Restart is free while the start waits');
  await c.button('Restart').click({ force: true });
  await c.waitUntil(async () => (await c.shownTexts()).includes(success), 'told ' + success);
  await c.badge('Running');
  await c.enabled('Stop');
  assert.ok(!/Stopped|Error/.test(await c.shownTexts()), 'the badge read Stopped or Error while the node started');
  // Told once, and nothing else; the memory change tells first that the limit is set.
  assert.deepEqual((await c.notices()).filter((n) => n !== 'Success'), [title]);
  return argsSince(c, from);
}

const STARTED = ['Node Started', 'Node has been started successfully'];
const RESTARTED = ['Node Restarted', 'Node has been restarted successfully'];

/** Nothing was terminated after the start that `args` hold. */
function assertNotTerminatedAfterStart(args) {
  const started = args.indexOf(KEEP_ALIVE);
  assert.ok(started >= 0, 'a start: ' + args.join(' | '));
  assert.deepEqual(args.slice(started).filter((a) => a.startsWith('--terminate')), [], 'terminated after the start');
  assert.equal(args.filter((a) => a === KEEP_ALIVE).length, 1, 'one start');
}

scenario('a node service that needs 20 s to start: Start, Restart and the memory change wait for it',
  slowService('installed', 20_000), async (c) => {
    await c.badge('Running');
    await c.click('Stop');
    await notified(c, 'Node has been stopped successfully');
    await c.enabled('Start');

    const from = c.calls().length;
    let args = await startAndWait(c, 'Start', STARTED);
    assertNotTerminatedAfterStart(args);
    assert.ok(!args.includes('--terminate tessnode'), 'Start terminated the stopped instance');
    // WSL's init held the first question until it gave up on systemd, 10 s after the boot.
    const calls = c.calls().slice(from);
    const booted = calls.find((x) => x.args.join(' ') === KEEP_ALIVE).ms;
    const asked = calls.filter((x) => x.args.join(' ') === SERVICE_QUERY).map((x) => x.ms - booted);
    assert.ok(asked.length >= 3 && asked[1] >= 10_000, 'the service queries after the boot: ' + asked.join(', '));
    await c.snap('started');

    args = await startAndWait(c, 'Restart', RESTARTED);
    assert.equal(args.indexOf('--terminate tessnode'), 0, 'Restart terminates first: ' + args.join(' | '));
    assertNotTerminatedAfterStart(args);
    await c.snap('restarted');

    args = await startAndWait(c, 'Configure Memory', STARTED, () => c.click('Apply'));
    assert.ok(args.indexOf('--shutdown') >= 0 && args.indexOf('--shutdown') < args.indexOf(KEEP_ALIVE), args.join(' | '));
    assertNotTerminatedAfterStart(args);
    await c.snap('memory-set');
    assert.equal(c.instance('tessnode').state, 'Running');
    assert.match(c.logs().wsl, /TND service starting for instance 'tessnode': load_state=loaded, active_state=activating, sub_state=start/);
  }, DASHBOARD_STORAGE);

// systemd restarts the service 10 s after its first try fails; the second comes up.
scenario('a node service that fails once after the boot and comes up when systemd tries again',
  slowService('fails_first', 2_000), async (c) => {
    await c.badge('Running');
    const args = await startAndWait(c, 'Restart', RESTARTED);
    assertNotTerminatedAfterStart(args);
    assert.match(c.logs().wsl, /TND service error detected for instance 'tessnode': ExecMainStatus=1/);
  }, DASHBOARD_STORAGE);

// ---- a node on its way up, wherever the program meets it ----

// The page's own limits (ui/src/components/Dashboard/nodeModel.ts): the load, a start's looks
// counted from WSL's word that the instance started, the memory change's shutdown.
const LOAD_LIMIT_MS = 90_000;
const SERVICE_WAIT_MS = 100_000;
const SHUTDOWN_LIMIT_MS = 150_000;

const installedWith = (fields) => ({ instances: [{ ...INSTALLED.instances[0], ...fields }] });
const STARTING_LINE = /TND service starting for instance 'tessnode': load_state=loaded, active_state=activating, sub_state=start/;
const terminates = (args) => args.filter((a) => a.startsWith('--terminate'));

/** The user waits, the clock moving on, until the badge reads `text`. */
const badgeReads = (c, text, limit) => c.waitUntil(async () => (await c.badgeText()) === text, 'the badge reads ' + text, limit);

/** What the page showed since it began recording: never Stopped or Error, Start never offered, nothing told. */
async function assertCameUpQuietly(c) {
  assert.ok(!/Stopped|Error/.test(await c.shownTexts()), 'the badge read Stopped or Error while the node came up');
  assert.ok(!(await c.shownButtons()).includes('Start'), 'Start was offered while the node came up');
  assert.deepEqual(await c.notices(), [], 'told of a start nobody asked for');
}

// The check's own question boots the node, and WSL's init holds it while systemd starts the service;
// a service that fails its first try is restarted by systemd 10 s later.
for (const [what, fields, answer] of [
  ['whose service needs 20 s after the boot', { service_start_ms: 20_000 }, 2],
  ['whose service fails once after the boot', { service: 'fails_first' }, 1],
]) {
  scenario(`the first run over an installed node ${what}: found, not installed again`, installedWith(fields), async (c) => {
    await acceptTermsAndCheck(c);
    await c.see('Sufficient');
    await c.click('Continue');
    await c.waitUntil(async () => (await c.text()).includes('Tessnode is ready!'), 'the node found');
    await c.snap('node-found');
    assert.equal(await c.button('Install Node').count(), 0, 'Install Node is offered over the node');
    const logs = c.logs();
    assert.match(logs.wsl, new RegExp(`TND check result for tessnode: ${answer}\\b`));
    if (answer === 1) assert.match(logs.wsl, /Taking tessnode as the installed node, though its TND service failed/);

    await c.click('Get Started');
    await badgeReads(c, 'Running');
    await c.enabled('Stop');
    await c.snap('dashboard');
    const args = argsSince(c, 0);
    assert.deepEqual(terminates(args), [], 'the booting node was terminated');
    assert.deepEqual(args.filter((a) => a.startsWith('--import')), [], 'a second installation');
    assert.deepEqual(c.state().instances.map((i) => i.name), ['tessnode']);
    assert.equal(c.instance('tessnode').boot, 1, 'booted once');
    assert.equal(JSON.parse(await c.localStorage()).node_instance_name, 'tessnode');
  });
}

// The program opened (or started with Windows) over a stopped node boots it with its keep-alive.
// The load's question is held by WSL's init for up to 10 s after the boot; from the load's end the
// dashboard looks every 3 s, as after a start, not only at its 30 s refresh.
const SERVICE_LOOK_MS = 3000;
/** The load's two questions, and at least half the looks that `ms` of coming up leave room for. */
const looksWhileComingUp = (ms) => 2 + Math.floor(ms / SERVICE_LOOK_MS / 2);

for (const [what, fields, upAfterLoadMs, line] of [
  ['needs 20 s', { service_start_ms: 20_000 }, 10_000, STARTING_LINE],
  ['needs 60 s', { service_start_ms: 60_000 }, 50_000, STARTING_LINE],
  ['fails once after the boot', { service: 'fails_first' }, 10_000, /TND service error detected for instance 'tessnode': ExecMainStatus=1/],
]) {
  scenario(`the dashboard opened over a stopped node whose service ${what}: Starting, then Running`,
    installedWith(fields), async (c) => {
      await badgeReads(c, 'Starting');
      await c.snap('starting');
      assert.ok(await c.button('Stop').isEnabled(), 'Stop is held while the node comes up');
      await badgeReads(c, 'Running');
      await c.enabled('Stop');
      await c.snap('running');
      await assertCameUpQuietly(c);
      const args = argsSince(c, 0);
      assert.deepEqual(terminates(args), [], 'the booting node was terminated');
      assert.equal(args.filter((a) => a === KEEP_ALIVE).length, 1, 'one keep-alive');
      assert.ok(looksSince(c, 0) >= looksWhileComingUp(upAfterLoadMs), `looked as after a start (${looksSince(c, 0)} times)`);
      const inst = c.instance('tessnode');
      assert.equal(inst.state, 'Running');
      assert.equal(inst.boot, 1, 'booted once');
      assert.match(c.logs().wsl, line);
    }, { ...DASHBOARD_STORAGE, record: true });
}

/** From a dashboard showing the node running: Stop, then Start, up to the start's wait. */
async function stopThenStart(c) {
  await c.badge('Running');
  await c.click('Stop');
  await notified(c, 'Node has been stopped successfully');
  await c.enabled('Start');
  await c.recordTexts();
  await c.click('Start');
  // The wait: WSL has said the instance started, and Stop is offered.
  await c.enabled('Stop');
  await c.badge('Starting');
}

// The instance and its keep-alive run on without the program, as Windows leaves them.
scenario('quitting while the node starts, and opening the program again: Starting until Running',
  installedWith({ state: 'Running', service_start_ms: 60_000 }), async (c) => {
    await stopThenStart(c);
    await c.waitUntil(() => STARTING_LINE.test(c.logs().wsl), 'a look found the service starting');
    await c.snap('starting-before-quit');
    const boots = c.instance('tessnode').boot;
    const from = c.calls().length;
    await c.reopen({ ...DASHBOARD_STORAGE, record: true });
    await badgeReads(c, 'Starting');
    await c.snap('starting-after-reopening');
    await badgeReads(c, 'Running');
    await c.enabled('Stop');
    await c.snap('running-after-reopening');
    await assertCameUpQuietly(c);
    const args = argsSince(c, from);
    assert.deepEqual(terminates(args), [], 'the starting node was terminated');
    assert.equal(c.instance('tessnode').boot, boots, 'booted again');
    // It came up about 50 s after the new load.
    const looks = args.filter((a) => a === SERVICE_QUERY).length;
    assert.ok(looks >= looksWhileComingUp(40_000), `looked as after a start (${looks} times)`);
  }, DASHBOARD_STORAGE);

scenario('Stop during a start\'s wait: the wait ends, nothing of the start is told, the node stays stopped',
  installedWith({ state: 'Running', service_start_ms: 60_000 }), async (c) => {
    const from = c.calls().length;
    await stopThenStart(c);
    const boots = c.instance('tessnode').boot;
    // In the first seconds after the boot, while WSL's init holds a look's question for systemd; the
    // Stop waits behind it.
    const args = () => argsSince(c, from);
    await waitFor(() => args().slice(args().lastIndexOf(KEEP_ALIVE)).includes(SERVICE_QUERY), 'a look\'s question');
    await c.click('Stop');
    await c.waitUntil(async () => (await c.notices()).includes('Node Stopped'), 'told the node stopped');
    await c.enabled('Start');
    await c.snap('stopped-in-the-wait');
    const stopped = c.calls().length;
    // Past the start's limit, with the refreshes meanwhile.
    for (let passed = 0; passed < SERVICE_WAIT_MS + 20_000; passed += 30_000) await nextRefresh(c);
    await c.badge('Stopped');
    await c.enabled('Start');
    assert.deepEqual(await c.notices(), ['Node Stopped'], 'told after the Stop');
    const inst = c.instance('tessnode');
    assert.equal(inst.state, 'Stopped');
    assert.equal(inst.boot, boots, 'booted again after the Stop');
    assert.deepEqual(argsSince(c, stopped).filter((a) => a.startsWith('-d ')), [], 'commands inside the stopped node');
  }, DASHBOARD_STORAGE);

// One `wsl --list` that fails as WSL's service sometimes does (E_UNEXPECTED), the next one answering.
scenario('one failed look during a start\'s wait: the start is not told as failed, the node runs when it is up',
  installedWith({ state: 'Running', service_start_ms: 20_000 }), async (c) => {
    await c.badge('Running');
    await c.click('Stop');
    await notified(c, 'Node has been stopped successfully');
    await c.enabled('Start');
    // Once a look has seen the instance running and its service on the way up.
    const args = await startAndWait(c, 'Start', STARTED, async () => {
      await c.enabled('Stop');
      await c.waitUntil(() => STARTING_LINE.test(c.logs().wsl), 'a look found the service starting');
      c.change((s) => (s.faults = { ...s.faults, fail_once: ['list'] }));
    });
    assertNotTerminatedAfterStart(args);
    assert.deepEqual(c.state().faults.fail_once, [], 'the failing call was made');
    assert.ok(!(await c.shownTexts()).includes('Start Failed'), 'the start was told as failed');
    assert.equal(c.instance('tessnode').state, 'Running');
  }, DASHBOARD_STORAGE);

// ---- WSL that stops answering ----

// Every wsl.exe call hangs, as with a stuck WSL service, until the fault is cleared. The program
// ends each hung call at its (shrunk) limit in real time; meanwhile the computer's clock runs at
// most this many times as fast as real time, so the program's own answer comes before the page's
// limits, as on a real computer: a list ends at 3 s, i.e. by 15 s of the clock, the shutdown at
// 12 s, by 60 s.
const STUCK_PACE = 5;
const NOT_ANSWERING = 'WSL Not Answering';

/** The user waits while WSL does not answer, until `done`; at most `limit` of the computer's clock. */
const waitWhileStuck = (c, done, what, limit) => c.waitUntil(done, what, limit, { pace: STUCK_PACE });

const stuck = (c, on) => c.change((s) => (s.faults = { ...s.faults, stuck: on }));

/** Every call that hung has been ended, none left running. */
async function assertHungCallsEnded(c, expected) {
  await waitFor(() => c.hungCalls().every((h) => !h.running), 'the hung calls ended');
  const calls = c.hungCalls().map((h) => h.call);
  for (const pattern of expected) assert.ok(calls.some((call) => pattern.test(call)), `a hung ${pattern}: ${calls.join(' | ')}`);
}

/** WSL answers again: the next refresh shows the node as WSL has it (`badge`), and the notice goes. */
async function recovers(c, badge = 'Running') {
  stuck(c, false);
  await waitFor(() => c.hungCalls().every((h) => !h.running), 'the hung calls ended');
  await nextRefresh(c);
  await c.badge(badge);
  await c.enabled(badge === 'Running' ? 'Stop' : 'Start');
  await waitFor(async () => !(await c.text()).includes(NOT_ANSWERING), 'the notice of WSL not answering withdrawn');
  await c.snap('recovered');
}

/** The page's log lines reach the program through its one command thread, behind a call that hangs. */
const logged = (c, pattern, log = 'general') => waitFor(() => pattern.test(c.logs()[log]), () => `${pattern} in app.${log}.log`);

scenario('WSL not answering as the dashboard opens: the load ends, the user is told, the dashboard recovers',
  { ...runningWith('installed'), faults: { stuck: true } }, async (c) => {
    await waitWhileStuck(c, async () => (await c.notices()).includes(NOT_ANSWERING), 'told WSL is not answering', LOAD_LIMIT_MS);
    await c.see('Setting up...');
    await c.snap('not-answering');
    assert.equal(await c.badgeText(), 'none');
    await assertHungCallsEnded(c, [/^wsl --list --verbose$/]);
    await logged(c, /Failed to fetch WSL instances\. Make sure WSL is installed\./);
    assert.match(c.logs().wsl, /Ended after its time limit of 3 s: wsl --list --verbose/);
    // The refresh goes on, and says it once.
    await nextRefresh(c);
    await waitFor(() => c.hungCalls().length === 2 && c.hungCalls().every((h) => !h.running), 'the refresh\'s list ended');
    assert.deepEqual(await c.notices(), [NOT_ANSWERING]);
    assert.ok(!argsSince(c, 0).includes('--list --all'), 'asked again after WSL did not answer');
    // The load never got as far as the keep-alive, and without a client the instance has stopped
    // meanwhile: the dashboard shows it stopped, and Start brings it up.
    await recovers(c, 'Stopped');
    await c.click('Start');
    await c.waitUntil(async () => (await c.text()).includes('Node has been started successfully'), 'the node started');
    await c.badge('Running');
  }, { ...DASHBOARD_STORAGE, record: true, hangs: true });

scenario('WSL not answering during a start\'s wait: the wait ends at its limit, the user is told, the dashboard recovers',
  installedWith({ state: 'Running', service_start_ms: 60_000 }), async (c) => {
    await stopThenStart(c);
    await c.waitUntil(() => STARTING_LINE.test(c.logs().wsl), 'a look found the service starting');
    stuck(c, true);
    await waitWhileStuck(c, async () => (await c.notices()).includes('Start Failed'), 'told the start failed', SERVICE_WAIT_MS);
    await c.snap('start-failed');
    assert.deepEqual(await c.notices(), [NOT_ANSWERING, 'Start Failed']);
    await logged(c, /Start instance failed: the looks at the node kept failing/);
    // The actions come back.
    for (const tile of ['Restart', 'Configure Memory', 'Delete']) await c.enabled(tile);
    await assertHungCallsEnded(c, [/^wsl --list --verbose$/]);
    await recovers(c);
    assert.deepEqual(terminates(argsSince(c, 0)), ['--terminate tessnode'], 'terminated besides the Stop');
  }, { ...DASHBOARD_STORAGE, hangs: true });

scenario('WSL not answering when the memory change shuts it down: WSL Not Restarted, the actions come back',
  runningWith('installed'), async (c) => {
    c.putFile(WSLCONFIG, '[wsl2]\r\nmemory=12GB\r\n');
    await c.badge('Running');
    await c.enabled('Configure Memory');
    await c.click('Configure Memory');
    await c.see('Adjust the RAM allocated to the node.');
    await c.recordTexts();
    stuck(c, true);
    await c.click('Apply');
    await waitWhileStuck(c, async () => (await c.notices()).includes('WSL Not Restarted'), 'told WSL was not restarted',
      SHUTDOWN_LIMIT_MS);
    await c.snap('not-restarted');
    assert.match(c.file(WSLCONFIG), /^\[wsl2\]\r\nmemory=\d+GB\r\n/);
    await logged(c, /WSL shutdown failed: WSL is not responding\. Restarting the computer/);
    assert.match(c.logs().wsl, /Ended after its time limit of 12 s: wsl --shutdown/);
    for (const tile of ['Stop', 'Restart', 'Configure Memory', 'Delete']) await c.enabled(tile);
    await assertHungCallsEnded(c, [/^wsl --shutdown$/]);
    // WSL runs on as it was, the node with it: nothing was started again.
    const args = argsSince(c, 0);
    assert.equal(args.filter((a) => a === KEEP_ALIVE).length, 1, 'started again');
    await recovers(c);
    assert.equal(c.instance('tessnode').state, 'Running');
  }, { ...DASHBOARD_STORAGE, hangs: true });

// ---- an older wsl.exe: its own texts in UTF-16LE whatever WSL_UTF8 says ----

const OLD_WSL = { old_wsl: true };

/**
 * The three logs as the user opens them hold wsl.exe's texts readably: no NUL after every letter, no
 * replaced bytes, and no UTF-16LE read as UTF-8 or the other way round (which turns English into
 * CJK or Hangul); answers the logs.
 */
function assertLogsReadable(c) {
  const logs = assertNoToken(c);
  for (const [name, text] of Object.entries(logs)) {
    const bad = /[\u0000\ufffd\u3400-\u9fff\uac00-\ud7af]/.exec(text);
    assert.equal(bad, null, `app.${name}.log holds ${JSON.stringify(bad?.[0])}: …${text.slice(Math.max(0, (bad?.index ?? 0) - 80), (bad?.index ?? 0) + 40)}…`);
  }
  return logs;
}

scenario('the first run with an older wsl.exe: its texts are read right', OLD_WSL, async (c) => {
  await startInstallation(c);
  await c.see('Node Token Generated Successfully!');
  await c.see(TOKEN);
  await getStarted(c);
  const inst = c.instance('tessnode');
  assert.equal(inst.service, 'installed');
  assert.equal(inst.state, 'Running');
  assert.equal(c.state().old_wsl, true, 'wsl.exe was updated');
  const logs = assertLogsReadable(c);
  // wsl.exe's own words, as the import printed them.
  assert.match(logs.installation, /\[FRONTEND\] WSL import output: The operation completed successfully\.\n/);
  assert.match(logs.installation, /TND installation completed successfully for instance: tessnode/);
  assert.match(logs.wsl, /Successfully configured wsl\.conf for instance: tessnode/);
});

// Stop, Start, Restart, the memory change, the refresh every 30 s for two hours, and one query that
// wsl.exe fails.
scenario('a day of dashboard use with an older wsl.exe', { ...runningWith('installed'), ...OLD_WSL }, async (c) => {
  c.putFile(WSLCONFIG, '[wsl2]\r\nmemory=12GB\r\n');
  await c.badge('Running');
  await c.click('Stop');
  await notified(c, 'Node has been stopped successfully');
  await c.enabled('Start');
  await c.click('Start');
  await notified(c, 'Node has been started successfully');
  await c.enabled('Restart');
  await c.click('Restart');
  await notified(c, 'Node has been restarted successfully');
  await c.enabled('Configure Memory');
  await c.click('Configure Memory');
  await c.click('Apply');
  await c.see(/Memory set to \d+GB/);
  await waitFor(() => argsSince(c, argsSince(c, 0).lastIndexOf('--shutdown')).includes(KEEP_ALIVE), 'the start after the shutdown');
  await c.enabled('Stop');
  await c.badge('Running');
  await c.snap('after-the-actions');

  await c.recordTexts();
  const from = c.calls().length;
  for (let passed = 0; passed < 2 * 3600_000; passed += 30_000) {
    await nextRefresh(c);
    await c.badge('Running');
  }
  await c.snap('two-hours-later');
  assert.deepEqual(await c.notices(), [], 'told something while nothing happened');
  assert.ok(!/Stopped|Error|Starting/.test(await c.shownTexts()), 'the badge changed while the node ran');
  const args = argsSince(c, from);
  assert.deepEqual(args.filter((a) => !['--list --verbose', SERVICE_QUERY].includes(a)), [], 'calls besides the refresh');
  assert.equal(c.instance('tessnode').state, 'Running');
  assert.equal(c.state().old_wsl, true);

  // A query that wsl.exe itself fails, with its message on standard output; the next one answers.
  c.change((s) => (s.faults = { ...s.faults, fail_once: ['service'] }));
  await nextRefresh(c);
  await logged(c, /TND service unknown state for instance 'tessnode': load_state=failure, active_state=Error, sub_state=code:\n/, 'wsl');
  await nextRefresh(c);
  await c.badge('Running');
  assertLogsReadable(c);
}, DASHBOARD_STORAGE);

/** The wizard's failure, then Try Again with the fault gone, through to the token. */
async function failThenRecover(c, failureText, repair) {
  await c.see('Installation Error');
  await c.see(failureText);
  await c.snap('failed');
  await repair();
  await c.click('Try Again');
  await c.click('Install Node');
  await c.see('Select Disk Size for Tessnode');
  await c.page.getByRole('button', { name: /^Install with / }).click();
  await c.see('Node Token Generated Successfully!');
  await c.snap('recovered');
  assertNoToken(c);
}

for (const [mode, text] of [
  ['404', 'Failed to download Ubuntu rootfs: HTTP request failed with status: 404 Not Found'],
  ['cut', 'Failed to download Ubuntu rootfs'],
]) {
  scenario(`download failure (${mode}): no image left behind, Try Again works`, {}, async (c) => {
    await c.imageServer(mode);
    await startInstallation(c);
    await c.see('Installation Error');
    assert.deepEqual(c.downloads(), [], 'nothing is left in the downloads folder');
    assert.deepEqual(c.state().instances, []);
    await failThenRecover(c, text, () => c.imageServer('ok'));
    assert.deepEqual(c.downloads(), ['ubuntu-noble-wsl-amd64-24.04lts.rootfs.tar.gz']);
    assert.match(c.logs().wsl, mode === '404' ? /404 Not Found/ : /Failed to read response bytes: .*reset/);
  });
}

scenario('import failing: the wizard shows it, Try Again works', { faults: { import: true } }, async (c) => {
  await startInstallation(c);
  await failThenRecover(c, 'Installation failed: WSL instance creation failed with exit code: -1', () => c.change((s) => (s.faults.import = false)));
  assert.equal(c.state().instances.length, 1);
});

scenario('the installer ends without a token', { faults: { no_token: true } }, async (c) => {
  await startInstallation(c);
  await c.see('Installation Error');
  // The wizard reports the installer's exit code, which is 0: only the logs tell of the token.
  await c.see('Installation failed: TND installation failed with exit code: 0');
  await c.button('View Logs').waitFor();
  await c.snap('no-token');
  const logs = c.logs();
  assert.match(logs.installation, /TND installation failed for instance tessnode - no node token found/);
  assert.match(logs.installation, /Installation log content for instance tessnode: Installing Tessary Node\.\.\./);
  await c.click('View Logs');
  await waitFor(async () => (await c.record()).opened.includes(c.dataDir() + '/logs'), 'the logs folder opened');
});

// On many computers wsl.exe warns of a localhost proxy on standard error before every command in
// an instance, in UTF-16LE, and the Linux command's own errors follow on the same pipe in UTF-8.
const PROXY_WARNING = 'wsl: A localhost proxy configuration was detected but not mirrored into WSL. WSL in NAT mode ' +
  'does not support localhost proxies.';

scenario('the localhost-proxy warning, then the data image fails with apt\'s error',
  { proxy_warning: true, faults: { no_xfsprogs: true } }, async (c) => {
    await startInstallation(c);
    await failThenRecover(c, 'Installation failed: Docker setup failed with exit code: 100',
      () => c.change((s) => (s.faults.no_xfsprogs = false)));
    // The installation log, as the user opens it, has each line as it was printed.
    const lines = c.logs().installation.split('\n').map((l) => l.replace(/^\[[^\]]*\] /, ''));
    const docker = lines.filter((l) => l.startsWith('[FRONTEND] Docker setup error: '))
      .map((l) => l.slice('[FRONTEND] Docker setup error: '.length));
    assert.deepEqual(docker.slice(0, 5), [PROXY_WARNING, '',
      'WARNING: apt does not have a stable CLI interface. Use with caution in scripts.', '',
      'E: Unable to locate package xfsprogs']);
    assert.ok(lines.includes('[FRONTEND] TND install error: ' + PROXY_WARNING), 'the warning before the installer');
  });

/** Through the installation up to its last step, whose installer the computer holds. */
async function untilInstallerHeld(c) {
  await startInstallation(c);
  await waitFor(() => c.calls().some((x) => x.args.at(-1).startsWith('export SKIP_FS_CONFIG=1')), 'the installer runs');
  await c.see('Installing Tessary Node service');
}

// The installer keeps running inside the instance when the page goes; the new page finds the
// instance without its service, and once the installer is done, the node.
scenario('the page reloaded in the middle of an installation', { faults: { hold_installer: true } }, async (c) => {
  await untilInstallerHeld(c);
  await c.snap('installing');
  await c.page.reload();
  await acceptTermsAndCheck(c);
  await c.click('Continue');
  await c.button('Recheck Service').waitFor();
  await c.snap('service-missing-after-reload');
  writeFileSync(join(c.sim, 'release-installer'), '');
  await waitFor(() => c.instance('tessnode').service === 'installed', 'the installer finished');
  await waitFor(() => c.file('\\\\wsl$\\tessnode\\root\\install.bash.log') === undefined, 'the installer log removed');
  await c.click('Recheck Service');
  await c.see('Tessnode is ready!');
  await c.snap('ready-after-reload');
  await c.click('Get Started');
  await c.badge('Running');
  await c.snap('dashboard-after-reload');
  assert.equal(c.state().instances.length, 1, 'one instance, no second installation');
  assertNoToken(c);
});

// A reload during the installation would lose the token for good, so the page keeps the browser
// from acting on the reload keys, and only on those. A headless browser has no reload shortcut of
// its own: what counts is the prevented default.
const RELOAD_KEYS = {
  F5: { key: 'F5', code: 'F5' },
  'Ctrl+R': { key: 'r', code: 'KeyR', ctrlKey: true },
  'Ctrl+Shift+R': { key: 'R', code: 'KeyR', ctrlKey: true, shiftKey: true },
  'Ctrl+F5': { key: 'F5', code: 'F5', ctrlKey: true },
  'Shift+F5': { key: 'F5', code: 'F5', shiftKey: true },
  BrowserRefresh: { key: 'BrowserRefresh', code: 'BrowserRefresh' },
};
const OTHER_KEYS = { Tab: { key: 'Tab', code: 'Tab' }, 'Ctrl+C': { key: 'c', code: 'KeyC', ctrlKey: true } };

scenario('the reload keys during an installation', { faults: { hold_installer: true } }, async (c) => {
  await untilInstallerHeld(c);
  const prevented = await c.page.evaluate((keys) => {
    window.flowDocument = 'before the keys';
    const result = {};
    for (const [name, init] of Object.entries(keys)) {
      const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
      (document.activeElement ?? document.body).dispatchEvent(event);
      result[name] = event.defaultPrevented;
    }
    return result;
  }, { ...RELOAD_KEYS, ...OTHER_KEYS });
  const expected = (keys, value) => Object.fromEntries(Object.keys(keys).map((k) => [k, value]));
  assert.deepEqual(prevented, { ...expected(RELOAD_KEYS, true), ...expected(OTHER_KEYS, false) });
  writeFileSync(join(c.sim, 'release-installer'), '');
  await c.see('Node Token Generated Successfully!');
  await c.see(TOKEN);
  await c.snap('token-after-keys');
  assert.equal(await c.page.evaluate(() => window.flowDocument), 'before the keys', 'the same document');
});

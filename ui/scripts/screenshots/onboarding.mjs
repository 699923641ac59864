// Onboarding scenes on a scripted computer: Windows 11, WSL ready, no node yet; the node
// installation runs and holds its last step until the scene lets it finish with a token.
// Two more runs play a computer without WSL (the alerts and the WSL installation) and one whose
// WSL kernel is missing (the WSL issues section); then an installation whose data image fails, and
// a small computer (6 GB RAM, 100 GB free on C:) in the disk-size dialog. Last, a node check that
// WSL does not answer, and an import that runs past its usual time.

/** Runs in the page before its script: the shell's bridge, played by a script. */
function scriptedComputer({ language, wsl, small = false, failDataImage = false, nodes = [], holdImport = false }) {
  localStorage.setItem('language', language);
  localStorage.setItem('onboarding_complete', 'false');
  const callbacks = new Map();
  const listeners = [];
  let nextCallback = 1;
  let nextListener = 1;
  const emit = (event, payload = null) => {
    for (const l of listeners.filter((x) => x.event === event)) callbacks.get(l.handler)?.({ event, id: l.id, payload });
  };
  const later = (events, gap = 80) => events.forEach(([e, p], i) => setTimeout(() => emit(e, p), gap * (i + 1)));
  const ok = (message = 'ok') => ({ success: true, message, error_code: null, diagnostics: null });
  const disk = small
    ? { free_gb: 100.4, total_gb: 237.9, free_bytes: 107803795046, total_bytes: 255443165184 }
    : { free_gb: 412.7, total_gb: 953.2, free_bytes: 443135016550, total_bytes: 1023487236505 };
  const rootfs = 'C:\\Users\\Ada\\AppData\\Local\\com.tessary.node-desktop\\downloads\\ubuntu-noble-wsl-amd64-24.04lts.rootfs.tar.gz';
  let release;
  const held = new Promise((resolve) => (release = resolve));
  window.__scene = { finishInstall: () => release() };

  const commands = {
    log_frontend_message: () => null,
    check_virtualization_enabled: () => (later([['virtualization_complete', { success: true, message: 'Virtualization is enabled' }]]), ok()),
    check_wsl_available: () => (
      later([['wsl_available_complete', { success: wsl !== 'missing', message: wsl !== 'missing' ? 'WSL is available' : 'WSL is not installed' }]]),
      ok()
    ),
    get_all_drives_space: () =>
      ok(
        JSON.stringify([
          { drive: 'C:', path: 'C:\\', free_gb: disk.free_gb, total_gb: disk.total_gb, meets_requirements: !small },
          // The small computer has room on a second drive, so the requirements pass.
          ...(small ? [{ drive: 'D:', path: 'D:\\', free_gb: 512.3, total_gb: 931.5, meets_requirements: true }] : []),
        ]),
      ),
    run_diagnostics_with_streaming: () => (
      later([
        ['diagnostics_complete', wsl === 'kernel'
          ? {
              success: false,
              message: 'WSL kernel is missing or outdated',
              error_code: -444,
              diagnostics: { wsl_enabled: false, vm_platform_enabled: false, kernel_missing: true, fix_commands: null },
            }
          : {
              success: true,
              message: 'WSL is properly configured',
              error_code: null,
              diagnostics: { wsl_enabled: true, vm_platform_enabled: true, kernel_missing: false, fix_commands: null },
            }],
      ]),
      ok()
    ),
    check_wsl_status_with_streaming: () => (
      later([['wsl_status_complete', {
        success: false,
        message: 'Default Distribution: none\nDefault Version: 2\nThe WSL 2 kernel file is not found. To update or restore the kernel please run \'wsl.exe --update\'.',
      }]]),
      ok()
    ),
    get_wsl_instances: () => nodes.map(([name]) => ({ name, state: 'Stopped', version: '2', is_default: false })),
    check_multiple_tnd_service_status_with_streaming: ({ instanceNames }) => (
      later([
        ['tnd_check_started', { instance_names: instanceNames, total: instanceNames.length }],
        ...instanceNames.flatMap((name, index) => [
          ['tnd_check_progress', { current_instance: name, index, total: instanceNames.length }],
          ['tnd_check_result', { index, instance_name: name, status: nodes[index][1] }],
        ]),
        ['tnd_check_complete', { results: nodes }],
      ]),
      ok()
    ),
    get_disk_space_for_path: () => ok(JSON.stringify(disk)),
    get_system_ram_gb: () => ok(JSON.stringify({ total_ram_gb: small ? 6 : 31 })),
    find_next_tessnode_name: () => 'tessnode',
    configure_wsl_memory: () => ok('WSL memory configured'),
    shutdown_wsl: () => ok('WSL shut down'),
    download_ubuntu_rootfs_with_streaming: () => (
      later([
        ['rootfs_download_started', { filename: 'ubuntu.tar.gz', target_path: rootfs, url: 'https://cloud-images.invalid/' }],
        ['rootfs_download_complete', { success: true, error: '', file_path: rootfs }],
      ]),
      ok()
    ),
    import_wsl_from_rootfs_with_streaming: ({ name }) => (
      later([
        ['wsl_import_started', { instance_name: name, rootfs_path: rootfs }],
        ...(holdImport
          ? []
          : [
              ['wsl_import_output', 'The operation completed successfully.'],
              ['wsl_import_complete', { exit_code: 0, instance_name: name, rootfs_path: rootfs, success: true }],
            ]),
      ]),
      ok()
    ),
    create_docker_data_image_with_streaming: ({ instanceName, sizeGb }) => (
      later([
        ['docker_data_started', { instance_name: instanceName, size_gb: sizeGb }],
        ['docker_data_output', 'meta-data=/docker-data.img'],
        ['docker_data_complete', { exit_code: failDataImage ? 32 : 0, instance_name: instanceName, size_gb: sizeGb, success: !failDataImage }],
      ]),
      ok()
    ),
    install_tnd_service_with_streaming: ({ instanceName }) => {
      later([
        ['tnd_install_started', { instance_name: instanceName }],
        ['tnd_install_output', 'Starting Tessary Node installation...'],
      ]);
      held.then(() =>
        later([
          ['tnd_install_output', 'Node Token extracted: 7fQ2mZ9xKc4LpW8sTn3VbR6y'],
          ['tnd_install_complete', { exit_code: 0, instance_name: instanceName, node_token: '7fQ2mZ9xKc4LpW8sTn3VbR6y', success: true }],
        ]),
      );
      return ok();
    },
    install_wsl_with_streaming: () => (
      later(
        [
          ['wsl_install_output', 'Downloading: Windows Subsystem for Linux 2.4.13'],
          ['wsl_install_output', 'Installing: Windows Subsystem for Linux'],
          ['wsl_install_complete', { success: true, exit_code: 0 }],
        ],
        1500,
      ),
      ok()
    ),
    'plugin:autostart|is_enabled': () => true,
    // Asked for and still under way when the picture is taken.
    restart_computer: () => new Promise(() => {}),
  };

  window.__TESSNODE__ = {
    os: { platform: 'windows', version: '10.0.22631', arch: 'x86_64', family: 'windows', locale: 'en-US', exeExtension: 'exe' },
    transformCallback: (fn) => {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    dispatch: (handler, message) => callbacks.get(handler)?.(message),
    // Not async on purpose: a listener is in place as soon as it is requested, as in the shell.
    invoke: (cmd, args = {}) => {
      if (cmd === 'plugin:event|listen') {
        const id = nextListener++;
        listeners.push({ event: args.event, handler: args.handler, id });
        return Promise.resolve(id);
      }
      if (cmd === 'plugin:event|unlisten') {
        const i = listeners.findIndex((l) => l.id === args.eventId);
        if (i >= 0) listeners.splice(i, 1);
        return Promise.resolve(null);
      }
      const command = commands[cmd];
      if (!command) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(command(args));
      } catch (error) {
        return Promise.reject(String(error));
      }
    },
  };
}

const settleAnimations = (page) => page.waitForTimeout(450);

async function openScene(context, url, language, wsl = 'ready', computer = {}, { clock = false } = {}) {
  const page = await context.newPage();
  page.on('pageerror', (error) => console.error(`[${language}] page error:`, error.message));
  // Runs in real time; the scene can jump ahead.
  if (clock) await page.clock.install();
  await page.addInitScript(scriptedComputer, { language, wsl, ...computer });
  await page.goto(url);
  await page.waitForSelector('[data-testid="onboarding"]', { timeout: 10_000 });
  await settleAnimations(page);
  return page;
}

export default async function run({ context, url, languages, shot }) {
  for (const language of languages) {
    const page = await openScene(context, url, language);
    await shot(page, `${language}-1-terms`);

    await page.click('button[aria-label="Change language"]');
    await page.waitForSelector('[role="menu"]');
    await settleAnimations(page);
    await shot(page, `${language}-1-language-menu`);
    await page.keyboard.press('Escape');

    await page.click('[data-testid="accept-terms"]');
    await page.waitForSelector('[data-testid="continue"]:not([disabled])');
    await page.waitForSelector('button[data-loading]', { state: 'detached' });
    await settleAnimations(page);
    await shot(page, `${language}-2-requirements`);

    await page.click('[data-testid="continue"]');
    await page.waitForSelector('[data-testid="install-node"]');
    await settleAnimations(page);
    await shot(page, `${language}-3-ready-to-install`);

    await page.click('[data-testid="install-node"]');
    await page.waitForSelector('[data-testid="disk-confirm"]:not([disabled])');
    await settleAnimations(page);
    await shot(page, `${language}-3-disk-size`);

    await page.click('[data-testid="disk-confirm"]');
    await page.waitForSelector('[data-testid="node-installation"][data-state="installing_service"]');
    await page.waitForSelector('[data-testid="step-install_tnd"][data-progress="70"]');
    await settleAnimations(page);
    await shot(page, `${language}-3-installing`);

    await page.evaluate(() => window.__scene.finishInstall());
    await page.waitForSelector('[data-testid="token-card"]');
    await settleAnimations(page);
    await shot(page, `${language}-3-installed`);
    await page.locator('[data-testid="token-card"]').scrollIntoViewIfNeeded();
    await page.locator('[data-testid="token-noted"]').scrollIntoViewIfNeeded();
    await shot(page, `${language}-3-token`);
    await page.close();

    const missing = await openScene(context, url, language, 'missing');
    await missing.click('[data-testid="accept-terms"]');
    await missing.waitForSelector('[data-testid="onboarding-error"]');
    await settleAnimations(missing);
    await shot(missing, `${language}-2-wsl-missing`);
    await missing.click('[data-testid="setup-wsl"]');
    await missing.waitForSelector('[data-testid="command-progress"]');
    await settleAnimations(missing);
    await shot(missing, `${language}-2-wsl-installing`);
    // Its buttons appear once the command is complete.
    await missing.waitForSelector('[data-testid="command-progress"] button');
    await settleAnimations(missing);
    await shot(missing, `${language}-2-wsl-installed`);
    await missing.click('[data-testid="command-progress"] button:has(svg.tabler-icon-refresh)');
    await missing.waitForSelector('[data-testid="command-progress"] button[data-loading]');
    await settleAnimations(missing);
    await shot(missing, `${language}-2-wsl-restarting`);
    await missing.close();

    const kernel = await openScene(context, url, language, 'kernel');
    await kernel.click('[data-testid="accept-terms"]');
    await kernel.waitForSelector('[data-testid="wsl-status-text"]');
    await kernel.locator('[data-testid="wsl-issues"]').scrollIntoViewIfNeeded();
    await settleAnimations(kernel);
    await shot(kernel, `${language}-2-kernel-missing`);
    await kernel.locator('[data-testid="onboarding-error"]').scrollIntoViewIfNeeded();
    await shot(kernel, `${language}-2-kernel-missing-end`);
    await kernel.close();

    const failing = await openScene(context, url, language, 'ready', { failDataImage: true });
    await failing.click('[data-testid="accept-terms"]');
    await failing.click('[data-testid="continue"]:not([disabled])');
    await failing.click('[data-testid="install-node"]');
    await failing.click('[data-testid="disk-confirm"]:not([disabled])');
    await failing.waitForSelector('[data-testid="node-installation"][data-state="installation_failed"]');
    await failing.waitForTimeout(800); // the failure scrolls into view smoothly
    await shot(failing, `${language}-3-install-failed`);
    await failing.close();

    const small = await openScene(context, url, language, 'ready', { small: true });
    await small.click('[data-testid="accept-terms"]');
    await small.click('[data-testid="continue"]:not([disabled])');
    await small.click('[data-testid="install-node"]');
    await small.waitForSelector('[data-testid="confirm-block"]');
    await settleAnimations(small);
    await shot(small, `${language}-3-disk-size-small-computer`);
    await small.close();

    const silent = await openScene(context, url, language, 'ready', { nodes: [['tessnode', 408]] });
    await silent.click('[data-testid="accept-terms"]');
    await silent.click('[data-testid="continue"]:not([disabled])');
    await silent.waitForSelector('[data-testid="wsl-not-answering"]');
    await settleAnimations(silent);
    await shot(silent, `${language}-3-wsl-not-answering`);
    // At a large text size Try Again is below the alert.
    await silent.locator('[data-testid="wsl-not-answering"] + button').scrollIntoViewIfNeeded();
    await shot(silent, `${language}-3-wsl-not-answering-end`);
    await silent.close();

    const slow = await openScene(context, url, language, 'ready', { holdImport: true }, { clock: true });
    await slow.click('[data-testid="accept-terms"]');
    await slow.click('[data-testid="continue"]:not([disabled])');
    await slow.click('[data-testid="install-node"]');
    await slow.click('[data-testid="disk-confirm"]:not([disabled])');
    await slow.waitForSelector('[data-testid="step-create_instance"][data-progress="20"]');
    // Past the import's usual time: a minute at a time until the notice shows, as one jump just past
    // it was seen to leave the notice unshown on a loaded machine.
    for (let minutes = 0; minutes < 10 && !(await slow.$('[data-testid="step-slow"]')); minutes++) {
      await slow.clock.fastForward('01:00');
      await slow.waitForTimeout(200);
    }
    await slow.waitForSelector('[data-testid="step-slow"]');
    await slow.waitForTimeout(800); // the notice scrolls into view smoothly
    await shot(slow, `${language}-3-step-taking-long`);
    await slow.close();
  }
}

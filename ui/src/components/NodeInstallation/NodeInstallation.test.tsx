import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DASHBOARD_NODES_URL } from '../../constants/links';
import { STORAGE_KEYS } from '../../services/storageService';
import { installFakeBridge, started, type FakeBridge } from '../../test/fakeBridge';
import { renderPage } from '../../test/render';
import {
  ROOTFS,
  TOKEN,
  commandsCalled,
  diskReport,
  installationSucceeds,
  loggedLines,
  nodeCheck,
  readyForRequirements,
} from '../../test/scriptedComputer';
import { SLOW_STEP_MS, type StepId } from './installSteps';
import { NODE_CHECK_LIST_LIMIT_MS, NodeInstallation, nodeCheckServiceLimitMs } from './NodeInstallation';


let consoleCalls: unknown[][];
let scrolledIntoView: Element[];
beforeEach(() => {
  scrolledIntoView = [];
  // jsdom has no layout; note what the page asks to bring into view.
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolledIntoView.push(this);
  };
  localStorage.setItem('language', 'en');
  consoleCalls = [];
  for (const method of ['log', 'error', 'warn', 'info', 'debug'] as const) {
    vi.spyOn(console, method).mockImplementation((...args: unknown[]) => void consoleCalls.push(args));
  }
});

function showWizard(fake: FakeBridge) {
  const onInstallComplete = vi.fn();
  renderPage(<NodeInstallation onInstallComplete={onInstallComplete} />);
  return { fake, onInstallComplete };
}

const wizardState = () => screen.getByTestId('node-installation').getAttribute('data-state');
const status = () => screen.getByTestId('wizard-status').textContent;
const step = (id: string) => {
  const row = screen.getByTestId(`step-${id}`);
  return { progress: Number(row.dataset.progress), active: row.dataset.active, completed: row.dataset.completed };
};

/** Presses Install Node and confirms the dialog once it allows it. */
async function installThroughDialog() {
  fireEvent.click(await screen.findByTestId('install-node'));
  const confirm = await screen.findByTestId('disk-confirm');
  await waitFor(() => expect(confirm).toBeEnabled());
  fireEvent.click(confirm);
}

/** Everything the page could have leaked the token through. */
function everythingWritten(fake: FakeBridge): string {
  const storage = Object.keys(localStorage).map((k) => k + '=' + localStorage.getItem(k));
  return JSON.stringify([loggedLines(fake), consoleCalls.map((c) => c.map(String)), storage]);
}

describe('installation', () => {
  it('runs every step in order with the chosen sizes and location, logs each, and shows the token once', async () => {
    const fake = installationSucceeds(nodeCheck(readyForRequirements(installFakeBridge()), []), 16).on(
      'get_disk_space_for_path',
      (args) => diskReport(args.drivePath === 'D:\\' ? 900 : 250.5),
    );
    const { onInstallComplete } = showWizard(fake);
    await waitFor(() => expect(wizardState()).toBe('wsl_missing'));
    expect(status()).toBe('You are ready to install your first Tessnode!');

    fireEvent.click(screen.getByTestId('install-node'));
    await screen.findByText('16.0GB total');
    fireEvent.change(screen.getByRole('textbox', { name: /Installation Location/ }), { target: { value: 'D:\\nodes' } });
    await screen.findByText('900.0GB free / 476.3GB total');
    const diskField = screen.getByRole('textbox', { name: /Select disk size/ });
    fireEvent.change(diskField, { target: { value: '300' } });
    const confirm = await screen.findByRole('button', { name: 'Install with 300GB disk and 12GB RAM' });
    fireEvent.click(confirm);

    expect(await screen.findByTestId('token-card')).toHaveTextContent(TOKEN);
    expect(wizardState()).toBe('installation_complete');
    expect(status()).toBe('Tessnode installation complete!');
    expect(screen.getByText('Instance: tessnode')).toBeInTheDocument();
    for (const id of ['configure_memory', 'download', 'create_instance', 'setup_docker', 'install_tnd']) {
      expect(step(id)).toEqual({ progress: 100, active: 'false', completed: 'true' });
    }
    expect(screen.getByText('Creating Docker data image with 300GB storage')).toBeInTheDocument();
    expect(screen.getByText('Configuring WSL memory allocation to 12GB')).toBeInTheDocument();

    expect(commandsCalled(fake)).toEqual([
      'get_wsl_instances',
      'get_disk_space_for_path',
      'get_system_ram_gb',
      'get_disk_space_for_path',
      'find_next_tessnode_name',
      'configure_wsl_memory',
      'shutdown_wsl',
      'download_ubuntu_rootfs_with_streaming',
      'import_wsl_from_rootfs_with_streaming',
      'create_docker_data_image_with_streaming',
      'install_tnd_service_with_streaming',
    ]);
    expect(fake.callsOf('get_disk_space_for_path')).toEqual([{ drivePath: 'C:\\' }, { drivePath: 'D:\\' }]);
    expect(fake.callsOf('configure_wsl_memory')).toEqual([{ memoryGb: 12, diskGb: 300 }]);
    expect(fake.callsOf('import_wsl_from_rootfs_with_streaming')).toEqual([
      { name: 'tessnode', rootfsPath: ROOTFS, vhdxPath: 'D:\\nodes' },
    ]);
    expect(fake.callsOf('create_docker_data_image_with_streaming')).toEqual([{ instanceName: 'tessnode', sizeGb: 300 }]);
    expect(fake.callsOf('install_tnd_service_with_streaming')).toEqual([{ instanceName: 'tessnode' }]);
    expect(localStorage.getItem(STORAGE_KEYS.NODE_INSTANCE_NAME)).toBe('tessnode');

    // The last line is logged after the token is shown.
    await waitFor(() => expect(loggedLines(fake, 'installation')).toContain('=== INSTALLATION COMPLETED SUCCESSFULLY ==='));
    expect(loggedLines(fake, 'installation')).toEqual([
      'installTessnode started',
      'Installation state set to installing_instance',
      'Finding next tessnode instance name...',
      'Next instance name: tessnode',
      '=== STEP 1: Configure WSL Memory ===',
      'Configuring WSL memory to 12GB...',
      'Memory configuration result: {"success":true,"message":"WSL memory configured","error_code":null,"diagnostics":null}',
      'Memory configuration completed successfully',
      'Shutting down WSL...',
      'WSL shutdown result: {"success":true,"message":"WSL shut down","error_code":null,"diagnostics":null}',
      'WSL shutdown completed successfully',
      '=== STEP 2: Download Ubuntu rootfs ===',
      'Calling downloadUbuntuRootfs...',
      `Download result: {"success":true,"filePath":${JSON.stringify(ROOTFS)}}`,
      'Download successful, file path: ' + ROOTFS,
      '=== STEP 2: Create WSL instance ===',
      'Starting WSL import for instance: tessnode with rootfs: ' + ROOTFS,
      `WSL import data event: {"instance_name":"tessnode","rootfs_path":${JSON.stringify(ROOTFS)}}`,
      'WSL import output: Import in progress, this may take a few minutes.',
      'WSL import complete - success: true, exitCode: 0, instanceName: tessnode',
      '=== STEP 3: Create Docker data image ===',
      'Starting Docker data image creation for instance: tessnode, size: 300GB',
      'Docker setup data event: {"instance_name":"tessnode","size_gb":300}',
      'Docker setup output: meta-data=/docker-data.img',
      'Docker setup complete - success: true, exitCode: 0, instanceName: tessnode, sizeGB: 300',
      '=== STEP 4: Install TND service ===',
      'Starting TND service installation for instance: tessnode',
      'TND install data event: {"instance_name":"tessnode"}',
      'TND install output: Starting Tessary Node installation...',
      'TND install output: Node Token extracted: ',
      'TND install output: Installation completed successfully!',
      'TND install complete: {"exit_code":0,"instance_name":"tessnode","success":true}',
      'TND installation successful, node token retrieved',
      'Stored node instance name: tessnode',
      '=== INSTALLATION COMPLETED SUCCESSFULLY ===',
    ]);
    expect(everythingWritten(fake)).not.toContain(TOKEN);

    fireEvent.click(screen.getByRole('button', { name: "Okay, I've noted the token" }));
    expect(onInstallComplete).toHaveBeenCalledWith(true);
  });

  it('moves each step on the events of its operation', async () => {
    // The three long operations answer and then wait for the test to send their events.
    const fake = installationSucceeds(nodeCheck(readyForRequirements(installFakeBridge()), []))
      .on('import_wsl_from_rootfs_with_streaming', { answer: started() })
      .on('create_docker_data_image_with_streaming', { answer: started() })
      .on('install_tnd_service_with_streaming', { answer: started() });
    showWizard(fake);
    await installThroughDialog();
    await waitFor(() => expect(fake.callsOf('import_wsl_from_rootfs_with_streaming')).toHaveLength(1));
    await waitFor(() => expect(fake.listenerCount('wsl_import_complete')).toBe(1));
    // What the wizard shows follows in a render of its own.
    await waitFor(() => {
      expect(status()).toBe('Creating WSL instance: tessnode');
      expect(step('download')).toEqual({ progress: 100, active: 'false', completed: 'true' });
      expect(step('create_instance')).toEqual({ progress: 0, active: 'true', completed: 'false' });
    });
    expect(screen.getByRole('button', { name: 'Setting up WSL...' })).toBeDisabled();

    const send = (event: string, payload: unknown) => act(() => fake.emit(event, payload));
    const expectProgress = (id: string, progress: number) =>
      waitFor(() => expect(step(id)).toEqual({ progress, active: 'true', completed: 'false' }));

    await send('wsl_import_started', { instance_name: 'tessnode', rootfs_path: ROOTFS });
    await expectProgress('create_instance', 20);
    await send('wsl_import_output', 'The operation completed successfully.');
    await expectProgress('create_instance', 50);
    await send('wsl_import_complete', { exit_code: 0, instance_name: 'tessnode', rootfs_path: ROOTFS, success: true });
    await waitFor(() => expect(fake.listenerCount('docker_data_complete')).toBe(1));
    await waitFor(() => {
      expect(step('create_instance').completed).toBe('true');
      expect(step('setup_docker')).toEqual({ progress: 0, active: 'true', completed: 'false' });
      expect(status()).toBe('Creating Docker data image...');
    });

    await send('docker_data_started', { instance_name: 'tessnode', size_gb: 202 });
    await expectProgress('setup_docker', 20);
    await send('docker_data_output', 'mounted');
    await expectProgress('setup_docker', 60);
    await send('docker_data_complete', { exit_code: 0, instance_name: 'tessnode', size_gb: 202, success: true });
    await waitFor(() => expect(fake.listenerCount('tnd_install_complete')).toBe(1));
    await waitFor(() => {
      expect(status()).toBe('Installing TND service...');
      expect(wizardState()).toBe('installing_service');
    });
    expect(screen.getByRole('button', { name: 'Installing TND...' })).toBeDisabled();

    await send('tnd_install_started', { instance_name: 'tessnode' });
    await expectProgress('install_tnd', 10);
    await send('tnd_install_output', 'Starting Tessary Node installation...');
    await expectProgress('install_tnd', 70);
    await send('tnd_install_complete', { exit_code: 0, instance_name: 'tessnode', node_token: TOKEN, success: true });
    expect(await screen.findByTestId('token-card')).toHaveTextContent(TOKEN);
    expect(fake.listenerCount()).toBe(0);
  });

  it('installs at once with the sizes as they stand when drive C: cannot be read, past a failed WSL shutdown', async () => {
    const fake = installationSucceeds(nodeCheck(readyForRequirements(installFakeBridge()), []))
      .on('get_disk_space_for_path', { answer: { success: false, message: 'Access is denied.' } })
      .on('shutdown_wsl', { answer: { success: false, message: 'wsl.exe not found', error_code: null } });
    showWizard(fake);
    fireEvent.click(await screen.findByTestId('install-node'));
    await screen.findByTestId('token-card');
    expect(screen.queryByTestId('disk-confirm')).not.toBeInTheDocument();
    expect(fake.callsOf('get_system_ram_gb')).toEqual([]);
    expect(fake.callsOf('configure_wsl_memory')).toEqual([{ memoryGb: 8, diskGb: 202 }]);
    expect(fake.callsOf('import_wsl_from_rootfs_with_streaming')[0]).not.toHaveProperty('vhdxPath');
    expect(loggedLines(fake, 'installation')).toContain('Warning: WSL shutdown failed: wsl.exe not found');
  });

  type Failure = [string, (fake: FakeBridge) => void, string, string, boolean];
  const failures: Failure[] = [
    [
      'memory configuration refused',
      (f) => f.on('configure_wsl_memory', { answer: { success: false, message: 'Access is denied.', error_code: 5 } }),
      'Installation failed: Memory configuration failed: Access is denied.',
      'configure_wsl_memory',
      true,
    ],
    [
      'download failed',
      (f) =>
        f.on('download_ubuntu_rootfs_with_streaming', {
          answer: started(),
          after: [['rootfs_download_complete', { success: false, error: 'HTTP status 503', file_path: '' }]],
        }),
      'Failed to download Ubuntu rootfs: HTTP status 503',
      'download_ubuntu_rootfs_with_streaming',
      true,
    ],
    [
      'download failed without a reason',
      (f) =>
        f.on('download_ubuntu_rootfs_with_streaming', {
          answer: started(),
          after: [['rootfs_download_complete', { success: false, error: '', file_path: '' }]],
        }),
      'Failed to download Ubuntu rootfs: Unknown error',
      'download_ubuntu_rootfs_with_streaming',
      true,
    ],
    [
      'import failed',
      (f) =>
        f.on('import_wsl_from_rootfs_with_streaming', {
          answer: started(),
          after: [['wsl_import_complete', { exit_code: 1, instance_name: 'tessnode', rootfs_path: ROOTFS, success: false }]],
        }),
      'Installation failed: WSL instance creation failed with exit code: 1',
      'import_wsl_from_rootfs_with_streaming',
      true,
    ],
    [
      'data image failed',
      (f) =>
        f.on('create_docker_data_image_with_streaming', {
          answer: started(),
          after: [['docker_data_complete', { exit_code: 32, instance_name: 'tessnode', size_gb: 202, success: false }]],
        }),
      'Installation failed: Docker setup failed with exit code: 32',
      'create_docker_data_image_with_streaming',
      true,
    ],
    [
      'installer printed no token',
      (f) =>
        f.on('install_tnd_service_with_streaming', {
          answer: started(),
          after: [
            [
              'tnd_install_complete',
              {
                error: 'TND installation failed - no node token found. Check logs for details.',
                exit_code: 0,
                instance_name: 'tessnode',
                logs_available: true,
                success: false,
              },
            ],
          ],
        }),
      'Installation failed: TND installation failed with exit code: 0',
      'install_tnd_service_with_streaming',
      true,
    ],
    [
      'node service launcher refused',
      (f) => f.on('install_tnd_service_with_streaming', { reject: 'invalid args' }),
      'Installation failed: Error installing TND service: invalid args',
      'install_tnd_service_with_streaming',
      false,
    ],
  ];

  const FAILED_STEP: Record<string, string> = {
    configure_wsl_memory: 'configure_memory',
    download_ubuntu_rootfs_with_streaming: 'download',
    import_wsl_from_rootfs_with_streaming: 'create_instance',
    create_docker_data_image_with_streaming: 'setup_docker',
    install_tnd_service_with_streaming: 'install_tnd',
  };

  it.each(failures)('%s: stops there with its status and offers the node check', async (_name, breakIt, text, last, logs) => {
    const fake = installationSucceeds(nodeCheck(readyForRequirements(installFakeBridge()), []))
      .on('plugin:path|resolve_directory', { answer: 'C:\\logs' })
      .on('plugin:opener|open_path', { answer: null });
    breakIt(fake);
    showWizard(fake);
    await installThroughDialog();
    await waitFor(() => expect(wizardState()).toBe('installation_failed'));
    await waitFor(() => expect(status()).toBe(text));
    const commands = commandsCalled(fake);
    expect(commands[commands.length - 1]).toBe(last);
    expect(screen.getByText('Installation Error')).toBeInTheDocument();
    // The step it stopped at is marked failed and still; the ones after it never ran.
    const order = ['configure_memory', 'download', 'create_instance', 'setup_docker', 'install_tnd'];
    const failedAt = order.indexOf(FAILED_STEP[last]);
    order.forEach((id, i) => {
      const row = screen.getByTestId(`step-${id}`);
      expect([id, row.dataset.failed, row.dataset.active, row.dataset.completed]).toEqual([
        id,
        String(i === failedAt),
        'false',
        String(i < failedAt),
      ]);
      if (i > failedAt) expect(row.dataset.progress).toBe('0');
    });
    expect(document.querySelector('[data-testid="install-progress"] .mantine-Loader-root')).toBeNull();
    expect(document.querySelector('[data-testid="install-progress"] [data-animated]')).toBeNull();
    // The alert with its buttons is brought into view, by an effect after it is shown.
    await waitFor(() => expect(scrolledIntoView).toContain(screen.getByTestId('install-failure')));
    expect(screen.queryByTestId('token-card')).not.toBeInTheDocument();
    expect(localStorage.getItem(STORAGE_KEYS.NODE_INSTANCE_NAME)).toBeNull();
    expect(screen.queryByText(/You can access the logs for debugging\./) !== null).toBe(logs);

    if (logs) {
      fireEvent.click(screen.getByRole('button', { name: 'View Logs' }));
      await waitFor(() => expect(fake.callsOf('plugin:opener|open_path')).toEqual([{ path: 'C:\\logs' }]));
      expect(fake.callsOf('plugin:path|resolve_directory')).toEqual([{ directory: 'AppLog' }]);
    }
    // Try Again checks for a node; it does not install again.
    fireEvent.click(screen.getByRole('button', { name: 'Try Again' }));
    await waitFor(() => expect(wizardState()).toBe('wsl_missing'));
    expect(fake.callsOf('get_wsl_instances')).toHaveLength(2);
    expect(fake.callsOf('find_next_tessnode_name')).toHaveLength(1);
  });

  it('logs the step failure and then the installation failure', async () => {
    const fake = installationSucceeds(nodeCheck(readyForRequirements(installFakeBridge()), [])).on(
      'create_docker_data_image_with_streaming',
      { answer: started(), after: [['docker_data_complete', { exit_code: 32, instance_name: 'tessnode', size_gb: 202, success: false }]] },
    );
    showWizard(fake);
    await installThroughDialog();
    await waitFor(() => expect(status()).toBe('Installation failed: Docker setup failed with exit code: 32'));
    expect(loggedLines(fake, 'installation').slice(-3)).toEqual([
      'Docker setup complete - success: false, exitCode: 32, instanceName: tessnode, sizeGB: 202',
      'Docker setup failed with exit code: 32',
      'Error during installation: Docker setup failed with exit code: 32',
    ]);
  });

  // The check's last log lines travel to the program after its outcome shows; a press on the
  // buttons it shows must not meet the check's busy flag meanwhile.
  it.each([
    ['no node', [] as Array<[string, number]>, 'wsl_missing'],
    ['no service', [['tessnode', 404]] as Array<[string, number]>, 'service_missing'],
  ])('installs when Install Node is pressed while the check (%s) still logs', async (_, found, state) => {
    const fake = nodeCheck(readyForRequirements(installFakeBridge()), found).on('get_disk_space_for_path', () =>
      diskReport(250.5),
    );
    let logged!: () => void;
    fake.on('log_frontend_message', (args) =>
      args.message === 'checkNodeStatus finally block - resetting checking flag'
        ? new Promise((r) => (logged = () => r(null)))
        : null,
    );
    showWizard(fake);
    await waitFor(() => expect(wizardState()).toBe(state));
    fireEvent.click(screen.getByTestId('install-node'));
    expect(await screen.findByTestId('disk-confirm')).toBeInTheDocument();
    expect(loggedLines(fake, 'general')).not.toContain('Installation flow blocked - operation already running');
    act(() => logged?.());
  });

  it('refuses to install while a node check runs', async () => {
    const fake = installationSucceeds(nodeCheck(readyForRequirements(installFakeBridge()), []));
    showWizard(fake);
    await screen.findByTestId('install-node');
    // Drive C: answers late and the user checks again meanwhile; that check is still running
    // when the dialog is confirmed.
    let answerDrive!: () => void;
    let answerList!: () => void;
    fake
      .on('get_disk_space_for_path', () => new Promise((r) => (answerDrive = () => r(diskReport(250.5)))))
      .on('get_wsl_instances', () => new Promise((r) => (answerList = () => r([]))));
    fireEvent.click(screen.getByTestId('install-node'));
    fireEvent.click(screen.getByRole('button', { name: 'Check Again' }));
    await waitFor(() => {
      expect(fake.callsOf('get_disk_space_for_path')).toHaveLength(1);
      expect(fake.callsOf('get_wsl_instances')).toHaveLength(2);
    });
    act(() => answerDrive());
    const confirm = await screen.findByTestId('disk-confirm');
    await waitFor(() => expect(confirm).toBeEnabled());
    fireEvent.click(confirm);
    await waitFor(() =>
      expect(loggedLines(fake, 'installation')).toEqual([
        'installTessnode started',
        'Installation blocked - operation already running (checking: true, installing: false)',
      ]),
    );
    expect(fake.callsOf('find_next_tessnode_name')).toEqual([]);
    act(() => answerList());
    await waitFor(() => expect(wizardState()).toBe('wsl_missing'));
  });

  it('starts one installation when the install button is pressed again as the dialog closes', async () => {
    const fake = installationSucceeds(nodeCheck(readyForRequirements(installFakeBridge()), [])).on(
      'download_ubuntu_rootfs_with_streaming',
      { answer: started(), after: [['rootfs_download_complete', { success: false, error: 'HTTP status 503', file_path: '' }]] },
    );
    showWizard(fake);
    await installThroughDialog();
    const confirm = screen.getByTestId('disk-confirm');
    expect(confirm).toHaveAttribute('data-loading', 'true');
    fireEvent.click(confirm);
    await waitFor(() => expect(wizardState()).toBe('installation_failed'));
    const once = ['find_next_tessnode_name', 'configure_wsl_memory', 'shutdown_wsl', 'download_ubuntu_rootfs_with_streaming'];
    expect(commandsCalled(fake).filter((c) => once.includes(c))).toEqual(once);
    expect(loggedLines(fake, 'installation').filter((l) => l.startsWith('installTessnode') || l.includes('blocked'))).toEqual([
      'installTessnode started',
    ]);

    // Free again when the dialog opens next.
    fireEvent.click(screen.getByRole('button', { name: 'Try Again' }));
    fireEvent.click(await screen.findByTestId('install-node'));
    await waitFor(() => expect(screen.getByTestId('disk-confirm')).toBeEnabled());
    expect(screen.getByTestId('disk-confirm')).not.toHaveAttribute('data-loading');
  });

  it('copies the token and opens the web dashboard through the opener', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const fake = installationSucceeds(nodeCheck(readyForRequirements(installFakeBridge()), [])).on(
      'plugin:opener|open_url',
      { answer: null },
    );
    showWizard(fake);
    await installThroughDialog();
    await screen.findByTestId('token-card');
    fireEvent.click(screen.getByRole('button', { name: 'Copy token' }));
    expect(writeText).toHaveBeenCalledWith(TOKEN);
    expect(await screen.findByRole('button', { name: 'Copied!' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('link', { name: 'app.tessary.net' }));
    await waitFor(() => expect(fake.callsOf('plugin:opener|open_url')).toEqual([{ url: DASHBOARD_NODES_URL }]));
  });
});

describe('node check', () => {
  const READY = 'Tessnode is ready!';
  const NOT_ANSWERING = 'WSL did not answer';
  it.each([
    // instances (name, service state, WSL state), wizard state, instance taken, status.
    // Service states: 0 running, 1 failed, 2 on its way up, 3 installed, 4 not recognised,
    // 404 not there, 408 WSL did not answer.
    [[['tessnode', 3], ['tessnode1', 0]], 'node_ready', 'tessnode', READY],
    [[['tessnode', 2]], 'node_ready', 'tessnode', READY],
    [[['tessnode', 404], ['tessnode1', 2], ['tessnode2', 0]], 'node_ready', 'tessnode1', READY],
    [[['tessnode', 1], ['tessnode1', 3]], 'node_ready', 'tessnode1', READY],
    // A failed service is an installed node that systemd may restart: taken, unless a healthy one
    // stands beside it, wherever in the list.
    [[['tessnode', 1]], 'node_ready', 'tessnode', READY],
    [[['tessnode', 1], ['tessnode1', 404], ['tessnode2', 1]], 'node_ready', 'tessnode', READY],
    [[['tessnode', 404], ['tessnode1', 4]], 'service_missing', null, 'TND service not found in any instance'],
    // Unanswered is not missing; and the healthy node may be the one WSL left unanswered.
    [[['tessnode', 408]], 'wsl_not_answering', null, NOT_ANSWERING],
    [[['tessnode', 1], ['tessnode1', 408]], 'wsl_not_answering', null, NOT_ANSWERING],
    [[['tessnode', 404], ['tessnode1', 408]], 'wsl_not_answering', null, NOT_ANSWERING],
    [[['tessnode', 408], ['tessnode1', 0]], 'node_ready', 'tessnode1', READY],
    [
      [['Tessnode', 0], ['my-tessnode', 0], ['tessnode2', 0, 'Uninstalling']],
      'wsl_missing',
      null,
      'You are ready to install your first Tessnode!',
    ],
  ] as Array<[Array<[string, number, string?]>, string, string | null, string]>)(
    '%j ends in %s',
    async (found, state, taken, text) => {
      const { fake, onInstallComplete } = showWizard(nodeCheck(readyForRequirements(installFakeBridge()), found));
      await waitFor(() => expect(wizardState()).toBe(state));
      await waitFor(() => expect(loggedLines(fake, 'wsl')).toContain('checkNodeStatus finally block - resetting checking flag'));
      expect(status()).toBe(text);
      expect(localStorage.getItem(STORAGE_KEYS.NODE_INSTANCE_NAME)).toBe(taken);
      expect(onInstallComplete.mock.calls).toEqual(taken ? [[true]] : []);
      // Install Node only where no node is known to be there.
      expect(screen.queryByTestId('install-node') !== null).toBe(['wsl_missing', 'service_missing'].includes(state));
      expect(screen.queryByTestId('wsl-not-answering') !== null).toBe(state === 'wsl_not_answering');
      const candidates = found.filter(([name, , s]) => name.startsWith('tessnode') && s !== 'Uninstalling');
      expect(fake.callsOf('check_multiple_tnd_service_status_with_streaming')).toEqual(
        candidates.length ? [{ instanceNames: candidates.map(([name]) => name) }] : [],
      );
      if (taken) expect(screen.getByText('Instance: ' + taken)).toBeInTheDocument();
    },
  );

  it('logs every stage and keeps the first node taken', async () => {
    const { fake } = showWizard(
      nodeCheck(readyForRequirements(installFakeBridge()), [
        ['tessnode', 3],
        ['tessnode1', 0],
      ]),
    );
    await waitFor(() => expect(loggedLines(fake, 'wsl')).toContain('checkNodeStatus finally block - resetting checking flag'));
    expect(loggedLines(fake, 'wsl')).toEqual([
      'checkNodeStatus started',
      'Calling getWslInstances...',
      'getWslInstances returned: 2 instances',
      'Filtered tessnode instances (excluding Uninstalling): 2 instances',
      'Calling checkMultipleTndServiceStatusWithStreaming for: tessnode, tessnode1',
      'TND check started for: tessnode, tessnode1',
      'TND check result for tessnode: 3',
      'TND check result for tessnode1: 0',
      'TND check complete with results: [{"name":"tessnode","status":3},{"name":"tessnode1","status":0}]',
      'checkNodeStatus completed - checkComplete: true, foundWorkingInstance: true',
      'checkNodeStatus finally block - resetting checking flag',
    ]);
    // Shown by a render of the wizard, not in step with its log.
    await waitFor(() => {
      expect(screen.getByText('Instance: tessnode')).toBeInTheDocument();
      expect(status()).toBe('Tessnode is ready!');
    });
  });

  it('stops waiting as soon as a node is taken, looking every 100 ms', async () => {
    const fake = readyForRequirements(installFakeBridge())
      .on('get_wsl_instances', { answer: [{ name: 'tessnode', state: 'Stopped', version: '2', is_default: true }] })
      .on('check_multiple_tnd_service_status_with_streaming', {
        answer: started(),
        after: [['tnd_check_result', { index: 0, instance_name: 'tessnode', status: 0 }]],
      });
    showWizard(fake);
    await waitFor(() => expect(wizardState()).toBe('node_ready'));
    await waitFor(() =>
      expect(loggedLines(fake, 'wsl')).toContain('checkNodeStatus completed - checkComplete: false, foundWorkingInstance: true'),
    );
  });

  it.each([
    ['the instance list fails', (f: FakeBridge) => f.on('get_wsl_instances', { reject: 'wsl.exe failed' }), 'wsl.exe failed'],
    [
      'the service check is refused',
      (f: FakeBridge) =>
        nodeCheck(f, [['tessnode', 0]]).on('check_multiple_tnd_service_status_with_streaming', { reject: 'invalid args' }),
      'Error checking TND service status: invalid args',
    ],
  ])('reports an error when %s, and checks again on Try Again', async (_name, breakIt, cause) => {
    const fake = readyForRequirements(installFakeBridge());
    breakIt(fake);
    showWizard(fake);
    await waitFor(() => expect(wizardState()).toBe('error'));
    expect(status()).toBe('Error checking system status');
    await waitFor(() => expect(loggedLines(fake, 'wsl')).toContain('Error checking node status: ' + cause));
    await waitFor(() => expect(loggedLines(fake, 'wsl')).toContain('checkNodeStatus finally block - resetting checking flag'));
    nodeCheck(fake, []);
    fireEvent.click(screen.getByRole('button', { name: 'Try Again' }));
    await waitFor(() => expect(wizardState()).toBe('wsl_missing'));
  });
});

/** Moves fake time on, then lets the answers and events it set off be handled. */
const advance = (ms = 0) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
  });
const never = () => new Promise(() => {});
/** Lets fake time pass a millisecond at a time until `done` holds; fails after many. */
async function untilHolds(done: () => boolean) {
  for (let round = 0; round < 200 && !done(); round++) await advance(1);
  expect(done()).toBe(true);
}

describe('waits that WSL does not end', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const SERVICE_CHECK = 'check_multiple_tnd_service_status_with_streaming';
  it.each([
    [
      'the instance list never answers',
      (f: FakeBridge) => f.on('get_wsl_instances', never),
      'get_wsl_instances',
      NODE_CHECK_LIST_LIMIT_MS,
      'error',
      'Error checking node status: getWslInstances did not answer within 60 s',
    ],
    [
      'the service check never answers',
      (f: FakeBridge) => nodeCheck(f, [['tessnode', 0]]).on(SERVICE_CHECK, never),
      SERVICE_CHECK,
      nodeCheckServiceLimitMs(1),
      'wsl_not_answering',
      'TND check did not complete within 150 s',
    ],
    [
      'the service check never completes',
      (f: FakeBridge) =>
        nodeCheck(f, [
          ['tessnode', 0],
          ['tessnode1', 0],
        ]).on(SERVICE_CHECK, {
          answer: started(),
          after: [['tnd_check_result', { index: 0, instance_name: 'tessnode', status: 4 }]],
        }),
      SERVICE_CHECK,
      nodeCheckServiceLimitMs(2),
      'wsl_not_answering',
      'TND check did not complete within 240 s',
    ],
  ])('%s: the check ends at its limit, gives its buttons back and ignores what comes late', async (_, hang, call, limit, state, cause) => {
    const fake = readyForRequirements(installFakeBridge());
    hang(fake);
    const { onInstallComplete } = showWizard(fake);
    await advance();
    expect(fake.callsOf(call)).toHaveLength(1);
    await advance(limit - 1);
    expect(wizardState()).toBe('checking');
    expect(screen.getByTestId('wizard-busy')).toBeDisabled();

    await advance(1);
    expect(wizardState()).toBe(state);
    expect(loggedLines(fake, 'wsl')).toContain(cause);
    expect(loggedLines(fake, 'wsl').at(-1)).toBe('checkNodeStatus finally block - resetting checking flag');
    expect(screen.queryByTestId('install-node')).not.toBeInTheDocument();

    // The abandoned check's answers, should they still come, change nothing.
    act(() => {
      fake.emit('tnd_check_result', { index: 1, instance_name: 'tessnode1', status: 0 });
      fake.emit('tnd_check_complete', { results: [['tessnode', 404]] });
    });
    await advance();
    expect(wizardState()).toBe(state);
    expect(localStorage.getItem(STORAGE_KEYS.NODE_INSTANCE_NAME)).toBeNull();
    expect(onInstallComplete).not.toHaveBeenCalled();

    // WSL answers again: Try Again finds the node.
    nodeCheck(fake, [['tessnode', 2]]);
    fireEvent.click(screen.getByRole('button', { name: 'Try Again' }));
    await advance();
    expect(wizardState()).toBe('node_ready');
    expect(onInstallComplete.mock.calls).toEqual([[true]]);
  });

  /**
   * The installation with one long step held until the test ends it (drive C: unread: no dialog);
   * answers when that step's command was called.
   */
  async function installHolding(command: string) {
    let calledAt = NaN;
    const fake = installationSucceeds(nodeCheck(readyForRequirements(installFakeBridge()), []))
      .on('get_disk_space_for_path', { answer: { success: false, message: 'Access is denied.' } })
      .on(command, () => {
        calledAt = Date.now();
        return started();
      });
    showWizard(fake);
    await advance();
    fireEvent.click(screen.getByTestId('install-node'));
    await untilHolds(() => fake.callsOf(command).length === 1);
    return { fake, calledAt };
  }
  const row = (id: string) => screen.getByTestId(`step-${id}`);

  it.each([
    ['create_instance', 'import_wsl_from_rootfs_with_streaming', 'wsl_import_complete', { exit_code: 0, instance_name: 'tessnode', rootfs_path: ROOTFS, success: true }],
    ['setup_docker', 'create_docker_data_image_with_streaming', 'docker_data_complete', { exit_code: 0, instance_name: 'tessnode', size_gb: 202, success: true }],
    ['install_tnd', 'install_tnd_service_with_streaming', 'tnd_install_complete', { exit_code: 0, instance_name: 'tessnode', node_token: TOKEN, success: true }],
  ] as Array<[StepId, string, string, object]>)(
    '%s: past its usual time the step says that it still runs, and the page ends nothing',
    async (id, command, completeEvent, payload) => {
      const { fake, calledAt } = await installHolding(command);
      await advance(calledAt + SLOW_STEP_MS[id]! - 1 - Date.now());
      expect(row(id).dataset.active).toBe('true');
      expect(screen.queryByTestId('step-slow')).not.toBeInTheDocument();

      await advance(1);
      const notice = within(row(id)).getByTestId('step-slow');
      expect(notice).toHaveTextContent('This is taking longer than usual, but it is still running.');
      expect(scrolledIntoView).toContain(notice);
      // Hours later the step still runs, still waited for.
      const calls = commandsCalled(fake).length;
      await advance(4 * 60 * 60_000);
      expect(commandsCalled(fake)).toHaveLength(calls);
      expect(fake.listenerCount(completeEvent)).toBe(1);
      expect(row(id).dataset.active).toBe('true');
      expect(screen.getAllByTestId('step-slow')).toHaveLength(1);

      act(() => fake.emit(completeEvent, payload));
      await untilHolds(() => screen.queryByTestId('token-card') !== null);
      expect(row(id).dataset.completed).toBe('true');
      expect(screen.queryByTestId('step-slow')).not.toBeInTheDocument();
    },
  );
});

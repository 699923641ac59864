import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { STORAGE_KEYS } from '../../services/storageService';
import { DEFAULT_OS, installFakeBridge, started, type FakeBridge } from '../../test/fakeBridge';
import { renderPage } from '../../test/render';
import { HEALTHY_DIAGNOSTICS, diskReport, nodeCheck, ok, readyForRequirements } from '../../test/scriptedComputer';
import { Onboarding } from './Onboarding';


let consoleError: MockInstance<typeof console.error>;
beforeEach(() => {
  localStorage.setItem('language', 'en');
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

function showOnboarding(fake: FakeBridge) {
  const onComplete = vi.fn();
  const view = renderPage(<Onboarding onComplete={onComplete} />);
  return { fake, onComplete, ...view };
}

const row = (key: string) => screen.getByTestId('requirement-' + key);
const checkAgain = () => screen.getByRole('button', { name: 'Check Again' });
const continueButton = () => screen.getByTestId('continue');
const errorAlert = () => screen.queryByTestId('onboarding-error')?.textContent ?? null;

async function toRequirements() {
  fireEvent.click(screen.getByTestId('accept-terms'));
  await screen.findByTestId('system-info');
}

/** The checks have run through and the diagnostics, if any, are over. */
async function checksSettled() {
  await waitFor(() => {
    expect(row('diskSpaceAvailable')).not.toHaveTextContent(/Loading|Unknown/);
    expect(checkAgain()).not.toHaveAttribute('data-loading');
  });
}

const wslMissing = (f: FakeBridge) =>
  f.on('check_wsl_available', {
    answer: started(),
    after: [['wsl_available_complete', { success: false, message: 'WSL is not installed' }]],
  });

interface RequirementCase {
  name: string;
  os?: Partial<typeof DEFAULT_OS>;
  tweak?: (fake: FakeBridge) => void;
  rows: Record<string, string>;
  shown?: string[];
  hidden?: string[];
  error: string | null;
  canContinue: boolean;
}

const requirementCases: RequirementCase[] = [
  {
    name: 'Windows 11 with everything in place',
    rows: {
      windowsVersionSupported: 'Supported (1903+)',
      architectureSupported: 'Compatible (x64/ARM64)',
      virtualizationEnabled: 'Enabled',
      wslInstalled: 'Installed',
      diskSpaceAvailable: 'Sufficient',
    },
    shown: ['Windows 11', 'Build 22631', 'x86_64'],
    hidden: ['WSL Configuration Issues', 'Setup WSL (Requires Admin Privileges)'],
    error: null,
    canContinue: true,
  },
  {
    name: 'Windows 10 build 17763: the version fails but never blocks',
    os: { version: '10.0.17763' },
    rows: { windowsVersionSupported: 'Not Supported', diskSpaceAvailable: 'Sufficient' },
    shown: ['Windows 10', 'Build 17763', 'Your Windows version is not supported. WSL requires Windows 10 version 1903 or later.'],
    error: null,
    canContinue: true,
  },
  {
    name: 'no fixed drive with 202 GB free',
    tweak: (f) =>
      f.on('get_all_drives_space', {
        answer: ok(JSON.stringify([{ drive: 'C:', path: 'C:\\', free_gb: 120, total_gb: 256, meets_requirements: false }])),
      }),
    rows: { diskSpaceAvailable: 'Insufficient' },
    shown: ['Insufficient disk space. Tessnode requires at least 202GB of free space.'],
    error: null,
    canContinue: false,
  },
  {
    name: 'the drive list fails and C: has exactly 202 GB free',
    tweak: (f) =>
      f.on('get_all_drives_space', { reject: 'query failed' }).on('get_disk_space_for_path', { answer: diskReport(202) }),
    rows: { diskSpaceAvailable: 'Sufficient' },
    error: null,
    canContinue: true,
  },
  {
    name: 'WSL missing on a computer that could run it',
    tweak: wslMissing,
    rows: { wslInstalled: 'Not Installed', virtualizationEnabled: 'Enabled' },
    shown: [
      'WSL is not installed but your system meets the requirements. You can install it through the setup process.',
      'Setup WSL (Requires Admin Privileges)',
    ],
    error: 'WSL is not installed or configured properly.',
    canContinue: false,
  },
  {
    name: 'WSL missing and virtualization off',
    tweak: (f) =>
      wslMissing(f).on('check_virtualization_enabled', {
        answer: started(),
        after: [['virtualization_complete', { success: false, message: 'Virtualization is disabled' }]],
      }),
    rows: { wslInstalled: 'Not Installed', virtualizationEnabled: 'Disabled' },
    shown: ['Virtualization is probably not enabled/supported.'],
    hidden: ['Setup WSL (Requires Admin Privileges)', 'WSL is not installed but your system meets the requirements.'],
    error: 'WSL is not installed or configured properly.',
    canContinue: false,
  },
  {
    name: 'the diagnostics report a missing kernel (-444)',
    tweak: (f) =>
      f
        .on('run_diagnostics_with_streaming', {
          answer: started(),
          after: [
            [
              'diagnostics_complete',
              {
                success: false,
                message: 'WSL kernel is missing',
                error_code: -444,
                diagnostics: { wsl_enabled: true, vm_platform_enabled: true, kernel_missing: true, fix_commands: null },
              },
            ],
          ],
        })
        .on('check_wsl_status_with_streaming', {
          answer: started(),
          after: [['wsl_status_complete', { success: false, message: 'Default Version: 2\nThe WSL 2 kernel file is not found.' }]],
        }),
    rows: { wslInstalled: 'Installed' },
    shown: [
      'WSL Configuration Issues',
      'WSL kernel is missing or outdated (Error code: -444)',
      'The WSL 2 kernel file is not found. You need to update the WSL kernel.',
      'Update WSL Kernel',
    ],
    hidden: ['Setup WSL (Requires Admin Privileges)'],
    error: 'WSL kernel is missing or outdated. You need to update the WSL kernel.',
    canContinue: false,
  },
  {
    name: 'the diagnostics find the WSL features off',
    tweak: (f) =>
      f.on('run_diagnostics_with_streaming', {
        answer: started(),
        after: [
          [
            'diagnostics_complete',
            {
              success: false,
              message: 'WSL feature is not enabled',
              error_code: 50,
              diagnostics: { wsl_enabled: false, vm_platform_enabled: false, kernel_missing: false, fix_commands: null },
            },
          ],
        ],
      }),
    rows: { wslInstalled: 'Installed' },
    shown: [
      'Manual Setup Required:',
      'Virtual Machine Platform is not enabled. Please enable it through Windows Features.',
    ],
    hidden: ['WSL kernel is missing or outdated (Error code: -444)'],
    error: 'WSL feature is not enabled',
    canContinue: false,
  },
  {
    name: 'a computer that is not Windows',
    os: { platform: 'linux', version: '6.1.0' },
    rows: { windowsVersionSupported: 'Not Supported', wslInstalled: 'Installed' },
    shown: ['linux'],
    error: 'This application requires Windows to manage WSL instances.',
    canContinue: false,
  },
];

describe('requirements', () => {
  it.each(requirementCases)('$name', async (c) => {
    const fake = readyForRequirements(installFakeBridge({ ...DEFAULT_OS, ...c.os }));
    c.tweak?.(fake);
    showOnboarding(fake);
    await toRequirements();
    await checksSettled();
    for (const [key, text] of Object.entries(c.rows)) expect(row(key)).toHaveTextContent(text);
    for (const text of c.shown ?? []) expect(screen.getAllByText(text, { exact: false }).length).toBeGreaterThan(0);
    for (const text of c.hidden ?? []) expect(screen.queryByText(text, { exact: false })).not.toBeInTheDocument();
    expect(errorAlert()).toBe(c.error);
    if (c.canContinue) expect(continueButton()).toBeEnabled();
    else expect(continueButton()).toBeDisabled();
    // The architecture as the system gives it, not upper-cased by the badge.
    expect(screen.getByTestId('arch-badge')).toHaveTextContent(c.os?.arch ?? DEFAULT_OS.arch);
    expect(screen.getByTestId('arch-badge')).toHaveStyle({ textTransform: 'none' });
  });

  it('shows the WSL status text of a missing kernel as printed', async () => {
    const kernelCase = requirementCases.find((c) => c.name.includes('-444'))!;
    const fake = readyForRequirements(installFakeBridge());
    kernelCase.tweak!(fake);
    showOnboarding(fake);
    await toRequirements();
    await checksSettled();
    expect(screen.getByTestId('wsl-status-text').textContent).toBe('Default Version: 2\nThe WSL 2 kernel file is not found.');
  });

  it('checks one requirement after another and stops at a check that throws', async () => {
    const fake = readyForRequirements(installFakeBridge()).on('check_virtualization_enabled', { reject: 'no such command' });
    showOnboarding(fake);
    await toRequirements();
    await waitFor(() => expect(consoleError).toHaveBeenCalledWith('Failed to check system requirements:', 'no such command'));
    // The rows show it only once the page has rendered the end of the checks.
    await waitFor(() => {
      expect(row('architectureSupported')).toHaveTextContent('Compatible (x64/ARM64)');
      for (const key of ['virtualizationEnabled', 'wslInstalled', 'diskSpaceAvailable']) {
        expect(row(key)).toHaveTextContent('Unknown');
      }
    });
    expect(fake.callsOf('check_wsl_available')).toEqual([]);
    expect(fake.callsOf('run_diagnostics_with_streaming')).toEqual([]);
    expect(continueButton()).toBeDisabled();
  });

  it('enables Continue while the diagnostics still run, and keeps the last summary during Check Again', async () => {
    const fake = readyForRequirements(installFakeBridge()).on('run_diagnostics_with_streaming', { answer: started() });
    showOnboarding(fake);
    await toRequirements();
    await waitFor(() => expect(continueButton()).toBeEnabled());
    expect(checkAgain()).toHaveAttribute('data-loading');
    act(() => fake.emit('diagnostics_complete', HEALTHY_DIAGNOSTICS));
    await waitFor(() => expect(checkAgain()).not.toHaveAttribute('data-loading'));

    // The second run waits on virtualization; the rows go back to pending but Continue stays.
    fake.on('check_virtualization_enabled', { answer: started() });
    fireEvent.click(checkAgain());
    await waitFor(() => expect(row('virtualizationEnabled')).toHaveTextContent('Loading...'));
    expect(row('diskSpaceAvailable')).toHaveTextContent('Unknown');
    expect(continueButton()).toBeEnabled();
    expect(fake.callsOf('check_virtualization_enabled')).toHaveLength(2);
  });

  it('moves on only forward, to the node installation', async () => {
    const fake = nodeCheck(readyForRequirements(installFakeBridge()), [['tessnode', 0]]);
    showOnboarding(fake);
    await toRequirements();
    await waitFor(() => expect(continueButton()).toBeEnabled());
    fireEvent.click(continueButton());
    await screen.findByTestId('node-installation');
    expect(screen.queryByTestId('system-info')).not.toBeInTheDocument();
    expect(screen.queryByTestId('accept-terms')).not.toBeInTheDocument();
  });
});

describe('Get Started', () => {
  async function toGetStarted() {
    await toRequirements();
    await waitFor(() => expect(continueButton()).toBeEnabled());
    fireEvent.click(continueButton());
    const getStarted = await screen.findByTestId('get-started');
    await waitFor(() => expect(getStarted).toBeEnabled());
    return getStarted;
  }

  it.each([
    // stored preferences, start with Windows already on, the calls expected
    [null, false, ['plugin:autostart|is_enabled', 'plugin:autostart|enable']],
    [{ autoStart: true }, true, ['plugin:autostart|is_enabled']],
    [{ autoStart: false }, false, []],
    [{}, false, []],
  ])('with preferences %j and autostart %s calls %j', async (prefs, enabled, calls) => {
    if (prefs) localStorage.setItem(STORAGE_KEYS.USER_PREFERENCES, JSON.stringify(prefs));
    const fake = nodeCheck(readyForRequirements(installFakeBridge()), [['tessnode', 3]])
      .on('plugin:autostart|is_enabled', { answer: enabled })
      .on('plugin:autostart|enable', { answer: null });
    const { onComplete } = showOnboarding(fake);
    const getStarted = await toGetStarted();
    expect(localStorage.getItem(STORAGE_KEYS.ONBOARDING_COMPLETE)).toBeNull();
    fireEvent.click(getStarted);
    fireEvent.click(getStarted);
    await waitFor(() => expect(onComplete).toHaveBeenCalled());
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(STORAGE_KEYS.ONBOARDING_COMPLETE)).toBe('true');
    expect(fake.callLog().filter((c) => c.startsWith('plugin:autostart'))).toEqual(calls);
  });

  it('finishes even when start with Windows cannot be switched on', async () => {
    const fake = nodeCheck(readyForRequirements(installFakeBridge()), [['tessnode', 0]]).on('plugin:autostart|is_enabled', {
      reject: 'not allowed',
    });
    const { onComplete } = showOnboarding(fake);
    const getStarted = await toGetStarted();
    fireEvent.click(getStarted);
    await waitFor(() => expect(onComplete).toHaveBeenCalledTimes(1));
    expect(consoleError).toHaveBeenCalledWith('Failed to enable autostart:', 'not allowed');
  });
});

describe('WSL installation and kernel update', () => {
  const dialog = () => screen.getByTestId('command-progress');
  const logBox = () => screen.getByTestId('command-log').textContent;
  const closeX = () => document.querySelector('.mantine-Modal-close');

  it('installs WSL, shows only the latest line, and offers the restart', async () => {
    const fake = wslMissing(readyForRequirements(installFakeBridge()))
      .on('install_wsl_with_streaming', { answer: started('WSL installation started in background') })
      .on('restart_computer', { answer: ok('Restart scheduled') });
    showOnboarding(fake);
    await toRequirements();
    fireEvent.click(await screen.findByRole('button', { name: 'Setup WSL (Requires Admin Privileges)' }));
    await screen.findByTestId('command-progress');
    expect(screen.getByText('Installing WSL')).toBeInTheDocument();
    expect(logBox()).toBe('Starting WSL installation...\nRunning: wsl.exe --install --no-distribution');
    expect(within(dialog()).getByText('Command running...')).toBeInTheDocument();
    expect(closeX()).toBeNull();
    await waitFor(() => expect(fake.listenerCount('wsl_install_complete')).toBe(1));

    // Each event reaches the dialog through the service; wait for the line it shows.
    act(() => fake.emit('wsl_install_output', 'Downloading: 10%'));
    act(() => fake.emit('wsl_install_output', 'Downloading: 60%'));
    await waitFor(() => expect(logBox()).toBe('Downloading: 60%'));
    act(() => fake.emit('wsl_install_error', 'The requested operation requires elevation.'));
    await waitFor(() => expect(logBox()).toBe('Error: The requested operation requires elevation.'));
    act(() => fake.emit('wsl_install_complete', { success: true, exit_code: 0 }));

    await waitFor(() =>
      expect(logBox()).toBe(
        'WSL installation completed successfully!\nA system restart is required to complete the installation.',
      ),
    );
    expect(within(dialog()).getByText('Installation completed - restart required')).toBeInTheDocument();
    expect(within(dialog()).getByText(/After restarting, please open this application again/)).toBeInTheDocument();
    expect(closeX()).toBeNull();
    expect(within(dialog()).getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Restart PC Now',
      'Close (Restart Later)',
    ]);

    fireEvent.click(within(dialog()).getByRole('button', { name: 'Restart PC Now' }));
    await waitFor(() => expect(logBox()).toBe('System restart initiated successfully.\n'));
    expect(fake.callsOf('restart_computer')).toEqual([{}]);

    fireEvent.click(within(dialog()).getByRole('button', { name: 'Close (Restart Later)' }));
    await waitFor(() => expect(screen.queryByTestId('command-progress')).not.toBeInTheDocument());
  });

  it.each([
    ['a failed installation', 'install', { success: false, exit_code: 1 }, 'Command failed', 'WSL installation failed with exit code: 1', ['Close (Restart Later)']],
    ['a successful kernel update', 'update', { success: true, exit_code: 0 }, 'Command completed successfully', 'WSL kernel updated successfully!', ['Close']],
    ['a failed kernel update', 'update', { success: false, exit_code: 5 }, 'Command failed', 'Update failed with exit code: 5', ['Close and Try Again']],
  ] as const)('%s ends with its line and buttons', async (_name, kind, outcome, statusText, line, buttons) => {
    const kernel = requirementCases.find((c) => c.name.includes('-444'))!;
    const fake = readyForRequirements(installFakeBridge())
      .on('install_wsl_with_streaming', { answer: started(), after: [['wsl_install_complete', outcome]] })
      .on('update_wsl_kernel_with_streaming', {
        answer: started(),
        after: [['wsl_update_output', 'Checking for updates.'], ['wsl_update_complete', outcome]],
      });
    if (kind === 'install') wslMissing(fake);
    else kernel.tweak!(fake);
    showOnboarding(fake);
    await toRequirements();
    const label = kind === 'install' ? 'Setup WSL (Requires Admin Privileges)' : 'Update WSL Kernel';
    fireEvent.click(await screen.findByRole('button', { name: label }));
    await waitFor(() => expect(within(dialog()).getByText(statusText)).toBeInTheDocument());
    expect(screen.getByText(kind === 'install' ? 'Installing WSL' : 'Updating WSL Kernel')).toBeInTheDocument();
    expect(logBox()).toBe(line);
    expect(within(dialog()).getAllByRole('button').map((b) => b.textContent)).toEqual(buttons);
    expect(screen.queryByText(/After restarting/)).not.toBeInTheDocument();
    expect(closeX() !== null).toBe(kind === 'update');

    fireEvent.click(within(dialog()).getByRole('button', { name: buttons[0] }));
    await waitFor(() => expect(screen.queryByTestId('command-progress')).not.toBeInTheDocument());
  });

  it('asks for the restart once, however often Restart PC Now is pressed', async () => {
    let answer!: (value: unknown) => void;
    const fake = wslMissing(readyForRequirements(installFakeBridge()))
      .on('install_wsl_with_streaming', { answer: started(), after: [['wsl_install_complete', { success: true, exit_code: 0 }]] })
      .on('restart_computer', () => new Promise((resolve) => (answer = resolve)));
    showOnboarding(fake);
    await toRequirements();
    fireEvent.click(await screen.findByRole('button', { name: 'Setup WSL (Requires Admin Privileges)' }));
    const restart = await within(await screen.findByTestId('command-progress')).findByRole('button', { name: 'Restart PC Now' });
    fireEvent.click(restart);
    fireEvent.click(restart);
    expect(restart).toHaveAttribute('data-loading', 'true');
    answer(ok('Restart scheduled'));
    await waitFor(() => expect(logBox()).toBe('System restart initiated successfully.\n'));
    // Under way: a further press could only fail.
    fireEvent.click(restart);
    await act(async () => {});
    expect(fake.callsOf('restart_computer')).toEqual([{}]);
    expect(logBox()).toBe('System restart initiated successfully.\n');
  });

  it('ends the dialog with the error when the installation call is refused', async () => {
    const fake = wslMissing(readyForRequirements(installFakeBridge())).on('install_wsl_with_streaming', {
      reject: 'Command install_wsl_with_streaming not found',
    });
    showOnboarding(fake);
    await toRequirements();
    fireEvent.click(await screen.findByRole('button', { name: 'Setup WSL (Requires Admin Privileges)' }));
    await waitFor(() => expect(within(dialog()).getByText('Command failed')).toBeInTheDocument());
    expect(logBox()).toBe('Error: Error executing command: Command install_wsl_with_streaming not found');
    expect(within(dialog()).getByRole('button', { name: 'Close (Restart Later)' })).toBeInTheDocument();
  });
});

describe('language menu', () => {
  it('lists the three languages with flags and switches the page at once', async () => {
    const fake = readyForRequirements(installFakeBridge());
    showOnboarding(fake);
    fireEvent.click(screen.getByRole('button', { name: 'Change language' }));
    const items = await screen.findAllByRole('menuitem');
    expect(items.map((i) => i.textContent)).toEqual(['🇺🇸English', '🇩🇪Deutsch', '🇨🇳中文']);
    expect(items[0]).toHaveAttribute('aria-current', 'true');
    fireEvent.click(items[1]);
    expect(await screen.findByRole('button', { name: 'Bedingungen akzeptieren' })).toBeInTheDocument();
    expect(localStorage.getItem('language')).toBe('de');
  });
});

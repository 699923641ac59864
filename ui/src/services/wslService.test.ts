import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { DEFAULT_OS, installFakeBridge, settle, started, type FakeBridge } from '../test/fakeBridge';
import { WSL_DID_NOT_ANSWER } from './serviceState';
import { wslService } from './wslService';

let consoleError: MockInstance<typeof console.error>;
beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

const RESULT = { success: true, message: 'done', error_code: null, diagnostics: null };

describe('plain command calls', () => {
  // method, arguments, command, argument object, console text, failure record prefix
  const cases: Array<[string, unknown[], string, Record<string, unknown>, string, string]> = [
    ['restartComputer', [], 'restart_computer', {}, 'Failed to restart computer:', 'Error executing command: '],
    ['openWslTerminal', ['tessnode'], 'open_wsl_terminal', { instanceName: 'tessnode', user: 'tess', workingDirectory: '/home/tess' }, 'Failed to open WSL terminal:', 'Error opening terminal: '],
    ['exportTndIdentity', ['tessnode', 'C:\\data'], 'export_tnd_identity', { instanceName: 'tessnode', hostDestinationPath: 'C:\\data' }, 'Failed to export TND identity:', 'Error exporting TND identity: '],
    ['deleteNode', ['tessnode1'], 'delete_wsl_instance', { instanceName: 'tessnode1' }, 'Failed to delete WSL instance:', 'Error deleting WSL instance: '],
    ['copyIdentityFileToWsl', ['tessnode', 'C:\\k.ident'], 'copy_identity_file_to_wsl', { instanceName: 'tessnode', sourcePath: 'C:\\k.ident' }, 'Failed to copy identity file to WSL:', 'Error copying identity file to WSL: '],
    ['configureWslMemory', [12, 0], 'configure_wsl_memory', { memoryGb: 12, diskGb: 0 }, 'Failed to configure WSL memory:', 'Error configuring WSL memory: '],
    ['shutdownWsl', [], 'shutdown_wsl', {}, 'Failed to shutdown WSL:', 'Error shutting down WSL: '],
  ];

  it.each(cases)('%s calls its command and hands the answer on', async (method, args, cmd, expectedArgs) => {
    const unsuccessful = { success: false, message: 'exit 1', error_code: 1, diagnostics: null };
    const fake = installFakeBridge().on(cmd, { answer: unsuccessful });
    const call = (wslService as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[method];
    expect(await call(...args)).toEqual(unsuccessful);
    expect(fake.calls).toEqual([{ cmd, args: expectedArgs }]);
  });

  it.each(cases)('%s turns a rejected call into a failure record', async (method, args, cmd, _a, consoleText, prefix) => {
    installFakeBridge().on(cmd, { reject: `invalid args for command ${cmd}` });
    const call = (wslService as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[method];
    expect(await call(...args)).toEqual({ success: false, message: `${prefix}invalid args for command ${cmd}` });
    expect(consoleError).toHaveBeenCalledWith(consoleText, `invalid args for command ${cmd}`);
  });

  it('answers the defaults of the calls that have them', async () => {
    installFakeBridge();
    expect(await wslService.findNextTessnodeName()).toBe('tessnode');
    expect(await wslService.startBackgroundProcessOnInstance('tessnode')).toBe(false);
    await expect(wslService.getWslInstances()).rejects.toBe('Command get_wsl_instances not found');
    expect(consoleError.mock.calls.map((c) => c[0])).toEqual([
      'Error finding next tessnode name:',
      '[ERROR] Error starting background process:',
      'Failed to get WSL instances:',
    ]);
  });

  it('gives no name when WSL did not answer its list, since any name may be taken', async () => {
    installFakeBridge().on('find_next_tessnode_name', { reject: WSL_DID_NOT_ANSWER });
    await expect(wslService.findNextTessnodeName()).rejects.toBe(WSL_DID_NOT_ANSWER);
  });

  it("knows the program's word for WSL not answering as the program writes it", () => {
    // The page tells a rejection by this text: the two copies must not drift apart.
    const header = readFileSync(join(process.cwd(), '../src/wsl/time_limits.hpp'), 'utf8');
    expect(header.replace(/"\s+"/g, '')).toContain(`"${WSL_DID_NOT_ANSWER}"`);
  });

  it('reduces the keep-alive answer to its success', async () => {
    const fake = installFakeBridge().on('start_background_process_on_instance', { answer: RESULT });
    expect(await wslService.startBackgroundProcessOnInstance('tessnode2')).toBe(true);
    expect(fake.calls[0].args).toEqual({ instanceName: 'tessnode2' });
  });

  it.each([
    [{ ...RESULT, error_code: 0 }, 0, 'running', true],
    [{ ...RESULT, error_code: 3 }, 3, 'stopped', false],
    [{ ...RESULT, success: false, error_code: 404 }, 404, 'stopped', false],
    [{ ...RESULT, error_code: null }, -1, 'stopped', false],
  ])('service status of %j', async (answer, code, text, active) => {
    installFakeBridge().on('check_tnd_service_status', { answer });
    const status = await wslService.checkTndServiceStatus('tessnode');
    expect(status).toMatchObject({ status_code: code, status_text: text, is_active: active });
    expect(new Date(status.last_checked).toISOString()).toBe(status.last_checked);
  });

  it('reports a service status of -1 when the call fails', async () => {
    installFakeBridge();
    expect(await wslService.checkTndServiceStatus('tessnode')).toMatchObject({
      status_code: -1,
      status_text: 'stopped',
      is_active: false,
    });
  });
});

describe('operating-system values', () => {
  it('reads them from the start-up data', async () => {
    installFakeBridge({ ...DEFAULT_OS, version: '10.0.19045.3803' });
    expect(await wslService.getSystemInfo()).toEqual({ platform: 'windows', version: '10.0.19045.3803', arch: 'x86_64' });
    expect(await wslService.getDetailedWindowsInfo()).toEqual({
      friendlyName: 'Windows 10 (Build 19045)',
      fullVersion: '10.0.19045.3803',
      isWindows11: false,
      buildNumber: '19045',
    });
    expect(await wslService.getWindowsVersionInfo()).toBe('Windows 10 (Build 19045)');
    expect(await wslService.isWindows11OrLater()).toBe(false);
    expect(await wslService.checkIsWindows()).toEqual({ success: true, message: 'Operating system is Windows' });
    expect(await wslService.checkArchitectureSupport()).toEqual({
      success: true,
      message: 'System architecture (x86_64) supports WSL2',
    });
  });

  it('names another platform and an unsupported architecture', async () => {
    installFakeBridge({ ...DEFAULT_OS, platform: 'linux', arch: 'x86', version: '6.1' });
    expect(await wslService.checkIsWindows()).toEqual({ success: false, message: 'Operating system is linux, not Windows' });
    expect(await wslService.checkArchitectureSupport()).toEqual({
      success: false,
      message: 'System architecture (x86) does not support WSL2. WSL2 requires x64 or ARM64 architecture.',
    });
    expect((await wslService.getDetailedWindowsInfo()).buildNumber).toBe('Unknown');
  });

  it('falls back to its failure values without the start-up data', async () => {
    installFakeBridge(null);
    await expect(wslService.getSystemInfo()).rejects.toThrow();
    expect(await wslService.getWindowsVersionInfo()).toBe('Unknown Windows version');
    expect(await wslService.isWindows11OrLater()).toBe(false);
    expect(await wslService.getDetailedWindowsInfo()).toEqual({
      friendlyName: 'Unknown Windows version',
      fullVersion: 'Unknown',
      isWindows11: false,
      buildNumber: 'Unknown',
    });
    expect((await wslService.checkIsWindows()).message).toMatch(/^Error checking operating system: /);
    expect((await wslService.checkArchitectureSupport()).message).toMatch(/^Error checking architecture support: /);
    expect(consoleError.mock.calls.map((c) => c[0])).toContain('Failed to check architecture support:');
  });
});

describe('operations that end with one completion event', () => {
  it('listens before the call and completes from a completion that beats the answer', async () => {
    const fake = installFakeBridge().on('check_wsl_available', {
      before: [['wsl_available_complete', { message: 'WSL is available', success: true }]],
      answer: started(),
    });
    expect(await wslService.checkWslAvailable()).toEqual({ success: true, message: 'WSL is available' });
    expect(fake.callLog()).toEqual(['listen:wsl_available_complete', 'check_wsl_available', 'unlisten:wsl_available_complete']);
    expect(fake.listenerCount()).toBe(0);
  });

  it('streams output lines and removes every listener at the end', async () => {
    const fake = installFakeBridge().on('check_wsl_status_with_streaming', {
      answer: started(),
      after: [
        ['wsl_status_output', 'Default Version: 2'],
        ['wsl_status_error', 'warning'],
        ['wsl_status_complete', { exit_code: 0, message: 'WSL status: OK', success: true }],
      ],
    });
    const lines: string[] = [];
    const completed = vi.fn();
    const outcome = await wslService.checkWslStatusWithStreaming({
      onOutput: (l) => lines.push(`out:${l}`),
      onError: (l) => lines.push(`err:${l}`),
      onComplete: completed,
    });
    expect(outcome).toEqual({ success: true, message: 'WSL status: OK' });
    expect(completed).toHaveBeenCalledWith(outcome);
    expect(lines).toEqual(['out:Default Version: 2', 'err:warning']);
    expect(fake.callLog().slice(0, 4)).toEqual([
      'listen:wsl_status_output',
      'listen:wsl_status_error',
      'listen:wsl_status_complete',
      'check_wsl_status_with_streaming',
    ]);
    expect(fake.listenerCount()).toBe(0);
  });

  it('registers only the completion when no line callback is given', async () => {
    const fake = installFakeBridge().on('check_virtualization_enabled', {
      before: [['virtualization_complete', { message: 'Could not determine virtualization status.', success: false }]],
      answer: started(),
    });
    expect(await wslService.checkVirtualizationEnabled()).toEqual({
      success: false,
      message: 'Could not determine virtualization status.',
    });
    expect(fake.callLog()[0]).toBe('listen:virtualization_complete');
  });

  it('copies the diagnostics and ignores its null start event', async () => {
    const diagnostics = { fix_commands: null, kernel_missing: true, vm_platform_enabled: true, wsl_enabled: true };
    const fake = installFakeBridge().on('run_diagnostics_with_streaming', {
      before: [
        ['diagnostics_started', null],
        ['diagnostics_output', 'Checking WSL status...'],
      ],
      answer: started(),
      after: [['diagnostics_complete', { diagnostics, error_code: -444, message: 'WSL kernel missing', success: false }]],
    });
    const lines: string[] = [];
    const outcome = await wslService.runDiagnosticsWithStreaming({ onOutput: (l) => lines.push(l) });
    expect(outcome).toEqual({ success: false, message: 'WSL kernel missing', error_code: -444, diagnostics });
    expect(lines).toEqual(['Checking WSL status...']);
    expect(fake.callLog().slice(0, 2)).toEqual(['listen:diagnostics_started', 'listen:diagnostics_output']);
    expect(fake.listenerCount()).toBe(0);
  });

  it('fails a kernel update that ends unsuccessfully, after telling the completion callback', async () => {
    installFakeBridge().on('update_wsl_kernel_with_streaming', {
      answer: started(),
      after: [['wsl_update_complete', { exit_code: 1603, success: false }]],
    });
    const order: string[] = [];
    const run = wslService.updateWslKernelWithStreaming({
      onComplete: (o) => order.push(`complete:${o.success}:${o.exit_code}`),
    });
    await expect(run).rejects.toThrow('WSL kernel update failed with exit code: 1603');
    expect(order).toEqual(['complete:false:1603']);
  });

  it('fails with the call error when the command is rejected, leaving no listener behind', async () => {
    const fake = installFakeBridge().on('check_wsl_available', { reject: 'Command check_wsl_available not found' });
    await expect(wslService.checkWslAvailable()).rejects.toBe('Command check_wsl_available not found');
    expect(consoleError).toHaveBeenCalledWith('Failed to check WSL availability:', 'Command check_wsl_available not found');
    expect(fake.listenerCount()).toBe(0);
  });

  it('fails instead of waiting for ever when the operation did not start', async () => {
    const fake = installFakeBridge().on('check_wsl_status_with_streaming', {
      answer: { success: false, message: 'Failed to start worker thread', error_code: null, diagnostics: null },
    });
    await expect(wslService.checkWslStatus()).rejects.toThrow('Failed to start worker thread');
    expect(fake.listenerCount()).toBe(0);
  });

  it('fails instead of waiting for ever when the completion listener is refused', async () => {
    const fake = installFakeBridge().on('check_wsl_available', { answer: started() });
    const listenRefused = fake.bridge.invoke;
    fake.bridge.invoke = (cmd, args) =>
      cmd === 'plugin:event|listen' ? Promise.reject('event name not allowed') : listenRefused(cmd, args);
    await expect(wslService.checkWslAvailable()).rejects.toBe('event name not allowed');
  });
});

describe('operations with a listener list', () => {
  function tndInstall(fake: FakeBridge, complete: Record<string, unknown>) {
    fake.on('install_tnd_service_with_streaming', {
      before: [['tnd_install_started', { instance_name: 'tessnode' }]],
      answer: started('TND service installation started in background for: tessnode'),
      after: [
        ['tnd_install_output', 'Starting Tessary Node installation...'],
        ['tnd_install_error', 'curl: warning'],
        ['tnd_install_complete', complete],
      ],
    });
  }

  it('registers every listener before the call and hands each payload on', async () => {
    const fake = installFakeBridge();
    const complete = { exit_code: 0, instance_name: 'tessnode', node_token: 'abc123', success: true };
    tndInstall(fake, complete);
    const seen: unknown[] = [];
    const done = new Promise((resolve) => {
      void wslService
        .installTNDServiceWithStreaming('tessnode', {
          onStarted: (p) => seen.push(['started', p]),
          onOutput: (l) => seen.push(['out', l]),
          onError: (l) => seen.push(['err', l]),
          onComplete: resolve,
        })
        .then((answer) => seen.push(['answer', answer.message]));
    });
    expect(await done).toEqual(complete);
    await settle();
    expect(seen).toEqual([
      ['started', { instance_name: 'tessnode' }],
      ['answer', 'TND service installation started in background for: tessnode'],
      ['out', 'Starting Tessary Node installation...'],
      ['err', 'curl: warning'],
    ]);
    expect(fake.callLog().slice(0, 6)).toEqual([
      'listen:tnd_install_started',
      'listen:tnd_install_output',
      'listen:tnd_install_error',
      'listen:tnd_install_complete',
      'install_tnd_service_with_streaming',
      'unlisten:tnd_install_started',
    ]);
    expect(fake.callsOf('install_tnd_service_with_streaming')).toEqual([{ instanceName: 'tessnode' }]);
    expect(fake.listenerCount()).toBe(0);
  });

  it('removes its listeners with the answer when no completion callback is given', async () => {
    const fake = installFakeBridge();
    tndInstall(fake, { success: true });
    const lines: string[] = [];
    await wslService.installTNDServiceWithStreaming('tessnode', { onOutput: (l) => lines.push(l) });
    await settle();
    expect(fake.listenerCount()).toBe(0);
    expect(lines).toEqual([]);
  });

  it('gives the completion callbacks exactly their fields', async () => {
    const fake = installFakeBridge()
      .on('create_docker_data_image_with_streaming', {
        answer: started(),
        after: [['docker_data_complete', { exit_code: 0, instance_name: 'tessnode', size_gb: 250, success: true, extra: 1 }]],
      })
      .on('import_wsl_from_rootfs_with_streaming', {
        answer: started(),
        after: [['wsl_import_complete', { exit_code: 1, instance_name: 'tessnode', rootfs_path: 'C:\\r.tar.gz', success: false }]],
      })
      .on('check_multiple_tnd_service_status_with_streaming', {
        answer: started(),
        after: [['tnd_check_complete', { results: [['tessnode', 3], ['tessnode1', 0]] }]],
      })
      .on('install_wsl_with_streaming', {
        answer: started(),
        after: [['wsl_install_complete', { exit_code: 0, success: true }]],
      });
    const docker = await new Promise((resolve) =>
      void wslService.createDockerDataImageWithStreaming('tessnode', 250, { onComplete: resolve }),
    );
    const imported = await new Promise((resolve) =>
      void wslService.importWslFromRootfsWithStreaming('tessnode', 'C:\\r.tar.gz', '', { onComplete: resolve }),
    );
    const checked = await new Promise((resolve) =>
      void wslService.checkMultipleTndServiceStatusWithStreaming(['tessnode', 'tessnode1'], { onComplete: resolve }),
    );
    const installed = await new Promise((resolve) =>
      void wslService.installWslWithStreaming(() => {}, () => {}, resolve),
    );
    expect(docker).toEqual({ success: true, exit_code: 0, instance_name: 'tessnode', size_gb: 250 });
    expect(imported).toEqual({ success: false, exit_code: 1, instance_name: 'tessnode', rootfs_path: 'C:\\r.tar.gz' });
    expect(checked).toEqual([
      { name: 'tessnode', status: 3 },
      { name: 'tessnode1', status: 0 },
    ]);
    expect(installed).toEqual({ success: true, exit_code: 0 });
    expect(fake.callsOf('create_docker_data_image_with_streaming')).toEqual([{ instanceName: 'tessnode', sizeGb: 250 }]);
    // No install location: the key is left out, not sent empty.
    expect(fake.callsOf('import_wsl_from_rootfs_with_streaming')).toEqual([{ name: 'tessnode', rootfsPath: 'C:\\r.tar.gz' }]);
    expect(fake.callsOf('check_multiple_tnd_service_status_with_streaming')).toEqual([{ instanceNames: ['tessnode', 'tessnode1'] }]);
  });

  it('sends the install location when one is given', async () => {
    const fake = installFakeBridge().on('import_wsl_from_rootfs_with_streaming', { answer: started() });
    await wslService.importWslFromRootfsWithStreaming('tessnode1', 'C:\\r.tar.gz', 'D:\\nodes');
    expect(fake.callsOf('import_wsl_from_rootfs_with_streaming')).toEqual([
      { name: 'tessnode1', rootfsPath: 'C:\\r.tar.gz', vhdxPath: 'D:\\nodes' },
    ]);
  });

  it.each([
    ['installWslWithStreaming', () => wslService.installWslWithStreaming(() => {}, () => {}, () => {}), 'install_wsl_with_streaming', 'Failed to install WSL:', 'Error executing command: '],
    ['installTNDServiceWithStreaming', () => wslService.installTNDServiceWithStreaming('t', { onComplete: () => {} }), 'install_tnd_service_with_streaming', 'Error installing TND service with streaming:', 'Error installing TND service: '],
    ['createDockerDataImageWithStreaming', () => wslService.createDockerDataImageWithStreaming('t', 202, { onComplete: () => {} }), 'create_docker_data_image_with_streaming', 'Error creating Docker data image with streaming:', 'Error creating Docker data image: '],
    ['importWslFromRootfsWithStreaming', () => wslService.importWslFromRootfsWithStreaming('t', 'r', undefined, { onComplete: () => {} }), 'import_wsl_from_rootfs_with_streaming', 'Error importing WSL from rootfs with streaming:', 'Error importing WSL from rootfs: '],
    ['checkMultipleTndServiceStatusWithStreaming', () => wslService.checkMultipleTndServiceStatusWithStreaming(['t'], { onComplete: () => {} }), 'check_multiple_tnd_service_status_with_streaming', 'Error checking multiple TND service status with streaming:', 'Error checking TND service status: '],
  ])('%s returns a failure record for a rejected call', async (_name, run, cmd, consoleText, prefix) => {
    const fake = installFakeBridge().on(cmd, { reject: 'boom' });
    expect(await run()).toEqual({ success: false, message: prefix + 'boom' });
    expect(consoleError).toHaveBeenCalledWith(consoleText, 'boom');
    expect(fake.listenerCount()).toBe(0);
  });

  // A launcher whose worker did not start sends no event: its answer is the end, and no listener stays.
  it.each([
    ['install_wsl_with_streaming', () => wslService.installWslWithStreaming(() => {}, () => {}, () => {})],
    ['install_tnd_service_with_streaming', () => wslService.installTNDServiceWithStreaming('t', { onOutput: () => {}, onComplete: () => {} })],
    ['create_docker_data_image_with_streaming', () => wslService.createDockerDataImageWithStreaming('t', 202, { onComplete: () => {} })],
    ['import_wsl_from_rootfs_with_streaming', () => wslService.importWslFromRootfsWithStreaming('t', 'r', undefined, { onComplete: () => {} })],
    ['check_multiple_tnd_service_status_with_streaming', () => wslService.checkMultipleTndServiceStatusWithStreaming(['t'], { onComplete: () => {} })],
    ['start_wsl_instance_with_streaming', () => wslService.startWslInstanceWithStreaming('t', { onError: () => {}, onComplete: () => {} })],
    ['terminate_wsl_instance_with_streaming', () => wslService.terminateWslInstanceWithStreaming('t', { onComplete: () => {} })],
  ])('%s that did not start answers so and leaves no listener behind', async (cmd, run) => {
    const fake = installFakeBridge().on(cmd, { answer: { success: false, message: 'thread failed', error_code: null, diagnostics: null } });
    expect(await run()).toMatchObject({ success: false, message: 'thread failed' });
    expect(fake.listenerCount()).toBe(0);
  });

  it.each([
    ['start', () => wslService.startWslInstanceWithStreaming('tessnode', { onComplete: () => {} }), 'start_wsl_instance_with_streaming', 'Failed to start WSL instance tessnode with streaming:'],
    ['terminate', () => wslService.terminateWslInstanceWithStreaming('tessnode', { onComplete: () => {} }), 'terminate_wsl_instance_with_streaming', 'Failed to terminate WSL instance tessnode with streaming:'],
  ])('%s passes a rejected call on', async (_name, run, cmd, consoleText) => {
    installFakeBridge().on(cmd, { reject: 'boom' });
    await expect(run()).rejects.toBe('boom');
    expect(consoleError).toHaveBeenCalledWith(consoleText, 'boom');
  });
});

describe('root file system download', () => {
  const complete = (success: boolean, file_path: string, error = '') => ['rootfs_download_complete', { error, file_path, success }] as [string, unknown];

  it('returns the stored image whose completion arrives before the answer', async () => {
    const path = 'C:\\Users\\u\\AppData\\Local\\com.tessary.node-desktop\\downloads\\ubuntu.rootfs.tar.gz';
    const fake = installFakeBridge().on('download_ubuntu_rootfs_with_streaming', {
      before: [complete(true, path)],
      answer: { success: true, message: path, error_code: null, diagnostics: null },
    });
    expect(await wslService.downloadUbuntuRootfs()).toEqual({ success: true, filePath: path });
    expect(fake.callLog().slice(0, 3)).toEqual([
      'listen:rootfs_download_started',
      'listen:rootfs_download_complete',
      'download_ubuntu_rootfs_with_streaming',
    ]);
    await settle();
    expect(fake.listenerCount()).toBe(0);
  });

  it('waits for the worker and reports its error', async () => {
    installFakeBridge().on('download_ubuntu_rootfs_with_streaming', {
      answer: started('Ubuntu rootfs download started'),
      after: [
        ['rootfs_download_started', { filename: 'u.tar.gz', target_path: 'C:\\u.tar.gz', url: 'https://example/u' }],
        complete(false, '', 'Download failed: HTTP 404'),
      ],
    });
    expect(await wslService.downloadUbuntuRootfs()).toEqual({ success: false, error: 'Download failed: HTTP 404' });
  });

  it('returns an unsuccessful answer at once without waiting for an event', async () => {
    const fake = installFakeBridge().on('download_ubuntu_rootfs_with_streaming', {
      answer: { success: false, message: 'Could not determine local data directory', error_code: -1, diagnostics: null },
    });
    expect(await wslService.downloadUbuntuRootfs()).toEqual({
      success: false,
      error: 'Could not determine local data directory',
    });
    expect(fake.listenerCount()).toBe(0);
  });

  it('turns a rejected call into its failure outcome', async () => {
    const fake = installFakeBridge();
    expect(await wslService.downloadUbuntuRootfs()).toEqual({
      success: false,
      error: 'Error downloading Ubuntu rootfs: Command download_ubuntu_rootfs_with_streaming not found',
    });
    expect(fake.listenerCount()).toBe(0);
  });
});

describe('instance restart', () => {
  const ended = (family: string, success: boolean, message: string, exit_code = success ? 0 : 1) =>
    ({ answer: started(), after: [[`${family}_complete`, { exit_code, instance_name: 'tessnode', message, success }]] }) as const;

  function record() {
    const log: string[] = [];
    const callbacks = {
      onOutput: (l: string) => log.push(`out:${l}`),
      onError: (l: string) => log.push(`err:${l}`),
      onStopped: (o: { success: boolean; message: string }) => log.push(`stopped:${o.success}:${o.message}`),
      onStarted: (o: { success: boolean; message: string }) => log.push(`started:${o.success}:${o.message}`),
      onDone: (o: { success: boolean; message: string }) => log.push(`done:${o.success}:${o.message}`),
    };
    return { log, callbacks };
  }

  it('stops, then starts the instance', async () => {
    const fake = installFakeBridge()
      .on('terminate_wsl_instance_with_streaming', ended('wsl_terminate', true, 'Successfully terminated WSL instance: tessnode'))
      .on('start_wsl_instance_with_streaming', ended('wsl_start', true, 'Successfully started and activated WSL instance: tessnode'));
    const { log, callbacks } = record();
    expect(await wslService.restartWslInstanceWithStreaming('tessnode', callbacks)).toEqual({
      success: true,
      message: 'Successfully restarted WSL instance: tessnode',
    });
    expect(log).toEqual([
      'out:Stopping WSL instance...',
      'stopped:true:Successfully terminated WSL instance: tessnode',
      'out:Instance stopped, starting it again...',
      'started:true:Successfully started and activated WSL instance: tessnode',
      'done:true:Successfully restarted WSL instance: tessnode',
    ]);
    expect(fake.callsOf('start_wsl_instance_with_streaming')).toEqual([{ name: 'tessnode' }]);
    expect(fake.callLog()).not.toContain('get_wsl_instances');
  });

  it('never starts an instance whose stop failed', async () => {
    const fake = installFakeBridge().on(
      'terminate_wsl_instance_with_streaming',
      ended('wsl_terminate', false, 'Failed to terminate WSL instance with exit code: 1'),
    );
    const { log, callbacks } = record();
    await expect(wslService.restartWslInstanceWithStreaming('tessnode', callbacks)).rejects.toThrow(
      'Failed to terminate WSL instance with exit code: 1',
    );
    expect(log.slice(1)).toEqual([
      'stopped:false:Failed to terminate WSL instance with exit code: 1',
      'err:Failed to stop instance: Failed to terminate WSL instance with exit code: 1',
      'done:false:Failed to stop instance: Failed to terminate WSL instance with exit code: 1',
    ]);
    expect(fake.callLog()).not.toContain('start_wsl_instance_with_streaming');
  });

  it('fails with the final text when the start fails', async () => {
    installFakeBridge()
      .on('terminate_wsl_instance_with_streaming', ended('wsl_terminate', true, 'ok'))
      .on('start_wsl_instance_with_streaming', ended('wsl_start', false, 'Failed to start WSL instance', -1));
    const { log, callbacks } = record();
    await expect(wslService.restartWslInstanceWithStreaming('tessnode', callbacks)).rejects.toThrow(
      'Failed to restart instance: Failed to start WSL instance',
    );
    expect(log.at(-1)).toBe('done:false:Failed to restart instance: Failed to start WSL instance');
  });

  it('fails with the call error when a step is rejected', async () => {
    installFakeBridge();
    await expect(wslService.restartWslInstanceWithStreaming('tessnode')).rejects.toBe(
      'Command terminate_wsl_instance_with_streaming not found',
    );
  });
});

// Answers for the fake bridge that play one computer: Windows 11, WSL ready, a node instance
// already installed unless told otherwise. Tests change single answers on top of it.
import { started, type FakeBridge } from './fakeBridge';

export const TOKEN = 'A1b2C3d4E5f6G7h8';
export const ROOTFS = 'C:\\Users\\u\\AppData\\Local\\com.tessary.node-desktop\\downloads\\ubuntu-noble-wsl-amd64-24.04lts.rootfs.tar.gz';

export const ok = (message = 'ok') => ({ success: true, message, error_code: null, diagnostics: null });

export function diskReport(freeGB: number, totalGB = 476.3) {
  return ok(
    JSON.stringify({
      free_gb: freeGB,
      total_gb: totalGB,
      free_bytes: Math.round(freeGB * 2 ** 30),
      total_bytes: Math.round(totalGB * 2 ** 30),
    }),
  );
}

export const ramReport = (totalGB: number) => ok(JSON.stringify({ total_ram_gb: totalGB }));

export const HEALTHY_DIAGNOSTICS = {
  success: true,
  message: 'WSL is properly configured',
  error_code: null,
  diagnostics: { wsl_enabled: true, vm_platform_enabled: true, kernel_missing: false, fix_commands: null },
};

export function instance(name: string, state = 'Running') {
  return { name, state, version: '2', is_default: false };
}

/** The requirements step passes. */
export function readyForRequirements(fake: FakeBridge): FakeBridge {
  return fake
    .on('log_frontend_message', { answer: null })
    .on('check_virtualization_enabled', {
      answer: started(),
      after: [['virtualization_complete', { success: true, message: 'Virtualization is enabled' }]],
    })
    .on('check_wsl_available', {
      answer: started(),
      after: [['wsl_available_complete', { success: true, message: 'WSL is available' }]],
    })
    .on('get_all_drives_space', {
      answer: ok(
        JSON.stringify([{ drive: 'C:', path: 'C:\\', free_gb: 250.5, total_gb: 476.3, meets_requirements: true }]),
      ),
    })
    .on('get_disk_space_for_path', { answer: diskReport(250.5) })
    .on('run_diagnostics_with_streaming', {
      answer: started(),
      after: [['diagnostics_complete', HEALTHY_DIAGNOSTICS]],
    });
}

/** The node check finds these instances with these service states. */
export function nodeCheck(fake: FakeBridge, found: Array<[string, number, string?]>): FakeBridge {
  const names = found.map(([name]) => name);
  return fake
    .on('get_wsl_instances', { answer: found.map(([name, , state]) => instance(name, state)) })
    .on('check_multiple_tnd_service_status_with_streaming', (args, ctx) => {
      const checked = args.instanceNames as string[];
      const states = checked.map((name) => found[names.indexOf(name)][1]);
      ctx.emitLater([
        ['tnd_check_started', { instance_names: checked, total: checked.length }],
        ...checked.flatMap(
          (name, index) =>
            [
              ['tnd_check_progress', { current_instance: name, index, total: checked.length }],
              ['tnd_check_result', { index, instance_name: name, status: states[index] }],
            ] as const,
        ),
        ['tnd_check_complete', { results: checked.map((name, i) => [name, states[i]]) }],
      ]);
      return started();
    });
}

/** Every installation step succeeds; the installer prints the token. */
export function installationSucceeds(fake: FakeBridge, ramGB = 16): FakeBridge {
  return fake
    .on('get_system_ram_gb', { answer: ramReport(ramGB) })
    .on('find_next_tessnode_name', { answer: 'tessnode' })
    .on('configure_wsl_memory', { answer: ok('WSL memory configured') })
    .on('shutdown_wsl', { answer: ok('WSL shut down') })
    .on('download_ubuntu_rootfs_with_streaming', {
      answer: started('Download started'),
      after: [
        ['rootfs_download_started', { filename: 'ubuntu.tar.gz', target_path: ROOTFS, url: 'https://example.invalid/' }],
        ['rootfs_download_complete', { success: true, error: '', file_path: ROOTFS }],
      ],
    })
    .on('import_wsl_from_rootfs_with_streaming', (args, ctx) => {
      ctx.emitLater([
        ['wsl_import_started', { instance_name: args.name, rootfs_path: args.rootfsPath }],
        ['wsl_import_output', 'Import in progress, this may take a few minutes.'],
        ['wsl_import_complete', { exit_code: 0, instance_name: args.name, rootfs_path: args.rootfsPath, success: true }],
      ]);
      return started();
    })
    .on('create_docker_data_image_with_streaming', (args, ctx) => {
      ctx.emitLater([
        ['docker_data_started', { instance_name: args.instanceName, size_gb: args.sizeGb }],
        ['docker_data_output', 'meta-data=/docker-data.img'],
        ['docker_data_complete', { exit_code: 0, instance_name: args.instanceName, size_gb: args.sizeGb, success: true }],
      ]);
      return started();
    })
    .on('install_tnd_service_with_streaming', (args, ctx) => {
      ctx.emitLater([
        ['tnd_install_started', { instance_name: args.instanceName }],
        ['tnd_install_output', 'Starting Tessary Node installation...'],
        ['tnd_install_output', 'Node Token extracted: ' + TOKEN],
        ['tnd_install_output', 'Installation completed successfully!'],
        ['tnd_install_complete', { exit_code: 0, instance_name: args.instanceName, node_token: TOKEN, success: true }],
      ]);
      return started();
    });
}

/** The messages the page sent to the program's log, optionally of one category. */
export function loggedLines(fake: FakeBridge, category?: string): string[] {
  return fake
    .callsOf('log_frontend_message')
    .filter((a) => category === undefined || a.category === category)
    .map((a) => String(a.message));
}

/** The program's own commands in the order called, without listeners and log lines. */
export function commandsCalled(fake: FakeBridge): string[] {
  return fake
    .callLog()
    .filter((c) => !c.startsWith('listen:') && !c.startsWith('unlisten:') && c !== 'log_frontend_message');
}

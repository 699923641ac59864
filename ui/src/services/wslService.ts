// The page's way to WSL, its instances, the node service and the identity file. Methods never
// show anything; they hand results (or failure records) to the screens.
import { invoke, listen, osInfo, type UnlistenFn } from '../platform';
import {
  getServiceStatusText,
  getWindowsFriendlyName,
  isWindows11Build,
} from './systemRequirements';
import { debugLine, errorText, untilComplete, withListeners } from './streaming';
import type {
  CheckOutcome,
  CommandResult,
  DiagnosticsOutcome,
  DockerDataComplete,
  DockerDataStarted,
  DownloadOutcome,
  ExitOutcome,
  InstanceOutcome,
  LineCallback,
  RootfsDownloadComplete,
  RootfsDownloadStarted,
  ServiceStatusInfo,
  SystemPlatformInfo,
  TndCheckEntry,
  TndCheckProgress,
  TndCheckResult,
  TndCheckStarted,
  TndInstallComplete,
  TndInstallStarted,
  WindowsVersionDetails,
  WslImportComplete,
  WslImportStarted,
  WslInstance,
} from './types';

function failure(message: string): CommandResult {
  return { success: false, message };
}

/** A plain command call whose rejection becomes a failure record. */
async function callOrFailure(
  command: string,
  args: Record<string, unknown> | undefined,
  consoleText: string,
  prefix: string,
): Promise<CommandResult> {
  try {
    return await invoke<CommandResult>(command, args);
  } catch (error) {
    console.error(consoleText, error);
    return failure(prefix + errorText(error));
  }
}

export interface StreamCallbacks<C> {
  onOutput?: LineCallback;
  onError?: LineCallback;
  onComplete?: (outcome: C) => void;
}

export interface StartedStreamCallbacks<S, C> extends StreamCallbacks<C> {
  onStarted?: (payload: S) => void;
}

export interface TndCheckCallbacks {
  onStarted?: (payload: TndCheckStarted) => void;
  onProgress?: (payload: TndCheckProgress) => void;
  onResult?: (payload: TndCheckResult) => void;
  onComplete?: (results: TndCheckEntry[]) => void;
}

export interface RestartCallbacks {
  onOutput?: LineCallback;
  onError?: LineCallback;
  onStopped?: (outcome: CheckOutcome) => void;
  onStarted?: (outcome: CheckOutcome) => void;
  onDone?: (outcome: CheckOutcome) => void;
}

interface ExitPayload {
  success: boolean;
  exit_code: number;
}
interface CheckPayload {
  success: boolean;
  message: string;
}

function instanceOutcome(p: InstanceOutcome): InstanceOutcome {
  return { success: p.success, exit_code: p.exit_code, instance_name: p.instance_name, message: p.message };
}

async function getSystemInfo(): Promise<SystemPlatformInfo> {
  try {
    const os = osInfo();
    if (!os) throw new Error('Operating system information is not available');
    return { platform: os.platform, version: os.version, arch: os.arch };
  } catch (error) {
    console.error('Failed to get system information:', error);
    throw error;
  }
}

async function updateWslKernelWithStreaming(callbacks: StreamCallbacks<ExitOutcome> = {}): Promise<void> {
  const p = await untilComplete<ExitPayload>(
    'update_wsl_kernel_with_streaming',
    [
      ['wsl_update_output', callbacks.onOutput],
      ['wsl_update_error', callbacks.onError],
    ],
    'wsl_update_complete',
  );
  const outcome = { success: p.success, exit_code: p.exit_code };
  callbacks.onComplete?.(outcome);
  if (!outcome.success) throw new Error('WSL kernel update failed with exit code: ' + outcome.exit_code);
}

async function runDiagnosticsWithStreaming(
  callbacks: Omit<StreamCallbacks<DiagnosticsOutcome>, 'onError'> = {},
): Promise<DiagnosticsOutcome> {
  const p = await untilComplete<DiagnosticsOutcome>(
    'run_diagnostics_with_streaming',
    [
      ['diagnostics_started', () => {}],
      ['diagnostics_output', callbacks.onOutput],
    ],
    'diagnostics_complete',
  );
  const outcome: DiagnosticsOutcome = {
    success: p.success,
    message: p.message,
    error_code: p.error_code ?? null,
    diagnostics: p.diagnostics,
  };
  callbacks.onComplete?.(outcome);
  return outcome;
}

async function checkOutcomeOf(
  command: string,
  listeners: Array<[string, LineCallback | undefined]>,
  completeEvent: string,
  onComplete?: (outcome: CheckOutcome) => void,
): Promise<CheckOutcome> {
  const p = await untilComplete<CheckPayload>(command, listeners, completeEvent);
  const outcome = { success: p.success, message: p.message };
  onComplete?.(outcome);
  return outcome;
}

function checkWslStatusWithStreaming(callbacks: StreamCallbacks<CheckOutcome> = {}): Promise<CheckOutcome> {
  return checkOutcomeOf(
    'check_wsl_status_with_streaming',
    [
      ['wsl_status_output', callbacks.onOutput],
      ['wsl_status_error', callbacks.onError],
    ],
    'wsl_status_complete',
    callbacks.onComplete,
  );
}

function checkWslAvailableWithStreaming(onComplete?: (outcome: CheckOutcome) => void): Promise<CheckOutcome> {
  return checkOutcomeOf('check_wsl_available', [], 'wsl_available_complete', onComplete);
}

function checkVirtualizationWithStreaming(onComplete?: (outcome: CheckOutcome) => void): Promise<CheckOutcome> {
  return checkOutcomeOf('check_virtualization_enabled', [], 'virtualization_complete', onComplete);
}

/** The short forms: the long form without callbacks, with a console line on failure. */
async function logged<T>(consoleText: string, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (error) {
    console.error(consoleText, error);
    throw error;
  }
}

/** Start and terminate differ only in their command, event family and console text. */
function instanceOperation(command: string, family: string, verb: string) {
  return async (name: string, callbacks: StreamCallbacks<InstanceOutcome> = {}): Promise<CommandResult> => {
    const { onOutput, onError, onComplete } = callbacks;
    try {
      return await withListeners<CommandResult>(
        command,
        { name },
        [
          [`${family}_output`, onOutput],
          [`${family}_error`, onError],
        ],
        onComplete && [`${family}_complete`, (p: InstanceOutcome) => onComplete(instanceOutcome(p))],
      );
    } catch (error) {
      console.error('Failed to ' + verb + ' WSL instance ' + name + ' with streaming:', error);
      throw error;
    }
  };
}

const startWslInstanceWithStreaming = instanceOperation('start_wsl_instance_with_streaming', 'wsl_start', 'start');
const terminateWslInstanceWithStreaming = instanceOperation(
  'terminate_wsl_instance_with_streaming',
  'wsl_terminate',
  'terminate',
);

/** Runs a start or terminate and waits for its completion event. */
function runToCompletion(
  run: typeof startWslInstanceWithStreaming,
  name: string,
  onOutput?: LineCallback,
  onError?: LineCallback,
): Promise<InstanceOutcome> {
  return new Promise<InstanceOutcome>((resolve, reject) => {
    run(name, { onOutput, onError, onComplete: resolve }).then((answer) => {
      // A launcher that could not start its worker sends no events at all.
      if (answer && answer.success === false) {
        resolve({ success: false, exit_code: -1, instance_name: name, message: answer.message });
      }
    }, reject);
  });
}

export const wslService = {
  async getWslInstances(): Promise<WslInstance[]> {
    try {
      const instances = await invoke<WslInstance[]>('get_wsl_instances');
      debugLine('getWslInstances returned:', instances);
      return instances;
    } catch (error) {
      console.error('Failed to get WSL instances:', error);
      throw error;
    }
  },

  restartComputer(): Promise<CommandResult> {
    return callOrFailure('restart_computer', undefined, 'Failed to restart computer:', 'Error executing command: ');
  },

  async findNextTessnodeName(): Promise<string> {
    try {
      return await invoke<string>('find_next_tessnode_name');
    } catch (error) {
      console.error('Error finding next tessnode name:', error);
      return 'tessnode';
    }
  },

  async startBackgroundProcessOnInstance(instanceName: string): Promise<boolean> {
    try {
      const answer = await invoke<CommandResult>('start_background_process_on_instance', { instanceName });
      debugLine('startBackgroundProcessOnInstance result:', answer);
      return answer.success;
    } catch (error) {
      console.error('[ERROR] Error starting background process:', error);
      return false;
    }
  },

  openWslTerminal(instanceName: string, user = 'tess', workingDirectory = '/home/tess'): Promise<CommandResult> {
    return callOrFailure('open_wsl_terminal', { instanceName, user, workingDirectory }, 'Failed to open WSL terminal:', 'Error opening terminal: ');
  },

  exportTndIdentity(instanceName: string, hostDestinationPath: string): Promise<CommandResult> {
    return callOrFailure('export_tnd_identity', { instanceName, hostDestinationPath }, 'Failed to export TND identity:', 'Error exporting TND identity: ');
  },

  deleteNode(instanceName: string): Promise<CommandResult> {
    return callOrFailure('delete_wsl_instance', { instanceName }, 'Failed to delete WSL instance:', 'Error deleting WSL instance: ');
  },

  copyIdentityFileToWsl(instanceName: string, sourcePath: string): Promise<CommandResult> {
    return callOrFailure('copy_identity_file_to_wsl', { instanceName, sourcePath }, 'Failed to copy identity file to WSL:', 'Error copying identity file to WSL: ');
  },

  configureWslMemory(memoryGb: number, diskGb: number): Promise<CommandResult> {
    return callOrFailure('configure_wsl_memory', { memoryGb, diskGb }, 'Failed to configure WSL memory:', 'Error configuring WSL memory: ');
  },

  shutdownWsl(): Promise<CommandResult> {
    return callOrFailure('shutdown_wsl', undefined, 'Failed to shutdown WSL:', 'Error shutting down WSL: ');
  },

  async checkTndServiceStatus(instanceName: string): Promise<ServiceStatusInfo> {
    let code = -1;
    try {
      const answer = await invoke<CommandResult>('check_tnd_service_status', { instanceName });
      if (typeof answer?.error_code === 'number') code = answer.error_code;
    } catch (error) {
      console.error('Failed to check TND service status:', error);
    }
    return {
      status_code: code,
      status_text: getServiceStatusText(code),
      is_active: code === 0,
      last_checked: new Date().toISOString(),
    };
  },

  getSystemInfo,

  async getWindowsVersionInfo(): Promise<string> {
    try {
      return getWindowsFriendlyName((await getSystemInfo()).version);
    } catch (error) {
      console.error('Failed to get Windows version info:', error);
      return 'Unknown Windows version';
    }
  },

  async isWindows11OrLater(): Promise<boolean> {
    try {
      return isWindows11Build((await getSystemInfo()).version);
    } catch (error) {
      console.error('Failed to check Windows version:', error);
      return false;
    }
  },

  async getDetailedWindowsInfo(): Promise<WindowsVersionDetails> {
    try {
      const { version } = await getSystemInfo();
      const pieces = version.split('.');
      return {
        friendlyName: getWindowsFriendlyName(version),
        fullVersion: version,
        isWindows11: isWindows11Build(version),
        buildNumber: pieces.length >= 3 ? pieces[2] : 'Unknown',
      };
    } catch (error) {
      console.error('Failed to get detailed Windows info:', error);
      return { friendlyName: 'Unknown Windows version', fullVersion: 'Unknown', isWindows11: false, buildNumber: 'Unknown' };
    }
  },

  async checkIsWindows(): Promise<CheckOutcome> {
    try {
      const { platform } = await getSystemInfo();
      return platform === 'windows'
        ? { success: true, message: 'Operating system is Windows' }
        : { success: false, message: 'Operating system is ' + platform + ', not Windows' };
    } catch (error) {
      console.error('Failed to check if OS is Windows:', error);
      return { success: false, message: 'Error checking operating system: ' + errorText(error) };
    }
  },

  async checkArchitectureSupport(): Promise<CheckOutcome> {
    try {
      const { arch } = await getSystemInfo();
      return arch === 'x86_64' || arch === 'aarch64'
        ? { success: true, message: 'System architecture (' + arch + ') supports WSL2' }
        : {
            success: false,
            message:
              'System architecture (' + arch + ') does not support WSL2. WSL2 requires x64 or ARM64 architecture.',
          };
    } catch (error) {
      console.error('Failed to check architecture support:', error);
      return { success: false, message: 'Error checking architecture support: ' + errorText(error) };
    }
  },

  updateWslKernelWithStreaming,
  runDiagnosticsWithStreaming,
  checkWslStatusWithStreaming,
  checkWslAvailableWithStreaming,
  checkVirtualizationWithStreaming,

  checkWslAvailable: () => logged('Failed to check WSL availability:', () => checkWslAvailableWithStreaming()),
  runWslDiagnostics: () => logged('Failed to run WSL diagnostics:', () => runDiagnosticsWithStreaming()),
  checkWslStatus: () => logged('Failed to check WSL status:', () => checkWslStatusWithStreaming()),
  checkVirtualizationEnabled: () =>
    logged('Failed to check virtualization status:', () => checkVirtualizationWithStreaming()),
  updateWslKernel: () => logged('Failed to update WSL kernel:', () => updateWslKernelWithStreaming()),

  async installWslWithStreaming(
    onOutput: LineCallback,
    onError: LineCallback,
    onComplete: (outcome: ExitOutcome) => void,
  ): Promise<CommandResult> {
    try {
      return await withListeners<CommandResult>(
        'install_wsl_with_streaming',
        undefined,
        [
          ['wsl_install_output', onOutput],
          ['wsl_install_error', onError],
        ],
        ['wsl_install_complete', (p: ExitPayload) => onComplete({ success: p.success, exit_code: p.exit_code })],
      );
    } catch (error) {
      console.error('Failed to install WSL:', error);
      return failure('Error executing command: ' + errorText(error));
    }
  },

  async installTNDServiceWithStreaming(
    instanceName: string,
    callbacks: StartedStreamCallbacks<TndInstallStarted, TndInstallComplete> = {},
  ): Promise<CommandResult> {
    const { onStarted, onOutput, onError, onComplete } = callbacks;
    try {
      return await withListeners<CommandResult>(
        'install_tnd_service_with_streaming',
        { instanceName },
        [
          ['tnd_install_started', onStarted],
          ['tnd_install_output', onOutput],
          ['tnd_install_error', onError],
        ],
        onComplete && ['tnd_install_complete', onComplete],
      );
    } catch (error) {
      console.error('Error installing TND service with streaming:', error);
      return failure('Error installing TND service: ' + errorText(error));
    }
  },

  async createDockerDataImageWithStreaming(
    instanceName: string,
    sizeGb: number,
    callbacks: StartedStreamCallbacks<DockerDataStarted, DockerDataComplete> = {},
  ): Promise<CommandResult> {
    const { onStarted, onOutput, onError, onComplete } = callbacks;
    try {
      return await withListeners<CommandResult>(
        'create_docker_data_image_with_streaming',
        { instanceName, sizeGb },
        [
          ['docker_data_started', onStarted],
          ['docker_data_output', onOutput],
          ['docker_data_error', onError],
        ],
        onComplete && [
          'docker_data_complete',
          (p: DockerDataComplete) =>
            onComplete({ success: p.success, exit_code: p.exit_code, instance_name: p.instance_name, size_gb: p.size_gb }),
        ],
      );
    } catch (error) {
      console.error('Error creating Docker data image with streaming:', error);
      return failure('Error creating Docker data image: ' + errorText(error));
    }
  },

  async importWslFromRootfsWithStreaming(
    name: string,
    rootfsPath: string,
    vhdxPath?: string,
    callbacks: StartedStreamCallbacks<WslImportStarted, WslImportComplete> = {},
  ): Promise<CommandResult> {
    const { onStarted, onOutput, onError, onComplete } = callbacks;
    const args: Record<string, unknown> = { name, rootfsPath };
    if (vhdxPath) args.vhdxPath = vhdxPath;
    try {
      return await withListeners<CommandResult>(
        'import_wsl_from_rootfs_with_streaming',
        args,
        [
          ['wsl_import_started', onStarted],
          ['wsl_import_output', onOutput],
          ['wsl_import_error', onError],
        ],
        onComplete && [
          'wsl_import_complete',
          (p: WslImportComplete) =>
            onComplete({
              success: p.success,
              exit_code: p.exit_code,
              instance_name: p.instance_name,
              rootfs_path: p.rootfs_path,
            }),
        ],
      );
    } catch (error) {
      console.error('Error importing WSL from rootfs with streaming:', error);
      return failure('Error importing WSL from rootfs: ' + errorText(error));
    }
  },

  async checkMultipleTndServiceStatusWithStreaming(
    instanceNames: string[],
    callbacks: TndCheckCallbacks = {},
  ): Promise<CommandResult> {
    const { onStarted, onProgress, onResult, onComplete } = callbacks;
    try {
      return await withListeners<CommandResult>(
        'check_multiple_tnd_service_status_with_streaming',
        { instanceNames },
        [
          ['tnd_check_started', onStarted],
          ['tnd_check_progress', onProgress],
          ['tnd_check_result', onResult],
        ],
        onComplete && [
          'tnd_check_complete',
          (p: { results: Array<[string, number]> }) =>
            onComplete((p.results ?? []).map(([name, status]) => ({ name, status }))),
        ],
      );
    } catch (error) {
      console.error('Error checking multiple TND service status with streaming:', error);
      return failure('Error checking TND service status: ' + errorText(error));
    }
  },

  startWslInstanceWithStreaming,
  terminateWslInstanceWithStreaming,

  async downloadUbuntuRootfs(): Promise<DownloadOutcome> {
    debugLine('downloadUbuntuRootfs service method called');
    const removers: Array<Promise<UnlistenFn>> = [];
    const removeAll = () =>
      Promise.all(removers.splice(0).map((p) => p.then((un) => un().catch(() => undefined), () => undefined)));
    try {
      removers.push(
        Promise.resolve(
          await listen<RootfsDownloadStarted>('rootfs_download_started', (e) =>
            console.log('Rootfs download started:', e.payload),
          ),
        ),
      );
      let settle!: (outcome: DownloadOutcome) => void;
      const outcome = new Promise<DownloadOutcome>((resolve) => (settle = resolve));
      // Not awaited: a stored image's completion comes before the command's answer, and this
      // listener must already be requested when the command is called.
      const completion = listen<RootfsDownloadComplete>('rootfs_download_complete', (e) => {
        const p = e.payload;
        void removeAll().then(() =>
          settle(p.success ? { success: true, filePath: p.file_path } : { success: false, error: p.error }),
        );
      });
      removers.push(completion);
      const answer = await invoke<CommandResult>('download_ubuntu_rootfs_with_streaming');
      debugLine('downloadUbuntuRootfs command answer:', answer);
      if (!answer.success) {
        await removeAll();
        return { success: false, error: answer.message };
      }
      // A completion listener that was refused would leave this waiting for ever.
      await completion;
      return await outcome;
    } catch (error) {
      await removeAll();
      return { success: false, error: 'Error downloading Ubuntu rootfs: ' + errorText(error) };
    }
  },

  async restartWslInstanceWithStreaming(name: string, callbacks: RestartCallbacks = {}): Promise<CheckOutcome> {
    const { onOutput, onError, onStopped, onStarted, onDone } = callbacks;
    onOutput?.('Stopping WSL instance...');
    const stop = await runToCompletion(terminateWslInstanceWithStreaming, name, onOutput, onError);
    onStopped?.({ success: stop.success, message: stop.message });
    if (!stop.success) {
      const text = 'Failed to stop instance: ' + stop.message;
      onError?.(text);
      onDone?.({ success: false, message: text });
      throw new Error(stop.message);
    }
    onOutput?.('Instance stopped, starting it again...');
    const start = await runToCompletion(startWslInstanceWithStreaming, name, onOutput, onError);
    onStarted?.({ success: start.success, message: start.message });
    const finalText = start.success
      ? 'Successfully restarted WSL instance: ' + name
      : 'Failed to restart instance: ' + start.message;
    onDone?.({ success: start.success, message: finalText });
    if (!start.success) throw new Error(finalText);
    return { success: true, message: finalText };
  },
};

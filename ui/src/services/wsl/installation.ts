// The installation's long operations: the image download, the import, the data image, the node
// service, and the service check over several instances.
import { invoke, listen, type UnlistenFn } from '../../platform';
import { debugLine, errorText, withListeners } from '../streaming';
import type { CommandResult, DockerDataComplete, DockerDataStarted, DownloadOutcome, RootfsDownloadComplete, RootfsDownloadStarted, TndInstallComplete, TndInstallStarted, WslImportComplete, WslImportStarted } from '../types';
import { failure, type StartedStreamCallbacks, type TndCheckCallbacks } from './common';

export const installationMethods = {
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
};

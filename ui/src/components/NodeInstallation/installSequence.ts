// The installation: memory setting, image download, import, data image and node service, one step
// after another, each logged; the token is shown once and never logged.
import { storageService } from '../../services/storageService';
import { errorText } from '../../services/streaming';
import type { TndInstallComplete } from '../../services/types';
import { wslService } from '../../services/wslService';
import {
  buildSteps,
  completeStep,
  failActiveStep,
  lineWithoutToken,
  markSlow,
  setProgress,
  SLOW_STEP_MS,
  withoutToken,
  type StepId,
} from './installSteps';
import { guards, log, untilCompletion, type WizardContext } from './wizardContext';

export interface InstallChoice {
  diskSize: number;
  ramSize: number;
  location: string;
}

export async function installTessnode(ctx: WizardContext, choice: InstallChoice): Promise<void> {
  const { checking, installing, setState, setStatus, setInstanceName, setNodeToken, setSteps, setLogsAvailable } = ctx;
  const L = 'installation' as const;
  const blocked = checking.current || installing.current;
  const blockedLine = 'Installation blocked - operation already running ' + guards(ctx);
  if (!blocked) installing.current = true;
  await log(L, 'installTessnode started');
  if (blocked) {
    await log(L, blockedLine);
    return;
  }
  const { diskSize: disk, ramSize: ram, location: where } = choice;
  const advance = (id: StepId, progress: number) => setSteps((s) => setProgress(s, id, progress, true, false));
  const finish = (id: StepId) => setSteps((s) => completeStep(s, id));
  /** Logs a long operation's events and moves its step on the start and on output. */
  const followStep = (
    id: StepId,
    family: string,
    [onStart, onOutput]: [number, number],
    shownLine: (line: string) => string = (line) => line,
  ) => ({
    onStarted: (payload: unknown) => {
      void log(L, family + ' data event: ' + JSON.stringify(payload));
      advance(id, onStart);
    },
    onOutput: (line: string) => {
      void log(L, family + ' output: ' + shownLine(line));
      advance(id, onOutput);
    },
    onError: (line: string) => void log(L, family + ' error: ' + line),
  });
  /** Waits for a step that may run for long; past its usual time its row says that it still runs. */
  const longStep = async <C>(id: StepId, outcome: Promise<C>): Promise<C> => {
    const timer = setTimeout(() => setSteps((s) => markSlow(s, id)), SLOW_STEP_MS[id]);
    try {
      return await outcome;
    } finally {
      clearTimeout(timer);
    }
  };
  const fail = (text: string) => {
    // The step that was running shows as failed; the ones after it stay as not run.
    setSteps(failActiveStep);
    setState('installation_failed');
    setLogsAvailable(true);
    setStatus(text);
    installing.current = false;
  };

  try {
    setState('installing_instance');
    setLogsAvailable(false);
    setSteps(buildSteps(ram, disk));
    setNodeToken('');
    await log(L, 'Installation state set to installing_instance');

    await log(L, 'Finding next tessnode instance name...');
    const name = await wslService.findNextTessnodeName();
    await log(L, 'Next instance name: ' + name);
    setInstanceName(name);

    await log(L, '=== STEP 1: Configure WSL Memory ===');
    advance('configure_memory', 0);
    setStatus('Configuring WSL memory allocation...');
    try {
      await log(L, 'Configuring WSL memory to ' + ram + 'GB...');
      const memory = await wslService.configureWslMemory(ram, disk);
      await log(L, 'Memory configuration result: ' + JSON.stringify(memory));
      if (!memory.success) throw new Error('Memory configuration failed: ' + memory.message);
      await log(L, 'Memory configuration completed successfully');
      await log(L, 'Shutting down WSL...');
      const shutdown = await wslService.shutdownWsl();
      await log(L, 'WSL shutdown result: ' + JSON.stringify(shutdown));
      await log(
        L,
        shutdown.success ? 'WSL shutdown completed successfully' : 'Warning: WSL shutdown failed: ' + shutdown.message,
      );
      finish('configure_memory');
      await log(L, '=== STEP 2: Download Ubuntu rootfs ===');
      advance('download', 0);
      setStatus('Downloading Ubuntu rootfs...');
    } catch (error) {
      await log(L, 'Memory configuration failed: ' + errorText(error));
      fail('Failed to configure WSL memory: ' + errorText(error));
      throw error;
    }

    await log(L, 'Calling downloadUbuntuRootfs...');
    const download = await wslService.downloadUbuntuRootfs();
    await log(L, 'Download result: ' + JSON.stringify(download));
    if (!download.success) {
      await log(L, 'Download failed - result: ' + JSON.stringify(download));
      fail('Failed to download Ubuntu rootfs: ' + (download.error || 'Unknown error'));
      return;
    }
    await log(L, 'Download successful, file path: ' + download.filePath);
    finish('download');

    await log(L, '=== STEP 2: Create WSL instance ===');
    advance('create_instance', 0);
    setStatus('Creating WSL instance: ' + name);
    await log(L, 'Starting WSL import for instance: ' + name + ' with rootfs: ' + download.filePath);
    const imported = await longStep(
      'create_instance',
      untilCompletion<{ success: boolean; exit_code: number; instance_name: string }>((done) =>
        wslService.importWslFromRootfsWithStreaming(name, download.filePath, where.trim() ? where : undefined, {
          ...followStep('create_instance', 'WSL import', [20, 50]),
          onComplete: done,
        }),
      ),
    );
    await log(
      L,
      'WSL import complete - success: ' + imported.success + ', exitCode: ' + imported.exit_code +
        ', instanceName: ' + imported.instance_name,
    );
    if (!imported.success) {
      await log(L, 'WSL import failed with exit code: ' + imported.exit_code);
      fail('Failed to create WSL instance (exit code: ' + imported.exit_code + ')');
      throw new Error('WSL instance creation failed with exit code: ' + imported.exit_code);
    }
    finish('create_instance');

    await log(L, '=== STEP 3: Create Docker data image ===');
    advance('setup_docker', 0);
    setStatus('Creating Docker data image...');
    await log(L, 'Starting Docker data image creation for instance: ' + name + ', size: ' + disk + 'GB');
    const docker = await longStep(
      'setup_docker',
      untilCompletion<{ success: boolean; exit_code: number; instance_name: string; size_gb: number }>((done) =>
        wslService.createDockerDataImageWithStreaming(name, disk, {
          ...followStep('setup_docker', 'Docker setup', [20, 60]),
          onComplete: done,
        }),
      ),
    );
    await log(
      L,
      'Docker setup complete - success: ' + docker.success + ', exitCode: ' + docker.exit_code +
        ', instanceName: ' + docker.instance_name + ', sizeGB: ' + docker.size_gb,
    );
    if (!docker.success) {
      await log(L, 'Docker setup failed with exit code: ' + docker.exit_code);
      fail('Failed to create Docker data image (exit code: ' + docker.exit_code + ')');
      throw new Error('Docker setup failed with exit code: ' + docker.exit_code);
    }
    finish('setup_docker');

    await log(L, '=== STEP 4: Install TND service ===');
    advance('install_tnd', 0);
    setStatus('Installing TND service...');
    setState('installing_service');
    await log(L, 'Starting TND service installation for instance: ' + name);
    const tnd = await longStep(
      'install_tnd',
      untilCompletion<TndInstallComplete>((done) =>
        wslService.installTNDServiceWithStreaming(name, {
          ...followStep('install_tnd', 'TND install', [10, 70], lineWithoutToken),
          onComplete: done,
        }),
      ),
    );
    await log(L, 'TND install complete: ' + JSON.stringify(withoutToken(tnd)));
    if (!tnd.success || !tnd.node_token) {
      await log(L, 'TND installation failed - result: ' + JSON.stringify(withoutToken(tnd)));
      fail('TND installation failed (exit code: ' + tnd.exit_code + ')');
      throw new Error('TND installation failed with exit code: ' + tnd.exit_code);
    }
    await log(L, 'TND installation successful, node token retrieved');
    finish('install_tnd');
    setNodeToken(tnd.node_token);
    setState('installation_complete');
    setStatus('Tessnode installation complete!');
    storageService.setNodeInstanceName(name);
    await log(L, 'Stored node instance name: ' + name);
    installing.current = false;

    await log(L, '=== INSTALLATION COMPLETED SUCCESSFULLY ===');
  } catch (error) {
    await log(L, 'Error during installation: ' + errorText(error));
    setSteps(failActiveStep);
    setState('installation_failed');
    setStatus('Installation failed: ' + (errorText(error) || 'Unknown error'));
    installing.current = false;
  }
}

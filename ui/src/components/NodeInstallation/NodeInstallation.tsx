// The last onboarding step: find a node that is already installed, or install one and show its
// token once.
import {
  ActionIcon,
  Alert,
  Anchor,
  Box,
  Button,
  Code,
  CopyButton,
  Group,
  Loader,
  Paper,
  Progress,
  Stack,
  Text,
  ThemeIcon,
  Tooltip,
} from '@mantine/core';
import {
  IconAlertTriangle,
  IconCheck,
  IconCircleCheck,
  IconCircleX,
  IconCopy,
  IconDownload,
  IconExternalLink,
  IconInfoCircle,
} from '@tabler/icons-react';
import { useCallback, useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { DASHBOARD_HOST, DASHBOARD_NODES_URL } from '../../constants/links';
import { appLogDir, openPath, openUrl } from '../../platform';
import { frontendLogger, type LogCategory } from '../../services/frontendLogger';
import { storageService } from '../../services/storageService';
import { errorText } from '../../services/streaming';
import { SYSTEM_REQUIREMENTS } from '../../services/systemRequirements';
import { systemResourceService, type DiskSpaceInfo } from '../../services/systemResourceService';
import type { CommandResult, TndInstallComplete } from '../../services/types';
import { wslService } from '../../services/wslService';
import { DiskSizeDialog } from '../DiskSizeDialog/DiskSizeDialog';
import {
  buildSteps,
  completeStep,
  lineWithoutToken,
  setProgress,
  withoutToken,
  type InstallationStep,
  type StepId,
} from './installSteps';

export type WizardState =
  | 'checking'
  | 'wsl_missing'
  | 'node_ready'
  | 'service_missing'
  | 'error'
  | 'installing_instance'
  | 'installing_service'
  | 'installation_complete'
  | 'installation_failed';

/** How often the node check looks whether its answer is in. */
export const NODE_CHECK_POLL_MS = 100;

const PROGRESS_STATES: WizardState[] = [
  'installing_instance',
  'installing_service',
  'installation_complete',
  'installation_failed',
];

const log = (category: LogCategory, message: string) => frontendLogger.logMessage(category, message);
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function unreadDisk(error: string): DiskSpaceInfo {
  return { success: false, freeGB: 0, totalGB: 0, freeBytes: 0, totalBytes: 0, error };
}

/**
 * Starts a long operation and resolves with its completion. A launcher whose call was refused sends
 * no events at all, so its failure answer ends the wait instead.
 */
function untilCompletion<C>(start: (onComplete: (outcome: C) => void) => Promise<CommandResult>): Promise<C> {
  return new Promise<C>((resolve, reject) => {
    start(resolve).then((answer) => {
      if (answer && answer.success === false) reject(new Error(answer.message));
    }, reject);
  });
}

export function NodeInstallation({ onInstallComplete }: { onInstallComplete: (ready: boolean) => void }) {
  const { t } = useTranslation();
  const [state, setState] = useState<WizardState>('checking');
  const [status, setStatus] = useState('Checking system...');
  const [instanceName, setInstanceName] = useState('');
  const [nodeToken, setNodeToken] = useState('');
  const [steps, setSteps] = useState<InstallationStep[]>([]);
  const [logsAvailable, setLogsAvailable] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [diskInfo, setDiskInfo] = useState<DiskSpaceInfo | null>(null);
  const [diskSize, setDiskSizeState] = useState<number>(SYSTEM_REQUIREMENTS.DEFAULT_DISK_SIZE_GB);
  const [ramSize, setRamSizeState] = useState<number>(SYSTEM_REQUIREMENTS.DEFAULT_RAM_SIZE_GB);
  const [location, setLocationState] = useState('');

  // Plain flags, read the moment a sequence asks, not display state.
  const checking = useRef(false);
  const installing = useRef(false);
  const alive = useRef(true);
  const autoChecked = useRef(false);
  const choice = useRef({ diskSize, ramSize, location });
  const onComplete = useRef(onInstallComplete);
  onComplete.current = onInstallComplete;

  const setDiskSize = (size: number) => {
    choice.current.diskSize = size;
    setDiskSizeState(size);
  };
  const setRamSize = (size: number) => {
    choice.current.ramSize = size;
    setRamSizeState(size);
  };
  const setLocation = (path: string) => {
    choice.current.location = path;
    setLocationState(path);
  };

  const guards = () => `(checking: ${checking.current}, installing: ${installing.current})`;

  const checkNodeStatus = useCallback(async () => {
    const blocked = checking.current || installing.current;
    const blockedLine = 'checkNodeStatus blocked - already running ' + guards();
    if (!blocked) checking.current = true;
    await log('wsl', 'checkNodeStatus started');
    if (blocked) {
      await log('wsl', blockedLine);
      return;
    }
    setState('checking');
    setStatus('Checking WSL instances...');
    let checkComplete = false;
    let foundWorkingInstance = false;
    try {
      await log('wsl', 'Calling getWslInstances...');
      const instances = await wslService.getWslInstances();
      await log('wsl', 'getWslInstances returned: ' + instances.length + ' instances');
      const candidates = instances.filter((i) => i.name.startsWith('tessnode') && i.state !== 'Uninstalling');
      await log('wsl', 'Filtered tessnode instances (excluding Uninstalling): ' + candidates.length + ' instances');
      if (candidates.length === 0) {
        await log('wsl', 'No tessnode instances found, setting state to wsl_missing');
        setState('wsl_missing');
        setStatus('You are ready to install your first Tessnode!');
        return;
      }
      const names = candidates.map((c) => c.name);
      setStatus('Checking TND service in all instances...');
      await log('wsl', 'Calling checkMultipleTndServiceStatusWithStreaming for: ' + names.join(', '));
      const answer = await wslService.checkMultipleTndServiceStatusWithStreaming(names, {
        onStarted: (p) => void log('wsl', 'TND check started for: ' + p.instance_names.join(', ')),
        onProgress: (p) => {
          // Once a node is taken the check runs on only for the log; the status stays.
          if (!foundWorkingInstance) {
            setStatus('Checking TND service in ' + p.current_instance + '... (' + (p.index + 1) + '/' + p.total + ')');
          }
        },
        onResult: (p) => {
          void log('wsl', 'TND check result for ' + p.instance_name + ': ' + p.status);
          if ((p.status === 0 || p.status === 3) && !foundWorkingInstance) {
            foundWorkingInstance = true;
            setInstanceName(p.instance_name);
            setState('node_ready');
            setStatus('Tessnode is ready!');
            storageService.setNodeInstanceName(p.instance_name);
            onComplete.current(true);
          }
        },
        onComplete: (results) => {
          void log('wsl', 'TND check complete with results: ' + JSON.stringify(results));
          checkComplete = true;
          if (!foundWorkingInstance) {
            setState('service_missing');
            setStatus('TND service not found in any instance');
          }
        },
      });
      // A refused call sends no events; waiting for them would never end.
      if (!answer.success && !checkComplete && !foundWorkingInstance) throw new Error(answer.message);
      while (!checkComplete && !foundWorkingInstance && alive.current) await sleep(NODE_CHECK_POLL_MS);
      await log(
        'wsl',
        'checkNodeStatus completed - checkComplete: ' + checkComplete + ', foundWorkingInstance: ' + foundWorkingInstance,
      );
    } catch (error) {
      await log('wsl', 'Error checking node status: ' + errorText(error));
      setState('error');
      setStatus('Error checking system status');
    } finally {
      await log('wsl', 'checkNodeStatus finally block - resetting checking flag');
      checking.current = false;
    }
  }, []);

  const installTessnode = useCallback(async () => {
    const L = 'installation' as const;
    const blocked = checking.current || installing.current;
    const blockedLine = 'Installation blocked - operation already running ' + guards();
    if (!blocked) installing.current = true;
    await log(L, 'installTessnode started');
    if (blocked) {
      await log(L, blockedLine);
      return;
    }
    const { diskSize: disk, ramSize: ram, location: where } = choice.current;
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
    const fail = (text: string) => {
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
      const imported = await untilCompletion<{ success: boolean; exit_code: number; instance_name: string }>((done) =>
        wslService.importWslFromRootfsWithStreaming(name, download.filePath, where.trim() ? where : undefined, {
          ...followStep('create_instance', 'WSL import', [20, 50]),
          onComplete: done,
        }),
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
      const docker = await untilCompletion<{ success: boolean; exit_code: number; instance_name: string; size_gb: number }>(
        (done) =>
          wslService.createDockerDataImageWithStreaming(name, disk, {
            ...followStep('setup_docker', 'Docker setup', [20, 60]),
            onComplete: done,
          }),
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
      const tnd = await untilCompletion<TndInstallComplete>((done) =>
        wslService.installTNDServiceWithStreaming(name, {
          ...followStep('install_tnd', 'TND install', [10, 70], lineWithoutToken),
          onComplete: done,
        }),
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
      setState('installation_failed');
      setStatus('Installation failed: ' + (errorText(error) || 'Unknown error'));
      installing.current = false;
    }
  }, []);

  const startInstallFlow = async () => {
    if (checking.current || installing.current) {
      await log('general', 'Installation flow blocked - operation already running');
      return;
    }
    let figures: DiskSpaceInfo;
    try {
      figures = await systemResourceService.getDiskSpace();
    } catch (error) {
      await log('general', 'Error checking disk space: ' + errorText(error));
      figures = unreadDisk('Failed to check disk space: ' + errorText(error));
    }
    setDiskInfo(figures);
    if (!figures.success) {
      // Without figures there is nothing to choose from: install with the sizes as they stand.
      void installTessnode();
      return;
    }
    setDiskSize(SYSTEM_REQUIREMENTS.DEFAULT_DISK_SIZE_GB);
    setDialogOpen(true);
  };

  const confirmDialog = () => {
    setDialogOpen(false);
    setSteps(buildSteps(choice.current.ramSize, choice.current.diskSize));
    void installTessnode();
  };

  const viewLogs = async () => {
    try {
      await openPath(await appLogDir());
    } catch (error) {
      await log('general', 'Error opening logs folder: ' + errorText(error));
    }
  };

  useEffect(() => {
    alive.current = true;
    if (!autoChecked.current && !checking.current && !installing.current) {
      autoChecked.current = true;
      void checkNodeStatus();
    }
    return () => {
      alive.current = false;
    };
  }, [checkNodeStatus]);

  const busyButton = (label: string) => (
    <Button fullWidth disabled leftSection={<Loader size={14} color="gray" />} data-testid="wizard-busy">
      {label}
    </Button>
  );
  const installButton = (
    <Button leftSection={<IconDownload size={16} />} onClick={startInstallFlow} data-testid="install-node">
      {t('nodeInstallation.installNode')}
    </Button>
  );

  let actions: ReactNode = null;
  switch (state) {
    case 'checking':
      actions = busyButton(t('nodeInstallation.checkingSystem'));
      break;
    case 'installing_instance':
      actions = busyButton(t('nodeInstallation.settingUpWsl'));
      break;
    case 'installing_service':
      actions = busyButton(t('nodeInstallation.installingTnd'));
      break;
    case 'wsl_missing':
    case 'service_missing':
      actions = (
        <Group grow>
          {installButton}
          <Button variant="outline" onClick={() => void checkNodeStatus()}>
            {t(state === 'wsl_missing' ? 'nodeInstallation.checkAgain' : 'nodeInstallation.recheckService')}
          </Button>
        </Group>
      );
      break;
    case 'error':
      actions = (
        <Button variant="outline" fullWidth onClick={() => void checkNodeStatus()}>
          {t('nodeInstallation.tryAgain')}
        </Button>
      );
      break;
    case 'installation_complete':
      actions = (
        <Button fullWidth onClick={() => onComplete.current(true)} data-testid="token-noted">
          {t('nodeInstallation.okayNotedToken')}
        </Button>
      );
      break;
    case 'installation_failed':
      actions = (
        <Group grow>
          <Button variant="outline" onClick={() => void checkNodeStatus()}>
            {t('nodeInstallation.tryAgain')}
          </Button>
          {logsAvailable && (
            <Button variant="outline" color="blue" rightSection={<IconExternalLink size={16} />} onClick={viewLogs}>
              {t('nodeInstallation.viewLogs')}
            </Button>
          )}
        </Group>
      );
      break;
    case 'node_ready':
      break;
  }

  return (
    <Stack gap="sm" data-testid="node-installation" data-state={state}>
      <Paper p="sm" radius="md" withBorder bg="rgba(0, 0, 0, 0.2)">
        <Group wrap="nowrap" align="center" gap="md">
          <StateIcon state={state} />
          <Stack gap={2} style={{ minWidth: 0 }}>
            <Text size="lg" fw={600} data-testid="wizard-status">
              {status}
            </Text>
            {instanceName && (
              <Text size="sm" c="dimmed">
                {t('nodeInstallation.instance', { instance: instanceName })}
              </Text>
            )}
          </Stack>
        </Group>
      </Paper>

      {PROGRESS_STATES.includes(state) && steps.length > 0 && (
        <Paper p="sm" radius="md" withBorder bg="rgba(0, 0, 0, 0.2)" data-testid="install-progress">
          <Text fw={700} mb="xs">
            {t('nodeInstallation.progressTitle')}
          </Text>
          <Stack gap="xs">
            {steps.map((step) => (
              <StepRow key={step.id} step={step} />
            ))}
          </Stack>
        </Paper>
      )}

      {state === 'installation_complete' && nodeToken && <TokenCard token={nodeToken} />}

      {state === 'installation_failed' && (
        <Alert color="red" variant="light" title={t('nodeInstallation.installationError')} icon={<IconCircleX size={18} />}>
          {t('nodeInstallation.installationErrorMessage')}
          {logsAvailable && ' ' + t('nodeInstallation.exportLogs')}
        </Alert>
      )}

      {actions}

      <DiskSizeDialog
        opened={dialogOpen}
        onClose={() => setDialogOpen(false)}
        onConfirm={confirmDialog}
        diskInfo={diskInfo}
        selectedDiskSize={diskSize}
        selectedRamSize={ramSize}
        selectedVhdxPath={location}
        onDiskSizeChange={setDiskSize}
        onRamSizeChange={setRamSize}
        onVhdxPathChange={setLocation}
      />
    </Stack>
  );
}

function StateIcon({ state }: { state: WizardState }) {
  switch (state) {
    case 'checking':
    case 'installing_instance':
    case 'installing_service':
      return <Loader size={28} />;
    case 'wsl_missing':
      return <IconDownload size={32} color="var(--mantine-color-violet-4)" />;
    case 'node_ready':
    case 'installation_complete':
      return <IconCircleCheck size={32} color="var(--mantine-color-green-5)" />;
    default:
      return <IconCircleX size={32} color="var(--mantine-color-red-5)" />;
  }
}

function StepRow({ step }: { step: InstallationStep }) {
  const { t } = useTranslation();
  const StepIcon = step.icon;
  return (
    <Group
      wrap="nowrap"
      align="flex-start"
      gap="sm"
      data-testid={`step-${step.id}`}
      data-progress={step.progress}
      data-active={step.active}
      data-completed={step.completed}
    >
      <ThemeIcon
        size={28}
        radius="xl"
        color={step.completed ? 'green' : step.active ? 'blue' : 'gray'}
        variant={step.completed || step.active ? 'filled' : 'light'}
      >
        {step.completed ? <IconCheck size={16} /> : step.active ? <Loader size={14} color="white" /> : <StepIcon size={16} />}
      </ThemeIcon>
      <Stack gap={2} style={{ flex: 1, minWidth: 0 }}>
        <Group justify="space-between" wrap="nowrap" gap="xs">
          <Text size="sm" fw={step.active ? 700 : 500}>
            {t(step.title)}
          </Text>
          {step.completed && (
            <Text size="xs" c="green" fw={600}>
              {t('nodeInstallation.complete')}
            </Text>
          )}
        </Group>
        <Text size="xs" c="dimmed">
          {t(step.description, step.descriptionValues)}
        </Text>
        {(step.active || step.completed) && (
          <Progress
            size="xs"
            mt={4}
            value={step.progress}
            color={step.completed ? 'green' : 'blue'}
            striped={!step.completed}
            animated={!step.completed}
            aria-label={t(step.title)}
          />
        )}
      </Stack>
    </Group>
  );
}

function TokenCard({ token }: { token: string }) {
  const { t } = useTranslation();
  const openDashboard = (event: MouseEvent) => {
    event.preventDefault();
    openUrl(DASHBOARD_NODES_URL).catch((error: unknown) => console.error('Failed to open the web dashboard:', error));
  };
  return (
    <Box
      p="md"
      data-testid="token-card"
      style={{
        background: 'rgba(34, 197, 94, 0.1)',
        border: '1px solid rgba(34, 197, 94, 0.3)',
        borderRadius: 'var(--mantine-radius-md)',
      }}
    >
      <Stack gap="sm">
        <Group gap="xs" wrap="nowrap">
          <IconInfoCircle size={18} color="var(--mantine-color-green-5)" />
          <Text fw={600} c="green">
            {t('nodeInstallation.nodeTokenGenerated')}
          </Text>
        </Group>
        <Alert color="orange" variant="light" title={t('nodeInstallation.important')} icon={<IconAlertTriangle size={18} />}>
          {t('nodeInstallation.tokenOnlyOnce')}
        </Alert>
        <Group wrap="nowrap" gap="sm" align="center">
          <Code block style={{ flex: 1, fontSize: 16, fontWeight: 700, wordBreak: 'break-all', whiteSpace: 'pre-wrap' }}>
            {token}
          </Code>
          <CopyButton value={token} timeout={2000}>
            {({ copied, copy }) => (
              <Tooltip label={t(copied ? 'nodeInstallation.copied' : 'nodeInstallation.copyToken')} withArrow>
                <ActionIcon
                  variant="filled"
                  color={copied ? 'teal' : 'violet'}
                  size="lg"
                  onClick={copy}
                  aria-label={t(copied ? 'nodeInstallation.copied' : 'nodeInstallation.copyToken')}
                >
                  {copied ? <IconCheck size={18} /> : <IconCopy size={18} />}
                </ActionIcon>
              </Tooltip>
            )}
          </CopyButton>
        </Group>
        <Text size="sm">
          {t('nodeInstallation.useTokenDashboard')}{' '}
          <Anchor href={DASHBOARD_NODES_URL} onClick={openDashboard}>
            {DASHBOARD_HOST}
          </Anchor>
        </Text>
      </Stack>
    </Box>
  );
}

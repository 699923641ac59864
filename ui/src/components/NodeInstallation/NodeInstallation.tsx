// The last onboarding step: find a node that is already installed, or install one and show its
// token once. The sequences live in nodeCheck.ts and installSequence.ts.
import { Alert, Button, Group, Loader, Paper, Stack, Text } from '@mantine/core';
import { IconAlertTriangle, IconCircleCheck, IconCircleX, IconDownload } from '@tabler/icons-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { ButtonRow } from '../ButtonRow';
import { appLogDir, openPath } from '../../platform';
import { errorText } from '../../services/streaming';
import { SYSTEM_REQUIREMENTS } from '../../services/systemRequirements';
import { alertColors } from '../../theme';
import { systemResourceService, type DiskSpaceInfo } from '../../services/systemResourceService';
import { DiskSizeDialog } from '../DiskSizeDialog/DiskSizeDialog';
import { FailureAlert } from './FailureAlert';
import { installTessnode } from './installSequence';
import { buildSteps, type InstallationStep } from './installSteps';
import { checkNodeStatus } from './nodeCheck';
import { StepList } from './StepList';
import { TokenCard } from './TokenCard';
import { log, type WizardContext, type WizardState } from './wizardContext';

export { NODE_CHECK_LIST_LIMIT_MS, NODE_CHECK_POLL_MS, nodeCheckServiceLimitMs } from './nodeCheck';
export type { WizardState } from './wizardContext';

const PROGRESS_STATES: WizardState[] = [
  'installing_instance',
  'installing_service',
  'installation_complete',
  'installation_failed',
];

function unreadDisk(error: string): DiskSpaceInfo {
  return { success: false, freeGB: 0, totalGB: 0, freeBytes: 0, totalBytes: 0, error };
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

  const ctx: WizardContext = {
    setState,
    setStatus,
    setInstanceName,
    setNodeToken,
    setSteps,
    setLogsAvailable,
    checking,
    installing,
    alive,
    onComplete,
  };
  const runCheck = () => checkNodeStatus(ctx);
  const runInstall = () => installTessnode(ctx, { ...choice.current });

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
      void runInstall();
      return;
    }
    setDiskSize(SYSTEM_REQUIREMENTS.DEFAULT_DISK_SIZE_GB);
    setDialogOpen(true);
  };

  const confirmDialog = () => {
    setDialogOpen(false);
    setSteps(buildSteps(choice.current.ramSize, choice.current.diskSize));
    void runInstall();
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
      void runCheck();
    }
    return () => {
      alive.current = false;
    };
    // Once per mount: the sequences read only setters and flags, which never change.
  }, []);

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

  const tryAgainButton = (
    <Button variant="outline" fullWidth onClick={() => void runCheck()}>
      {t('nodeInstallation.tryAgain')}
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
        <ButtonRow>
          {installButton}
          <Button variant="outline" onClick={() => void runCheck()}>
            {t(state === 'wsl_missing' ? 'nodeInstallation.checkAgain' : 'nodeInstallation.recheckService')}
          </Button>
        </ButtonRow>
      );
      break;
    case 'error':
      actions = tryAgainButton;
      break;
    case 'wsl_not_answering':
      // Nothing is known of the node, so nothing is offered but asking again.
      actions = (
        <Stack gap="sm">
          <Alert
            color={alertColors.warning}
            variant="light"
            icon={<IconAlertTriangle size={18} />}
            data-testid="wsl-not-answering"
          >
            {t('nodeInstallation.wslNotAnswering')}
          </Alert>
          {tryAgainButton}
        </Stack>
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
      actions = <FailureAlert logsAvailable={logsAvailable} onTryAgain={() => void runCheck()} onViewLogs={viewLogs} />;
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
        <StepList steps={steps} />
      )}

      {state === 'installation_complete' && nodeToken && <TokenCard token={nodeToken} />}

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
    case 'wsl_not_answering':
      return <IconAlertTriangle size={32} color={`var(--mantine-color-${alertColors.warning}-5)`} />;
    default:
      return <IconCircleX size={32} color="var(--mantine-color-red-5)" />;
  }
}


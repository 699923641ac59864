// The first-run flow: terms, the requirements check with the repairs the program can make, and the
// node installation. Steps only go forward; nothing of it is stored until Get Started.
import {
  Alert,
  Box,
  Button,
  Center,
  Divider,
  Group,
  List,
  ScrollArea,
  Stack,
  Stepper,
  Text,
  ThemeIcon,
  Title,
} from '@mantine/core';
import { IconAlertTriangle, IconArrowRight, IconCheck, IconCircleX, IconDownload, IconRefresh } from '@tabler/icons-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { ButtonRow } from '../ButtonRow';
import { useBusy } from '../../hooks/useBusy';
import { usePreferences } from '../../hooks/usePreferences';
import { enableAutostart, isAutostartEnabled } from '../../platform';
import { storageService } from '../../services/storageService';
import { errorText } from '../../services/streaming';
import type { DiagnosticsOutcome } from '../../services/types';
import { wslService } from '../../services/wslService';
import { alertColors, layoutStyles, typography } from '../../theme';
import { NodeInstallation } from '../NodeInstallation/NodeInstallation';
import { CommandProgressModal } from './CommandProgressModal';
import {
  CLOSED_PROGRESS,
  KERNEL_UPDATE_PRESET,
  WSL_INSTALL_PRESET,
  closed,
  openedWith,
  type CommandProgressState,
} from './commandProgress';
import { LanguageMenu } from './LanguageMenu';
import { SystemInfo, type SystemCheckSummary, type SystemInfoHandle } from './SystemInfo';

export const NOT_WINDOWS_TEXT = 'This application requires Windows to manage WSL instances.';
export const KERNEL_MISSING_TEXT = 'WSL kernel is missing or outdated. You need to update the WSL kernel.';
export const WSL_MISSING_TEXT = 'WSL is not installed or configured properly.';

type StoredDiagnostics = Pick<DiagnosticsOutcome, 'success' | 'message' | 'diagnostics'>;

/**
 * One step's body: its heading and content scroll, and its buttons stay below them in view,
 * whatever the language, the text size or the window.
 */
function StepPanel({ heading, footer, children }: { heading?: string; footer?: ReactNode; children: ReactNode }) {
  return (
    <>
      <ScrollArea style={{ flex: '1 1 auto', minHeight: 0 }} offsetScrollbars type="auto">
        <Stack gap="md" pt="xs">
          {heading && (
            <Title order={3} style={typography.heading3}>
              {heading}
            </Title>
          )}
          {children}
        </Stack>
      </ScrollArea>
      {footer && (
        <Box pt="sm" style={{ flex: 'none' }}>
          {footer}
        </Box>
      )}
    </>
  );
}

/** The card: a fixed header (title, language, steps), the step's scrolling middle and its buttons. */
const CARD_HEIGHT = 'min(700px, 100vh)';

export function Onboarding({ onComplete }: { onComplete: () => void }) {
  const { t } = useTranslation();
  const { preferences } = usePreferences();
  const [active, setActive] = useState(0);
  const [checkingSystem, setCheckingSystem] = useState(true);
  const [diagnosticsOk, setDiagnosticsOk] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [diagnostics, setDiagnostics] = useState<StoredDiagnostics | null>(null);
  const [wslStatusText, setWslStatusText] = useState('');
  const [summary, setSummary] = useState<SystemCheckSummary | null>(null);
  const [diagnosticsRunning, setDiagnosticsRunning] = useState(false);
  const [nodeReady, setNodeReady] = useState(false);
  const [progress, setProgress] = useState<CommandProgressState>(CLOSED_PROGRESS);
  const systemInfo = useRef<SystemInfoHandle>(null);
  const finishing = useRef(false);
  // A second restart request while the first runs, or after it went through, would only fail.
  const restarting = useBusy();

  useEffect(() => {
    void (async () => {
      try {
        const os = await wslService.checkIsWindows();
        if (!os.success) setError(NOT_WINDOWS_TEXT);
      } catch (e) {
        console.error('Error checking OS:', e);
        setError('Failed to check operating system.');
      } finally {
        setCheckingSystem(false);
      }
    })();
  }, []);

  const onRequirementsChange = useCallback((allMet: boolean) => {
    if (!allMet) return;
    setDiagnosticsOk(true);
    setError(null);
  }, []);

  const onSystemChecksComplete = useCallback(async (found: SystemCheckSummary) => {
    setSummary(found);
    setDiagnosticsRunning(true);
    try {
      if (found.wslAvailable) {
        const outcome = await wslService.runWslDiagnostics();
        setDiagnostics({ success: outcome.success, message: outcome.message, diagnostics: outcome.diagnostics });
        setDiagnosticsOk(outcome.success);
        if (outcome.error_code === -444 || outcome.diagnostics?.kernel_missing) {
          setError(KERNEL_MISSING_TEXT);
          try {
            setWslStatusText((await wslService.checkWslStatus()).message);
          } catch (e) {
            console.error('Error checking WSL status:', e);
          }
        } else if (!outcome.success) {
          setError(outcome.message);
        }
      } else {
        setDiagnosticsOk(false);
        setError(WSL_MISSING_TEXT);
      }
    } catch (e) {
      console.error('Error during enhanced system checks:', e);
      setError('Failed to run system checks.');
    } finally {
      setDiagnosticsRunning(false);
    }
  }, []);

  const showLine = (line: string) => setProgress((p) => ({ ...p, logs: [line] }));
  const showErrorLine = (line: string) => setProgress((p) => ({ ...p, logs: ['Error: ' + line] }));
  const failedToStart = (text: string) =>
    setProgress((p) =>
      p.isCompleted ? p : { ...p, isRunning: false, isCompleted: true, isSuccess: false, logs: ['Error: ' + text] },
    );

  const installWsl = async () => {
    setProgress(openedWith(WSL_INSTALL_PRESET));
    const answer = await wslService.installWslWithStreaming(showLine, showErrorLine, (outcome) =>
      setProgress((p) => ({
        ...p,
        isRunning: false,
        isCompleted: true,
        isSuccess: outcome.success,
        logs: outcome.success
          ? ['WSL installation completed successfully!', 'A system restart is required to complete the installation.']
          : ['WSL installation failed with exit code: ' + outcome.exit_code],
      })),
    );
    // A refused call sends no completion; without this the dialog could never be left.
    if (!answer.success) failedToStart(answer.message);
  };

  const updateKernel = () => {
    setProgress(openedWith(KERNEL_UPDATE_PRESET));
    let completed = false;
    wslService
      .updateWslKernelWithStreaming({
        onOutput: showLine,
        onError: showErrorLine,
        onComplete: (outcome) => {
          completed = true;
          setProgress((p) => ({
            ...p,
            isRunning: false,
            isCompleted: true,
            isSuccess: outcome.success,
            logs: [outcome.success ? 'WSL kernel updated successfully!' : 'Update failed with exit code: ' + outcome.exit_code],
          }));
        },
      })
      .catch((e: unknown) => {
        // A failed update has already been shown; only a call that never ran is left to show.
        if (!completed) failedToStart(errorText(e));
      });
  };

  const restart = async () => {
    if (!restarting.begin()) return;
    showLine('\n\nInitiating system restart...\n');
    try {
      const answer = await wslService.restartComputer();
      showLine(answer.message + '\n');
      showLine(
        answer.success ? 'System restart initiated successfully.\n' : 'Failed to restart system. Please restart manually.\n',
      );
      // Once under way, the restart is not asked for again.
      if (!answer.success) restarting.end();
    } catch (e) {
      showLine('Error restarting system: ' + errorText(e) + '\n');
      restarting.end();
    }
  };

  const getStarted = async () => {
    if (finishing.current) return;
    finishing.current = true;
    if (preferences.autoStart === true) {
      try {
        if (!(await isAutostartEnabled())) await enableAutostart();
      } catch (e) {
        console.error('Failed to enable autostart:', e);
      }
    }
    storageService.setOnboardingComplete(true);
    onComplete();
  };

  const canContinue =
    summary !== null &&
    summary.isWindows &&
    summary.architectureSupported &&
    summary.virtualizationEnabled &&
    summary.wslAvailable &&
    summary.diskSpaceAvailable &&
    diagnosticsOk === true &&
    !checkingSystem;
  const issues = summary?.wslAvailable && diagnostics?.diagnostics && !diagnostics.success ? diagnostics.diagnostics : null;
  const offerWslSetup =
    summary !== null && !summary.wslAvailable && summary.virtualizationEnabled && summary.architectureSupported;

  return (
    <Center h="100vh" data-testid="onboarding">
      <Box
        w={600}
        maw="100%"
        p="md"
        style={{
          ...layoutStyles.card,
          height: CARD_HEIGHT,
          display: 'flex',
          flexDirection: 'column',
          borderRadius: 'var(--mantine-radius-md)',
          overflow: 'hidden',
        }}
      >
        <Group justify="space-between" wrap="nowrap" mb="sm" style={{ flex: 'none' }}>
          <Title order={2} style={typography.heading2}>
            {t('onboarding.title')}
          </Title>
          <LanguageMenu />
        </Group>
        <Stepper
          active={active}
          size="sm"
          iconSize={32}
          allowNextStepsSelect={false}
          styles={{
            root: { flex: '1 1 auto', minHeight: 0, display: 'flex', flexDirection: 'column' },
            steps: { flex: 'none' },
            content: { flex: '1 1 auto', minHeight: 0, display: 'flex', flexDirection: 'column' },
          }}
        >
          <Stepper.Step
            label={t('onboarding.steps.terms.label')}
            description={t('onboarding.steps.terms.description')}
            allowStepSelect={false}
          >
            <StepPanel
              heading={t('onboarding.terms.title')}
              footer={
                <Group justify="flex-end">
                  <Button onClick={() => setActive(1)} rightSection={<IconArrowRight size={16} />} data-testid="accept-terms">
                    {t('onboarding.terms.accept')}
                  </Button>
                </Group>
              }
            >
              <Text size="sm">{t('onboarding.terms.intro')}</Text>
              <List
                spacing="sm"
                size="sm"
                icon={
                  <ThemeIcon color="green" size={20} radius="xl">
                    <IconCheck size={14} />
                  </ThemeIcon>
                }
              >
                <List.Item>{t('onboarding.terms.item1')}</List.Item>
                <List.Item>{t('onboarding.terms.item2')}</List.Item>
                <List.Item>{t('onboarding.terms.item3')}</List.Item>
              </List>
            </StepPanel>
          </Stepper.Step>

          <Stepper.Step
            label={t('onboarding.steps.requirements.label')}
            description={t('onboarding.steps.requirements.description')}
            loading={checkingSystem}
            allowStepSelect={false}
          >
            <StepPanel
              heading={t('onboarding.requirements.title')}
              footer={
                <ButtonRow>
                  <Button
                    variant="outline"
                    color="violet"
                    leftSection={<IconRefresh size={16} />}
                    loading={checkingSystem || diagnosticsRunning}
                    onClick={() => void systemInfo.current?.recheckRequirements()}
                  >
                    {t('onboarding.requirements.checkAgain')}
                  </Button>
                  <Button
                    disabled={!canContinue}
                    onClick={() => setActive(2)}
                    rightSection={<IconArrowRight size={16} />}
                    data-testid="continue"
                  >
                    {t('onboarding.requirements.continue')}
                  </Button>
                </ButtonRow>
              }
            >
              <SystemInfo
                ref={systemInfo}
                darkMode
                showRequirements
                onRequirementsChange={onRequirementsChange}
                onSystemChecksComplete={onSystemChecksComplete}
              />

              {issues && (
                <Stack gap="sm" data-testid="wsl-issues">
                  <Divider />
                  <Title order={5}>WSL Configuration Issues</Title>
                  {issues.kernel_missing && (
                    <Alert color="red" variant="light" icon={<IconCircleX size={16} />}>
                      <Text size="sm">{t('onboarding.requirements.kernelMissing')}</Text>
                      <Text size="xs" mt={4}>
                        {t('onboarding.requirements.kernelMissingDetail')}
                      </Text>
                    </Alert>
                  )}
                  {wslStatusText && (
                    <Box
                      p="xs"
                      style={{ background: 'rgba(0, 0, 0, 0.6)', borderRadius: 'var(--mantine-radius-sm)' }}
                    >
                      <Text size="xs" ff="monospace" style={{ whiteSpace: 'pre-wrap' }} data-testid="wsl-status-text">
                        {wslStatusText}
                      </Text>
                    </Box>
                  )}
                  <Button
                    color="violet"
                    leftSection={<IconDownload size={16} />}
                    loading={progress.isRunning}
                    onClick={updateKernel}
                  >
                    {t('onboarding.requirements.updateKernel')}
                  </Button>
                  {issues.wsl_enabled === false && (
                    <Alert color={alertColors.warning} variant="light" icon={<IconAlertTriangle size={16} />}>
                      <Text size="sm">
                        <Text span fw={700} inherit>
                          {t('onboarding.requirements.manualSetupTitle')}
                        </Text>{' '}
                        {t('onboarding.requirements.manualSetup')}
                      </Text>
                      <Text size="sm" mt={4} style={{ whiteSpace: 'pre-line' }}>
                        {t('onboarding.requirements.manualSetupSteps')}
                      </Text>
                    </Alert>
                  )}
                  {issues.vm_platform_enabled === false && (
                    <Alert color={alertColors.warning} variant="light" icon={<IconAlertTriangle size={16} />}>
                      {t('onboarding.requirements.vmPlatform')}
                    </Alert>
                  )}
                </Stack>
              )}

              {offerWslSetup && (
                <Button
                  color="violet"
                  leftSection={<IconDownload size={16} />}
                  loading={progress.isRunning}
                  onClick={() => void installWsl()}
                  data-testid="setup-wsl"
                >
                  {t('onboarding.requirements.setupWsl')}
                </Button>
              )}

              {error && (
                <Alert color="red" variant="light" data-testid="onboarding-error">
                  {error}
                </Alert>
              )}
            </StepPanel>
          </Stepper.Step>

          <Stepper.Step
            label={t('onboarding.steps.install.label')}
            description={t('onboarding.steps.install.description')}
            allowStepSelect={false}
          >
            <StepPanel
              footer={
                <Button fullWidth disabled={!nodeReady} onClick={() => void getStarted()} data-testid="get-started">
                  {t('onboarding.getStarted')}
                </Button>
              }
            >
              <NodeInstallation onInstallComplete={setNodeReady} />
            </StepPanel>
          </Stepper.Step>
        </Stepper>
      </Box>

      <CommandProgressModal
        opened={progress.isOpen}
        onClose={() => setProgress(closed)}
        title={progress.currentCommand}
        logs={progress.logs.join('\n')}
        commandComplete={progress.isCompleted}
        commandSuccess={progress.isSuccess}
        showRestartButton={progress.requiresRestart}
        showRestartInfo={progress.showRestartOptions}
        onRestart={() => void restart()}
        restarting={restarting.busy}
      />
    </Center>
  );
}

// The main screen once a node is installed: the node's instance, its service state and the actions.
import { Badge, Box, Button, Container, Grid, Group, Loader, Paper, Stack, Text, Tooltip } from '@mantine/core';
import {
  IconAlertCircle,
  IconArrowRight,
  IconChartBar,
  IconFileImport,
  IconKey,
  IconPlayerPlay,
  IconPlayerStop,
  IconReload,
  IconServer,
  IconServerBolt,
  IconSettings,
  IconTerminal,
  IconTerminal2,
  IconTrash,
  IconWorld,
} from '@tabler/icons-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { DASHBOARD_NODES_URL, NODE_WEB_INTERFACE_URL } from '../../constants/links';
import { appLocalDataDir, appLogDir, openPath, openUrl } from '../../platform';
import { frontendLogger } from '../../services/frontendLogger';
import { storageService } from '../../services/storageService';
import { errorText } from '../../services/streaming';
import { systemResourceService } from '../../services/systemResourceService';
import type { ServiceStatusInfo, WslInstance } from '../../services/types';
import { wslService } from '../../services/wslService';
import { themeColors } from '../../theme';
import { ImportKeyDialog } from '../ImportKeyDialog/ImportKeyDialog';
import { SettingsModal } from '../SettingsModal/SettingsModal';
import { DeleteConfirmation } from './DeleteConfirmation';
import { HoverActionIcon } from './HoverActionIcon';
import { memoryBounds, suggestedMemory } from './memory';
import { MemoryDialog } from './MemoryDialog';
import { FAILURE_CLOSE_MS, notifyFailure, notifyStopped, notifySuccess } from './notify';
import { pageReload } from './pageReload';

export const DEFAULT_INSTANCE_NAME = 'tessnode';
export const REFRESH_INTERVAL_MS = 30_000;
export const NOT_FOUND_NOTICE = 'No Tessnode instance found';
/** A finished action waits this long before the dashboard asks for the new state. */
export const SETTLE_MS = 1000;

const log = (message: string) => void frontendLogger.logMessage('general', message);

type Action = 'starting' | 'stopping' | 'restarting' | 'deleting';
type Actions = Record<Action, boolean>;
const IDLE: Actions = { starting: false, stopping: false, restarting: false, deleting: false };

interface Tile {
  id: string;
  label: string;
  tooltip: string;
  color: string;
  icon: ReactNode;
  onClick: () => void;
  disabled: boolean;
  busy: boolean;
}

const tileIcon = { size: 20, stroke: 1.5 } as const;

export function Dashboard() {
  const { t } = useTranslation();
  const [instance, setInstance] = useState<WslInstance | null>(null);
  const [status, setStatus] = useState<ServiceStatusInfo | null>(null);
  const [loading, setLoading] = useState(true);
  const [notice, setNotice] = useState<string | null>(null);
  const [actions, setActions] = useState<Actions>(IDLE);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  const [memoryOpen, setMemoryOpen] = useState(false);
  const [memoryChoice, setMemoryChoice] = useState(8);
  const [ramTotal, setRamTotal] = useState<number | null>(null);

  // Refreshes and event callbacks outlive the render that started them; they read these.
  const actionsRef = useRef<Actions>(IDLE);
  const instanceRef = useRef<WslInstance | null>(null);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const pending = useRef(new Set<ReturnType<typeof setTimeout>>());
  const keepAliveStarted = useRef(false);
  const initialised = useRef(false);
  const mounted = useRef(false);
  const leaving = useRef(false);

  const setAction = useCallback((action: Action, on: boolean) => {
    actionsRef.current = { ...actionsRef.current, [action]: on };
    setActions(actionsRef.current);
  }, []);

  const isBusy = () => {
    const a = actionsRef.current;
    return a.starting || a.stopping || a.restarting;
  };

  const showInstance = useCallback((next: WslInstance | null) => {
    instanceRef.current = next;
    setInstance(next);
  }, []);

  const stopTimer = useCallback(() => {
    if (timer.current !== null) clearInterval(timer.current);
    timer.current = null;
  }, []);

  const later = useCallback((run: () => void, ms: number) => {
    const id = setTimeout(() => {
      pending.current.delete(id);
      run();
    }, ms);
    pending.current.add(id);
  }, []);

  const returnToOnboarding = useCallback(() => {
    leaving.current = true;
    stopTimer();
    storageService.setOnboardingComplete(false);
    storageService.clearNodeInstanceName();
    pageReload.reload();
  }, [stopTimer]);

  const refresh = useCallback(
    async (periodic: boolean): Promise<void> => {
      try {
        const instances = await wslService.getWslInstances();
        const wanted = (storageService.getNodeInstanceName() || DEFAULT_INSTANCE_NAME).toLowerCase();
        const found = instances.find((i) => i.name.toLowerCase() === wanted) ?? null;
        if (!isBusy()) showInstance(found);
        if (!found) {
          if (periodic) setNotice(NOT_FOUND_NOTICE);
          else returnToOnboarding();
          return;
        }
        if (!periodic && !keepAliveStarted.current) {
          // Once per load: the process left running inside keeps the instance up.
          keepAliveStarted.current = true;
          await wslService.startBackgroundProcessOnInstance(found.name);
          await refresh(false);
          if (leaving.current) return;
        }
        if (!isBusy()) {
          const next = await wslService.checkTndServiceStatus(found.name);
          // An action that began meanwhile owns the shown state until it has finished.
          if (!isBusy()) setStatus(next);
        }
        if (!periodic) setNotice(null);
      } catch {
        if (!periodic) log('Failed to fetch WSL instances. Make sure WSL is installed.');
      }
    },
    [returnToOnboarding, showInstance],
  );

  useEffect(() => {
    mounted.current = true;
    if (!initialised.current) {
      initialised.current = true;
      setLoading(true);
      void refresh(false).finally(() => {
        setLoading(false);
        if (!mounted.current || leaving.current) return;
        stopTimer();
        timer.current = setInterval(() => void refresh(true), REFRESH_INTERVAL_MS);
      });
    }
    const timeouts = pending.current;
    return () => {
      mounted.current = false;
      stopTimer();
      timeouts.forEach(clearTimeout);
      timeouts.clear();
    };
  }, [refresh, stopTimer]);

  const finishAfterSuccess = (action: Action) =>
    later(() => {
      setAction(action, false);
      void refresh(false);
    }, SETTLE_MS);

  const startNode = async () => {
    const target = instanceRef.current;
    if (!target || actionsRef.current.starting) return;
    setAction('starting', true);
    setNotice(null);
    try {
      await wslService.startWslInstanceWithStreaming(target.name, {
        onComplete: (outcome) => {
          if (outcome.success) {
            showInstance({ ...target, state: 'Running' });
            notifySuccess(t('dashboard.notifications.nodeStarted'), t('dashboard.notifications.nodeStartedMessage'));
            finishAfterSuccess('starting');
          } else {
            log('Start instance failed: ' + outcome.message);
            notifyFailure(
              t('dashboard.notifications.startFailed'),
              outcome.message || t('dashboard.notifications.startFailedMessage'),
            );
            setAction('starting', false);
          }
        },
      });
    } catch (error) {
      console.error('Error starting Tessary Node:', error);
      log('Failed to start Tessary Node');
      notifyFailure(t('dashboard.notifications.startFailed'), t('dashboard.notifications.startFailedMessage'));
      setAction('starting', false);
    }
  };

  const stopNode = async () => {
    const target = instanceRef.current;
    if (!target) return;
    setAction('stopping', true);
    setNotice(null);
    try {
      await wslService.terminateWslInstanceWithStreaming(target.name, {
        onComplete: (outcome) => {
          if (outcome.success) {
            showInstance({ ...target, state: 'Stopped' });
            notifyStopped(
              t('dashboard.notifications.nodeStopped'),
              t('dashboard.notifications.nodeStoppedMessage'),
              <IconPlayerStop size={18} />,
            );
            finishAfterSuccess('stopping');
          } else {
            log('Stop instance failed: ' + outcome.message);
            notifyFailure(
              t('dashboard.notifications.stopFailed'),
              outcome.message || t('dashboard.notifications.stopFailed'),
            );
            setAction('stopping', false);
          }
        },
      });
    } catch {
      log('Failed to stop Tessary Node');
      notifyFailure(t('dashboard.notifications.stopFailed'), t('dashboard.notifications.stopFailed'));
      setAction('stopping', false);
    }
  };

  /** Silent after an import: the import has told the user already. */
  const restartNode = async (silent = false) => {
    const target = instanceRef.current;
    if (!target) return;
    setAction('restarting', true);
    setNotice(null);
    try {
      await wslService.restartWslInstanceWithStreaming(target.name, {
        onStopped: (outcome) => {
          if (outcome.success) showInstance({ ...target, state: 'Stopped' });
        },
        onStarted: (outcome) => {
          if (outcome.success) showInstance({ ...target, state: 'Running' });
        },
        onDone: (outcome) => {
          if (outcome.success) {
            if (!silent) {
              notifySuccess(
                t('dashboard.notifications.nodeRestarted'),
                t('dashboard.notifications.nodeRestartedMessage'),
                <IconReload size={18} />,
              );
            }
            finishAfterSuccess('restarting');
          } else {
            log('Restart instance failed: ' + outcome.message);
            notifyFailure(
              t('dashboard.notifications.restartFailed'),
              outcome.message || t('dashboard.notifications.restartFailedMessage'),
            );
            setAction('restarting', false);
          }
        },
      });
    } catch {
      log('Failed to restart Tessary Node');
      notifyFailure(t('dashboard.notifications.restartFailed'), t('dashboard.notifications.restartFailed'));
      setAction('restarting', false);
    }
  };

  const openLogs = async () => {
    try {
      await openPath(await appLogDir());
    } catch (error) {
      log('Failed to open logs folder: ' + errorText(error));
    }
  };

  const openTerminal = async () => {
    const target = instanceRef.current;
    if (!target) return;
    try {
      const answer = await wslService.openWslTerminal(target.name, 'tess', '/home/tess');
      if (!answer.success) log('Failed to open terminal: ' + answer.message);
    } catch (error) {
      log('Failed to open terminal: ' + errorText(error));
    }
  };

  const exportKey = async () => {
    const target = instanceRef.current;
    if (!target) return;
    try {
      const folder = await appLocalDataDir();
      const answer = await wslService.exportTndIdentity(target.name, folder);
      if (answer.success) {
        notifySuccess(
          t('dashboard.notifications.exportSuccessful'),
          t('dashboard.notifications.exportSuccessfulMessage'),
        );
        await openPath(folder);
      } else {
        notifyFailure(t('dashboard.notifications.exportFailed'), answer.message);
      }
    } catch {
      notifyFailure(t('dashboard.notifications.exportFailed'), t('dashboard.notifications.exportFailed'));
    }
  };

  const openBrowser = async (url: string, failure: string) => {
    try {
      await openUrl(url);
    } catch (error) {
      log(failure + errorText(error));
    }
  };

  const openMemoryDialog = async () => {
    setMemoryOpen(true);
    const ram = await systemResourceService.getSystemRamGB();
    if (ram.success) {
      setRamTotal(ram.totalRamGB);
      setMemoryChoice(suggestedMemory(ram.totalRamGB));
    } else {
      setRamTotal(null);
    }
  };

  const applyMemory = async () => {
    const ram = memoryChoice;
    try {
      const answer = await wslService.configureWslMemory(ram, 0);
      if (!answer.success) {
        notifyFailure(t('common.error'), answer.message);
        return;
      }
      notifySuccess(
        t('common.success'),
        t('dashboard.notifications.memoryConfigured', { ram }),
        undefined,
        FAILURE_CLOSE_MS,
      );
      setMemoryOpen(false);
      // The new limit applies only to a freshly started WSL.
      await wslService.shutdownWsl();
      if (instanceRef.current) await startNode();
    } catch (error) {
      notifyFailure(t('common.error'), errorText(error));
    }
  };

  const confirmDelete = async () => {
    setAction('deleting', true);
    setDeleteOpen(false);
    try {
      const target = instanceRef.current;
      if (!target) throw new Error('No instance shown');
      const answer = await wslService.deleteNode(target.name);
      if (answer.success) returnToOnboarding();
      else notifyFailure(t('dashboard.notifications.deleteFailed'), answer.message);
    } catch {
      notifyFailure(t('dashboard.notifications.deleteFailed'), t('dashboard.notifications.deleteFailed'));
    } finally {
      setAction('deleting', false);
    }
  };

  const onImportSuccess = () => {
    if (instanceRef.current) void restartNode(true);
  };

  const running = instance?.state.toLowerCase() === 'running';
  const active = status?.is_active === true;
  const blocked = loading || actions.starting || actions.stopping || actions.restarting || actions.deleting;
  const needsRunning = !running || blocked;

  const tiles: Tile[] = [
    {
      id: 'start-stop',
      label: t(active ? 'dashboard.buttons.stop' : 'dashboard.buttons.start'),
      tooltip: t(active ? 'dashboard.tooltips.stopNode' : 'dashboard.tooltips.startNode'),
      color: active ? '#EF4444' : '#10B981',
      icon: active ? <IconPlayerStop {...tileIcon} /> : <IconPlayerPlay {...tileIcon} />,
      onClick: () => void (active ? stopNode() : startNode()),
      disabled: blocked,
      busy: active ? actions.stopping : actions.starting,
    },
    {
      id: 'restart',
      label: t('dashboard.buttons.restart'),
      tooltip: t('dashboard.tooltips.restartNode'),
      color: '#F59E0B',
      icon: <IconReload {...tileIcon} />,
      onClick: () => void restartNode(),
      disabled: needsRunning,
      busy: actions.restarting,
    },
    {
      id: 'logs',
      label: t('dashboard.buttons.logs'),
      tooltip: t('dashboard.tooltips.viewLogs'),
      color: '#8B5CF6',
      icon: <IconTerminal {...tileIcon} />,
      onClick: () => void openLogs(),
      disabled: false,
      busy: false,
    },
    {
      id: 'terminal',
      label: t('dashboard.buttons.terminal'),
      tooltip: t('dashboard.tooltips.openTerminal'),
      color: '#06B6D4',
      icon: <IconTerminal2 {...tileIcon} />,
      onClick: () => void openTerminal(),
      disabled: needsRunning,
      busy: false,
    },
    {
      id: 'export-key',
      label: t('dashboard.buttons.exportKey'),
      tooltip: t('dashboard.tooltips.exportIdentity'),
      color: '#10A5F5',
      icon: <IconKey {...tileIcon} />,
      onClick: () => void exportKey(),
      disabled: needsRunning,
      busy: false,
    },
    {
      id: 'import-key',
      label: t('dashboard.buttons.importKey'),
      tooltip: t('dashboard.tooltips.importIdentity'),
      color: '#8B5CF6',
      icon: <IconFileImport {...tileIcon} />,
      onClick: () => setImportOpen(true),
      disabled: needsRunning,
      busy: false,
    },
    {
      id: 'memory',
      label: t('dashboard.buttons.configureMemory'),
      tooltip: t('dashboard.tooltips.configureMemory'),
      color: '#22C55E',
      icon: <IconServerBolt {...tileIcon} />,
      onClick: () => void openMemoryDialog(),
      disabled: blocked,
      busy: false,
    },
    {
      id: 'stats',
      label: t('dashboard.buttons.stats'),
      tooltip: t('dashboard.tooltips.viewStats'),
      color: '#059669',
      icon: <IconChartBar {...tileIcon} />,
      onClick: () => void openBrowser(DASHBOARD_NODES_URL, 'Failed to open stats webpage: '),
      disabled: false,
      busy: false,
    },
    {
      id: 'node-ui',
      label: t('dashboard.buttons.nodeUi'),
      tooltip: t('dashboard.tooltips.openNodeUi'),
      color: '#0EA5E9',
      icon: <IconWorld {...tileIcon} />,
      onClick: () => void openBrowser(NODE_WEB_INTERFACE_URL, 'Failed to open node UI: '),
      disabled: needsRunning || !active,
      busy: false,
    },
    {
      id: 'settings',
      label: t('dashboard.buttons.settings'),
      tooltip: t('dashboard.tooltips.openSettings'),
      color: '#6B7280',
      icon: <IconSettings {...tileIcon} />,
      onClick: () => setSettingsOpen(true),
      disabled: false,
      busy: false,
    },
    {
      id: 'delete',
      label: t('dashboard.buttons.delete'),
      tooltip: t('dashboard.tooltips.deleteNode'),
      color: '#DC2626',
      icon: <IconTrash {...tileIcon} />,
      onClick: () => setDeleteOpen(true),
      disabled: blocked,
      busy: actions.deleting,
    },
  ];

  const badge = active ? (
    <Badge variant="filled" color="green">
      {t('dashboard.status.running')}
    </Badge>
  ) : status?.status_code === 1 ? (
    <Badge variant="filled" color="red">
      {t('dashboard.status.error')}
    </Badge>
  ) : (
    <Badge variant="filled" color="gray">
      {t('dashboard.status.stopped')}
    </Badge>
  );

  let header: ReactNode;
  if (loading) {
    header = <Text c="dimmed">{t('common.loading')}</Text>;
  } else if (instance) {
    header = (
      <Group gap="md" wrap="nowrap">
        <Box
          w={48}
          h={48}
          style={{
            flex: 'none',
            borderRadius: '50%',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            background: active
              ? 'linear-gradient(135deg, #4CAF50 0%, #45A049 100%)'
              : 'linear-gradient(135deg, #666 0%, #555 100%)',
          }}
        >
          <IconServer size={24} color="white" />
        </Box>
        <Stack gap={4}>
          <Group gap="sm" wrap="nowrap">
            <Text c="white" fw={700} data-testid="instance-name">
              {instance.name}
            </Text>
            {badge}
          </Group>
          <Group gap="xs">
            <Text size="sm" c="dimmed">
              Ubuntu 24.04
            </Text>
            <Text size="sm" c="dimmed">
              {'WSL ' + instance.version}
            </Text>
          </Group>
        </Stack>
      </Group>
    );
  } else {
    header = (
      <Group gap="sm" wrap="nowrap">
        <IconAlertCircle size={24} color={themeColors.primary} style={{ flex: 'none' }} />
        {notice === NOT_FOUND_NOTICE ? (
          <Group gap="md">
            <Text>{t('dashboard.status.nodeNotFound')}</Text>
            <Button
              variant="outline"
              color="#CC1B99"
              rightSection={<IconArrowRight size={16} />}
              onClick={returnToOnboarding}
            >
              {t('onboarding.startOnboarding')}
            </Button>
          </Group>
        ) : (
          <Text>{t('dashboard.status.settingUp')}</Text>
        )}
      </Group>
    );
  }

  return (
    // Spaced so that all tiles fit the window without scrolling.
    <Box mih="90vh" py="xs" data-testid="dashboard" style={{ display: 'flex', alignItems: 'center' }}>
      <Container size="md" w="100%">
        <Stack align="center" gap="md">
          <Paper p="sm" px="md" radius="md" style={{ background: themeColors.overlay }} withBorder>
            {header}
          </Paper>
          {instance && (
            <Grid justify="center" w="100%" columnGap="md" rowGap={8}>
              {tiles.map((tile) => (
                <Grid.Col key={tile.id} span={{ base: 6, sm: 2 }}>
                  <Stack align="center" gap={4}>
                    <Tooltip label={tile.tooltip} position="bottom" withArrow>
                      <HoverActionIcon
                        color={tile.color}
                        size={60}
                        radius="lg"
                        aria-label={tile.label}
                        data-tile={tile.id}
                        disabled={tile.disabled}
                        onClick={tile.onClick}
                        style={{ opacity: tile.disabled ? 0.4 : 1, borderWidth: 1.5, transition: 'all 0.2s ease' }}
                      >
                        {tile.busy ? <Loader size="sm" color={tile.color} /> : tile.icon}
                      </HoverActionIcon>
                    </Tooltip>
                    <Text size="sm" ta="center" c={tile.disabled ? 'dimmed' : 'white'}>
                      {tile.busy ? t('common.loading') : tile.label}
                    </Text>
                  </Stack>
                </Grid.Col>
              ))}
            </Grid>
          )}
        </Stack>
      </Container>
      <SettingsModal opened={settingsOpen} onClose={() => setSettingsOpen(false)} />
      <ImportKeyDialog opened={importOpen} onClose={() => setImportOpen(false)} onImportSuccess={onImportSuccess} />
      <MemoryDialog
        opened={memoryOpen}
        onClose={() => setMemoryOpen(false)}
        onApply={() => void applyMemory()}
        value={memoryChoice}
        onChange={setMemoryChoice}
        bounds={memoryBounds(ramTotal)}
      />
      <DeleteConfirmation
        opened={deleteOpen}
        onClose={() => setDeleteOpen(false)}
        onConfirm={() => void confirmDelete()}
        deleting={actions.deleting}
      />
    </Box>
  );
}

// What the dashboard's tiles do: start, stop, restart and delete the node, open its folders,
// terminal and pages, export its key, and set WSL's memory limit.
import { IconPlayerStop, IconReload } from '@tabler/icons-react';
import { createElement, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { appLocalDataDir, appLogDir, openPath, openUrl } from '../../platform';
import { errorText } from '../../services/streaming';
import { systemResourceService } from '../../services/systemResourceService';
import type { WslInstance } from '../../services/types';
import { runToCompletion, wslService } from '../../services/wslService';
import { suggestedMemory } from './memory';
import { FAILURE_CLOSE_MS, notifyFailure, notifyStopped, notifySuccess } from './notify';
import { isListedRunning, log, type Action, type NodeState, type Seen } from './useNodeState';

/** A finished action waits this long before the dashboard asks for the new state. */
export const SETTLE_MS = 1000;

const icon18 = (Icon: typeof IconReload) => createElement(Icon, { size: 18 });

export function useNodeActions(node: NodeState) {
  const { t } = useTranslation();
  const { instanceRef, setAction, beginAction, markStarted, setNotice, showInstance, later, refresh, returnToOnboarding } =
    node;
  const [memoryOpen, setMemoryOpen] = useState(false);
  const [memoryChoice, setMemoryChoice] = useState(8);
  const [ramTotal, setRamTotal] = useState<number | null>(null);

  const finishAfterSuccess = (action: Action) =>
    later(() => {
      setAction(action, false);
      void refresh(false);
    }, SETTLE_MS);

  /** An action has stopped the instance: a start before it no longer waits to be listed. */
  const showStopped = (target: WslInstance) => {
    markStarted(false);
    showInstance({ ...target, state: 'Stopped' });
  };

  /** WSL's word that the instance started is not the node's: the refresh after it tells. */
  const tellStarted = ({ instance, service }: Seen) => {
    // An action that began meanwhile tells its own outcome.
    if (instance && !service) return;
    if (service?.is_active) {
      notifySuccess(t('dashboard.notifications.nodeStarted'), t('dashboard.notifications.nodeStartedMessage'));
    } else if (instance && isListedRunning(instance)) {
      log('Start instance failed: the node service did not start');
      notifyFailure(
        t('dashboard.notifications.serviceNotStarted'),
        t('dashboard.notifications.serviceNotStartedMessage'),
      );
    } else {
      log('Start instance failed: the instance is not listed as running');
      notifyFailure(t('dashboard.notifications.startFailed'), t('dashboard.notifications.startFailedMessage'));
    }
  };

  /** `handover`: the running action whose last step this start is. */
  const startNode = async (handover?: Action) => {
    const target = instanceRef.current;
    if (!target || !beginAction('starting', handover)) {
      if (handover) setAction(handover, false);
      return;
    }
    setNotice(null);
    const started = () => {
      showInstance({ ...target, state: 'Running' });
      markStarted(true);
      later(() => {
        setAction('starting', false);
        void refresh(false).then(tellStarted);
      }, SETTLE_MS);
    };
    const failed = (message: string) => {
      log('Start instance failed: ' + message);
      notifyFailure(t('dashboard.notifications.startFailed'), message || t('dashboard.notifications.startFailedMessage'));
      setAction('starting', false);
    };
    try {
      // Start is offered over a running instance whose service does not run; a start of it would
      // do nothing, while a boot starts the service. The memory change's start follows a shutdown
      // of WSL, with the instance still shown as it was.
      if (!handover && isListedRunning(target)) {
        let told = false;
        await wslService
          .restartWslInstanceWithStreaming(target.name, {
            onStopped: (outcome) => {
              if (outcome.success) {
                showStopped(target);
              } else {
                told = true;
                failed(outcome.message);
              }
            },
            onStarted: (outcome) => {
              told = true;
              if (outcome.success) started();
              else failed(outcome.message);
            },
          })
          // A failed step has been told already; a call that was refused has not.
          .catch((error: unknown) => {
            if (!told) throw error;
          });
        return;
      }
      // A launcher that could not start its worker sends no completion: its answer is the outcome.
      const outcome = await runToCompletion(wslService.startWslInstanceWithStreaming, target.name);
      if (outcome.success) started();
      else failed(outcome.message);
    } catch (error) {
      console.error('Error starting Tessary Node:', error);
      log('Failed to start Tessary Node');
      notifyFailure(t('dashboard.notifications.startFailed'), t('dashboard.notifications.startFailedMessage'));
      setAction('starting', false);
    }
  };

  const stopNode = async () => {
    const target = instanceRef.current;
    if (!target || !beginAction('stopping')) return;
    setNotice(null);
    try {
      const outcome = await runToCompletion(wslService.terminateWslInstanceWithStreaming, target.name);
      if (outcome.success) {
        showStopped(target);
        notifyStopped(
          t('dashboard.notifications.nodeStopped'),
          t('dashboard.notifications.nodeStoppedMessage'),
          icon18(IconPlayerStop),
        );
        finishAfterSuccess('stopping');
      } else {
        log('Stop instance failed: ' + outcome.message);
        notifyFailure(t('dashboard.notifications.stopFailed'), outcome.message || t('dashboard.notifications.stopFailed'));
        setAction('stopping', false);
      }
    } catch {
      log('Failed to stop Tessary Node');
      notifyFailure(t('dashboard.notifications.stopFailed'), t('dashboard.notifications.stopFailed'));
      setAction('stopping', false);
    }
  };

  /** Silent after an import: the import has told the user already. */
  const restartNode = async (silent = false) => {
    const target = instanceRef.current;
    // Also the import's restart: it is not started while another action runs.
    if (!target || !beginAction('restarting')) return;
    setNotice(null);
    try {
      await wslService.restartWslInstanceWithStreaming(target.name, {
        onStopped: (outcome) => {
          if (!outcome.success) return;
          showStopped(target);
        },
        onStarted: (outcome) => {
          if (outcome.success) showInstance({ ...target, state: 'Running' });
        },
        onDone: (outcome) => {
          if (outcome.success) {
            markStarted(true);
            if (!silent) {
              notifySuccess(
                t('dashboard.notifications.nodeRestarted'),
                t('dashboard.notifications.nodeRestartedMessage'),
                icon18(IconReload),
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
    if (!beginAction('changingMemory')) return;
    try {
      const answer = await wslService.configureWslMemory(ram, 0);
      if (!answer.success) {
        notifyFailure(t('common.error'), answer.message);
        setAction('changingMemory', false);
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
      markStarted(false);
      if (instanceRef.current) await startNode('changingMemory');
      else setAction('changingMemory', false);
    } catch (error) {
      notifyFailure(t('common.error'), errorText(error));
      setAction('changingMemory', false);
    }
  };

  const confirmDelete = async () => {
    if (!beginAction('deleting')) return;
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

  return {
    startNode,
    stopNode,
    restartNode,
    openLogs,
    openTerminal,
    exportKey,
    openBrowser,
    confirmDelete,
    memory: {
      opened: memoryOpen,
      open: openMemoryDialog,
      close: () => setMemoryOpen(false),
      apply: applyMemory,
      applying: node.actions.changingMemory,
      choice: memoryChoice,
      setChoice: setMemoryChoice,
      ramTotal,
    },
  };
}

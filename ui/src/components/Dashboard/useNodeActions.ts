// What the dashboard's tiles do: start, stop, restart and delete the node, open its folders,
// terminal and pages, export its key, and set WSL's memory limit.
import { IconCheck, IconPlayerStop, IconReload } from '@tabler/icons-react';
import { createElement, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { appLocalDataDir, appLogDir, openPath, openUrl } from '../../platform';
import { errorText } from '../../services/streaming';
import { systemResourceService } from '../../services/systemResourceService';
import type { WslInstance } from '../../services/types';
import { runToCompletion, wslService } from '../../services/wslService';
import { suggestedMemory } from './memory';
import { FAILURE_CLOSE_MS, notifyFailure, notifyStopped, notifySuccess, notifyWarning } from './notify';
import { isListedRunning, log, type Action, type NodeState, type Seen } from './useNodeState';

/** A finished action waits this long before the dashboard asks for the new state. */
export const SETTLE_MS = 1000;

const icon18 = (Icon: typeof IconReload) => createElement(Icon, { size: 18 });

/** What a start tells, by the action it belongs to. */
interface StartTexts {
  /** Begins its log lines. */
  logPrefix: string;
  /** Title and message of the success; none for the import's quiet restart. */
  success: [string, string] | null;
  successIcon: typeof IconCheck;
  /** Title and message when the instance does not run after all. */
  failed: [string, string];
}

const START_TEXTS: StartTexts = {
  logPrefix: 'Start instance failed: ',
  success: ['dashboard.notifications.nodeStarted', 'dashboard.notifications.nodeStartedMessage'],
  successIcon: IconCheck,
  failed: ['dashboard.notifications.startFailed', 'dashboard.notifications.startFailedMessage'],
};

const RESTART_TEXTS: StartTexts = {
  logPrefix: 'Restart instance failed: ',
  success: ['dashboard.notifications.nodeRestarted', 'dashboard.notifications.nodeRestartedMessage'],
  successIcon: IconReload,
  failed: ['dashboard.notifications.restartFailed', 'dashboard.notifications.restartFailedMessage'],
};

export function useNodeActions(node: NodeState) {
  const { t } = useTranslation();
  const {
    instanceRef,
    listedRef,
    setAction,
    beginAction,
    isCurrent,
    markStarted,
    setNotice,
    showInstance,
    later,
    refresh,
    returnToOnboarding,
    untilServiceKnown,
    awaitService,
    showSeen,
  } = node;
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

  /** WSL's word that the instance started is not the node's: the looks after it tell. */
  const tellStarted = (seen: Seen | null, texts: StartTexts) => {
    if (seen?.service?.is_active) {
      if (texts.success) notifySuccess(t(texts.success[0]), t(texts.success[1]), icon18(texts.successIcon));
    } else if (seen?.instance && isListedRunning(seen.instance)) {
      log(texts.logPrefix + 'the node service did not start');
      notifyFailure(
        t('dashboard.notifications.serviceNotStarted'),
        t('dashboard.notifications.serviceNotStartedMessage'),
      );
    } else {
      log(texts.logPrefix + 'the instance is not listed as running');
      notifyFailure(t(texts.failed[0]), t(texts.failed[1]));
    }
  };

  /**
   * WSL has started the instance for the action of `round`: it keeps its busy look, and no other
   * action begins, until the service's outcome is known and told.
   */
  const untilNodeStarted = (target: WslInstance, action: Action, round: number, texts: StartTexts) => {
    const since = Date.now();
    showInstance({ ...target, state: 'Running' });
    markStarted(true);
    awaitService();
    later(() => {
      void untilServiceKnown(since, () => isCurrent(round)).then((seen) => {
        // An action that replaced this one tells its own outcome.
        if (!isCurrent(round)) return;
        showSeen(seen);
        setAction(action, false);
        tellStarted(seen, texts);
      });
    }, SETTLE_MS);
  };

  /** `handover`: the running action whose last step this start is. */
  const startNode = async (handover?: Action) => {
    const target = instanceRef.current;
    const round = target ? beginAction('starting', handover) : null;
    if (!target || round === null) {
      if (handover) setAction(handover, false);
      return;
    }
    setNotice(null);
    const failed = (message: string) => {
      log('Start instance failed: ' + message);
      notifyFailure(t('dashboard.notifications.startFailed'), message || t('dashboard.notifications.startFailedMessage'));
      setAction('starting', false);
    };
    const started = () => untilNodeStarted(target, 'starting', round, START_TEXTS);
    try {
      // Start is offered over a running instance whose service does not run; a start of it would
      // do nothing, while a boot starts the service. Whether it runs is WSL's word, not what the
      // dashboard shows ahead of the list. The memory change's start follows a shutdown of WSL.
      const listed = listedRef.current;
      if (!handover && listed && isListedRunning(listed)) {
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
    if (!target || beginAction('stopping') === null) return;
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
    const round = target ? beginAction('restarting') : null;
    if (!target || round === null) return;
    setNotice(null);
    let told = false;
    try {
      await wslService.restartWslInstanceWithStreaming(target.name, {
        onStopped: (outcome) => {
          if (outcome.success) showStopped(target);
        },
        onStarted: (outcome) => {
          if (outcome.success) untilNodeStarted(target, 'restarting', round, silent ? { ...RESTART_TEXTS, success: null } : RESTART_TEXTS);
        },
        onDone: (outcome) => {
          if (outcome.success) return;
          told = true;
          log('Restart instance failed: ' + outcome.message);
          notifyFailure(
            t('dashboard.notifications.restartFailed'),
            outcome.message || t('dashboard.notifications.restartFailedMessage'),
          );
          setAction('restarting', false);
        },
      });
    } catch {
      // A failed step has been told by its completion; only a refused call is told here.
      if (told) return;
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
    if (beginAction('changingMemory') === null) return;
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
      const shutdown = await wslService.shutdownWsl();
      if (!shutdown.success) {
        // WSL runs on as it was, the node with it: nothing to start again.
        log('WSL shutdown failed: ' + shutdown.message);
        notifyWarning(
          t('dashboard.notifications.wslNotRestarted'),
          t('dashboard.notifications.wslNotRestartedMessage'),
        );
        setAction('changingMemory', false);
        return;
      }
      markStarted(false);
      if (instanceRef.current) await startNode('changingMemory');
      else setAction('changingMemory', false);
    } catch (error) {
      notifyFailure(t('common.error'), errorText(error));
      setAction('changingMemory', false);
    }
  };

  const confirmDelete = async () => {
    if (beginAction('deleting') === null) return;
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

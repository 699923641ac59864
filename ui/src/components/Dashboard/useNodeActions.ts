// What the dashboard's tiles do: the node's lifecycle goes to its model; the rest opens its
// folders, terminal and pages, exports its key, and reads the RAM for the memory dialog.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { appLocalDataDir, appLogDir, openPath, openUrl } from '../../platform';
import { errorText } from '../../services/streaming';
import { systemResourceService } from '../../services/systemResourceService';
import { wslService } from '../../services/wslService';
import { suggestedMemory } from './memory';
import { notifyFailure, notifySuccess } from './notify';
import { log, type Node } from './useNode';

export function useNodeActions(node: Node) {
  const { i18n } = useTranslation();
  const { dispatch, runner } = node;
  const instance = node.view.instance;
  const [memoryOpen, setMemoryOpen] = useState(false);
  const [memoryChoice, setMemoryChoice] = useState(8);
  const [ramTotal, setRamTotal] = useState<number | null>(null);
  runner.closeMemoryDialog = () => setMemoryOpen(false);

  const openLogs = async () => {
    try {
      await openPath(await appLogDir());
    } catch (error) {
      log('Failed to open logs folder: ' + errorText(error));
    }
  };

  const openTerminal = async () => {
    if (!instance) return;
    try {
      const answer = await wslService.openWslTerminal(instance.name, 'tess', '/home/tess');
      if (!answer.success) log('Failed to open terminal: ' + answer.message);
    } catch (error) {
      log('Failed to open terminal: ' + errorText(error));
    }
  };

  const exportKey = async () => {
    if (!instance) return;
    const t = i18n.t.bind(i18n);
    try {
      const folder = await appLocalDataDir();
      const answer = await wslService.exportTndIdentity(instance.name, folder);
      if (answer.success) {
        notifySuccess(t('dashboard.notifications.exportSuccessful'), t('dashboard.notifications.exportSuccessfulMessage'));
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

  return {
    startNode: () => dispatch({ type: 'pressStart' }),
    stopNode: () => dispatch({ type: 'pressStop' }),
    restartNode: () => dispatch({ type: 'pressRestart' }),
    imported: () => dispatch({ type: 'imported' }),
    confirmDelete: () => dispatch({ type: 'confirmDelete' }),
    returnToOnboarding: () => dispatch({ type: 'leave' }),
    openLogs,
    openTerminal,
    exportKey,
    openBrowser,
    memory: {
      opened: memoryOpen,
      open: openMemoryDialog,
      close: () => setMemoryOpen(false),
      apply: () => dispatch({ type: 'apply', ram: memoryChoice }),
      applying: node.view.tiles.memory.busy,
      choice: memoryChoice,
      setChoice: setMemoryChoice,
      ramTotal,
    },
  };
}

export type NodeActions = ReturnType<typeof useNodeActions>;

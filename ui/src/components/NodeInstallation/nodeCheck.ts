// The node check: an instance whose name begins with "tessnode", that is not being removed and whose
// service is running, installed or on its way up counts as the node; the first one found is taken.
import { storageService } from '../../services/storageService';
import { errorText } from '../../services/streaming';
import type { TndCheckEntry } from '../../services/types';
import { wslService } from '../../services/wslService';
import { guards, log, sleep, withinLimit, type WizardContext } from './wizardContext';

/** How often the node check looks whether its answer is in. */
export const NODE_CHECK_POLL_MS = 100;

/**
 * How long the check waits for the instance list. The program ends `wsl --list` at 30 s; twice that
 * leaves room for a busy command thread, and only a program that broke its own limit gets here.
 */
export const NODE_CHECK_LIST_LIMIT_MS = 60_000;

/**
 * How long the check waits for the service answers of `candidates` instances: the worker lists the
 * instances (ended at 30 s) and asks each one (ended at 60 s), so a WSL that hangs is answered by
 * the program itself within 30 s + 60 s each; this leaves 30 s more for each, for a boot's hold.
 */
export function nodeCheckServiceLimitMs(candidates: number): number {
  return 60_000 + candidates * 90_000;
}

// Service answers, as the program gives them.
const FAILED = 1;
const NOT_ANSWERED = 408;
/** Running, on its way up, or installed and stopped: the installed node, taken at once. */
const INSTALLED_NODE = [0, 2, 3];

export type CheckEnd = { take: string } | 'wsl_not_answering' | 'service_missing';

/**
 * What the check makes of all its answers when none showed an installed node at once. A service that
 * failed is still an installed node, which systemd may be restarting, so it is taken rather than a
 * second node offered beside it; but while WSL left any candidate unanswered the healthy node may be
 * that one, so the user is asked to try again instead.
 */
export function checkEnd(results: TndCheckEntry[]): CheckEnd {
  if (results.some((r) => r.status === NOT_ANSWERED)) return 'wsl_not_answering';
  const failed = results.find((r) => r.status === FAILED);
  return failed ? { take: failed.name } : 'service_missing';
}

export async function checkNodeStatus(ctx: WizardContext): Promise<void> {
  const { checking, installing, alive, onComplete, setState, setStatus, setInstanceName } = ctx;
  const blocked = checking.current || installing.current;
  const blockedLine = 'checkNodeStatus blocked - already running ' + guards(ctx);
  if (!blocked) checking.current = true;
  await log('wsl', 'checkNodeStatus started');
  if (blocked) {
    await log('wsl', blockedLine);
    return;
  }
  // The check is over for the user once its outcome shows with the buttons that follow it (Install
  // Node, Check Again): a press then must not meet the flag, though the log lines still run.
  let released = false;
  const release = () => {
    if (!released) checking.current = false;
    released = true;
  };
  // Events of a check that has given up waiting are only logged: they must not change what a later
  // check shows, nor free its flag.
  let over = false;
  setState('checking');
  setStatus('Checking WSL instances...');
  let checkComplete = false;
  let foundWorkingInstance = false;
  const take = (name: string) => {
    foundWorkingInstance = true;
    setInstanceName(name);
    setState('node_ready');
    setStatus('Tessnode is ready!');
    storageService.setNodeInstanceName(name);
    onComplete.current(true);
  };
  const notAnswering = () => {
    release();
    setState('wsl_not_answering');
    setStatus('WSL did not answer');
  };
  try {
    await log('wsl', 'Calling getWslInstances...');
    const instances = await withinLimit(wslService.getWslInstances(), NODE_CHECK_LIST_LIMIT_MS);
    if (instances === undefined) {
      throw new Error('getWslInstances did not answer within ' + NODE_CHECK_LIST_LIMIT_MS / 1000 + ' s');
    }
    await log('wsl', 'getWslInstances returned: ' + instances.length + ' instances');
    const candidates = instances.filter((i) => i.name.startsWith('tessnode') && i.state !== 'Uninstalling');
    await log('wsl', 'Filtered tessnode instances (excluding Uninstalling): ' + candidates.length + ' instances');
    if (candidates.length === 0) {
      await log('wsl', 'No tessnode instances found, setting state to wsl_missing');
      release();
      setState('wsl_missing');
      setStatus('You are ready to install your first Tessnode!');
      return;
    }
    const names = candidates.map((c) => c.name);
    setStatus('Checking TND service in all instances...');
    await log('wsl', 'Calling checkMultipleTndServiceStatusWithStreaming for: ' + names.join(', '));
    const limit = nodeCheckServiceLimitMs(names.length);
    const deadline = Date.now() + limit;
    const answer = await withinLimit(
      wslService.checkMultipleTndServiceStatusWithStreaming(names, {
        onStarted: (p) => void log('wsl', 'TND check started for: ' + p.instance_names.join(', ')),
        onProgress: (p) => {
          // Once a node is taken the check runs on only for the log; the status stays.
          if (!foundWorkingInstance && !over) {
            setStatus('Checking TND service in ' + p.current_instance + '... (' + (p.index + 1) + '/' + p.total + ')');
          }
        },
        onResult: (p) => {
          void log('wsl', 'TND check result for ' + p.instance_name + ': ' + p.status);
          if (INSTALLED_NODE.includes(p.status) && !foundWorkingInstance && !over) take(p.instance_name);
        },
        onComplete: (results) => {
          void log('wsl', 'TND check complete with results: ' + JSON.stringify(results));
          if (over) return;
          checkComplete = true;
          if (foundWorkingInstance) return;
          const end = checkEnd(results);
          if (end === 'wsl_not_answering') {
            const silent = results.filter((r) => r.status === NOT_ANSWERED).map((r) => r.name);
            void log('wsl', 'WSL did not answer the TND check for: ' + silent.join(', '));
            notAnswering();
          } else if (end === 'service_missing') {
            release();
            setState('service_missing');
            setStatus('TND service not found in any instance');
          } else {
            void log('wsl', 'Taking ' + end.take + ' as the installed node, though its TND service failed');
            take(end.take);
          }
        },
      }),
      limit,
    );
    // A refused call sends no events; waiting for them would never end.
    if (answer && !answer.success && !checkComplete && !foundWorkingInstance) throw new Error(answer.message);
    while (!checkComplete && !foundWorkingInstance && alive.current && Date.now() < deadline) {
      await sleep(NODE_CHECK_POLL_MS);
    }
    if (!checkComplete && !foundWorkingInstance && alive.current) {
      over = true;
      notAnswering();
      await log('wsl', 'TND check did not complete within ' + limit / 1000 + ' s');
    }
    await log(
      'wsl',
      'checkNodeStatus completed - checkComplete: ' + checkComplete + ', foundWorkingInstance: ' + foundWorkingInstance,
    );
  } catch (error) {
    await log('wsl', 'Error checking node status: ' + errorText(error));
    release();
    setState('error');
    setStatus('Error checking system status');
  } finally {
    over = true;
    await log('wsl', 'checkNodeStatus finally block - resetting checking flag');
    // A check started after the release owns the flag now.
    release();
  }
}

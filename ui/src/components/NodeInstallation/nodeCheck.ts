// The node check: an instance whose name begins with "tessnode", that is not being removed and whose
// service is running or installed counts as the node; the first one found is taken.
import { storageService } from '../../services/storageService';
import { errorText } from '../../services/streaming';
import { wslService } from '../../services/wslService';
import { guards, log, sleep, type WizardContext } from './wizardContext';

/** How often the node check looks whether its answer is in. */
export const NODE_CHECK_POLL_MS = 100;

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
      release();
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
          release();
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
    release();
    setState('error');
    setStatus('Error checking system status');
  } finally {
    await log('wsl', 'checkNodeStatus finally block - resetting checking flag');
    // A check started after the release owns the flag now.
    release();
  }
}

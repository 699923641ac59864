// Starting, terminating and restarting an instance.
import { withListeners } from '../streaming';
import type { CheckOutcome, CommandResult, InstanceOutcome, LineCallback } from '../types';
import type { RestartCallbacks, StreamCallbacks } from './common';

function instanceOutcome(p: InstanceOutcome): InstanceOutcome {
  return { success: p.success, exit_code: p.exit_code, instance_name: p.instance_name, message: p.message };
}

/** Start and terminate differ only in their command, event family and console text. */
function instanceOperation(command: string, family: string, verb: string) {
  return async (name: string, callbacks: StreamCallbacks<InstanceOutcome> = {}): Promise<CommandResult> => {
    const { onOutput, onError, onComplete } = callbacks;
    try {
      return await withListeners<CommandResult>(
        command,
        { name },
        [
          [`${family}_output`, onOutput],
          [`${family}_error`, onError],
        ],
        onComplete && [`${family}_complete`, (p: InstanceOutcome) => onComplete(instanceOutcome(p))],
      );
    } catch (error) {
      console.error('Failed to ' + verb + ' WSL instance ' + name + ' with streaming:', error);
      throw error;
    }
  };
}

export const startWslInstanceWithStreaming = instanceOperation('start_wsl_instance_with_streaming', 'wsl_start', 'start');
export const terminateWslInstanceWithStreaming = instanceOperation(
  'terminate_wsl_instance_with_streaming',
  'wsl_terminate',
  'terminate',
);

/** Runs a start or terminate and waits for its completion event. */
export function runToCompletion(
  run: typeof startWslInstanceWithStreaming,
  name: string,
  onOutput?: LineCallback,
  onError?: LineCallback,
): Promise<InstanceOutcome> {
  return new Promise<InstanceOutcome>((resolve, reject) => {
    run(name, { onOutput, onError, onComplete: resolve }).then((answer) => {
      // A launcher that could not start its worker sends no events at all.
      if (answer && answer.success === false) {
        resolve({ success: false, exit_code: -1, instance_name: name, message: answer.message });
      }
    }, reject);
  });
}

export const instanceMethods = {
  startWslInstanceWithStreaming,
  terminateWslInstanceWithStreaming,
  async restartWslInstanceWithStreaming(name: string, callbacks: RestartCallbacks = {}): Promise<CheckOutcome> {
    const { onOutput, onError, onStopped, onStarted, onDone } = callbacks;
    onOutput?.('Stopping WSL instance...');
    const stop = await runToCompletion(terminateWslInstanceWithStreaming, name, onOutput, onError);
    onStopped?.({ success: stop.success, message: stop.message });
    if (!stop.success) {
      const text = 'Failed to stop instance: ' + stop.message;
      onError?.(text);
      onDone?.({ success: false, message: text });
      throw new Error(stop.message);
    }
    onOutput?.('Instance stopped, starting it again...');
    const start = await runToCompletion(startWslInstanceWithStreaming, name, onOutput, onError);
    onStarted?.({ success: start.success, message: start.message });
    const finalText = start.success
      ? 'Successfully restarted WSL instance: ' + name
      : 'Failed to restart instance: ' + start.message;
    onDone?.({ success: start.success, message: finalText });
    if (!start.success) throw new Error(finalText);
    return { success: true, message: finalText };
  },
};

// What the WSL service's families share: failure records, plain calls and the callback shapes.
import { invoke } from '../../platform';
import { errorText } from '../streaming';
import type { CommandResult, LineCallback, CheckOutcome, TndCheckEntry, TndCheckProgress, TndCheckResult, TndCheckStarted } from '../types';

export function failure(message: string): CommandResult {
  return { success: false, message };
}

/** A plain command call whose rejection becomes a failure record. */
export async function callOrFailure(
  command: string,
  args: Record<string, unknown> | undefined,
  consoleText: string,
  prefix: string,
): Promise<CommandResult> {
  try {
    return await invoke<CommandResult>(command, args);
  } catch (error) {
    console.error(consoleText, error);
    return failure(prefix + errorText(error));
  }
}
export interface StreamCallbacks<C> {
  onOutput?: LineCallback;
  onError?: LineCallback;
  onComplete?: (outcome: C) => void;
}

export interface StartedStreamCallbacks<S, C> extends StreamCallbacks<C> {
  onStarted?: (payload: S) => void;
}

export interface TndCheckCallbacks {
  onStarted?: (payload: TndCheckStarted) => void;
  onProgress?: (payload: TndCheckProgress) => void;
  onResult?: (payload: TndCheckResult) => void;
  onComplete?: (results: TndCheckEntry[]) => void;
}

export interface RestartCallbacks {
  onOutput?: LineCallback;
  onError?: LineCallback;
  onStopped?: (outcome: CheckOutcome) => void;
  onStarted?: (outcome: CheckOutcome) => void;
  onDone?: (outcome: CheckOutcome) => void;
}

export interface ExitPayload {
  success: boolean;
  exit_code: number;
}
export interface CheckPayload {
  success: boolean;
  message: string;
}


/** The short forms: the long form without callbacks, with a console line on failure. */
export async function logged<T>(consoleText: string, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (error) {
    console.error(consoleText, error);
    throw error;
  }
}

// The two ways the page follows a long operation. Both request their listeners before the command
// is called: the program's workers may send their first events, or even their completion, before
// the command's answer arrives, and events reach only the listeners that already exist.
import { invoke, listen, type CommandArgs, type UnlistenFn } from '../platform';

export type PayloadCallback<T = unknown> = ((payload: T) => void) | undefined;

async function removeQuietly(removers: Array<Promise<UnlistenFn>>): Promise<void> {
  await Promise.all(
    removers.map((pending) =>
      pending.then(
        (unlisten) => unlisten().catch(() => undefined),
        () => undefined,
      ),
    ),
  );
}

/**
 * Requests the given listeners and the completion listener, calls the command without waiting for
 * the confirmations, and resolves with the completion's payload once every listener is removed.
 * The command's answer only matters when it says the operation did not start.
 */
export function untilComplete<P>(
  command: string,
  listeners: Array<[string, PayloadCallback<never>]>,
  completeEvent: string,
  args?: CommandArgs,
): Promise<P> {
  return new Promise<P>((resolve, reject) => {
    const removers: Array<Promise<UnlistenFn>> = [];
    let finished = false;
    const finish = (settle: () => void) => {
      if (finished) return;
      finished = true;
      void removeQuietly(removers).then(settle);
    };
    for (const [event, callback] of listeners) {
      if (callback) removers.push(listen(event, (e) => (callback as (p: unknown) => void)(e.payload)));
    }
    const completion = listen<P>(completeEvent, (e) => finish(() => resolve(e.payload)));
    removers.push(completion);
    // Without its completion listener the call would never end.
    completion.catch((error: unknown) => finish(() => reject(error)));
    invoke<{ success?: boolean; message?: string } | null>(command, args).then(
      (answer) => {
        // A launcher that could not start its worker answers so, and no event will ever come.
        if (answer && answer.success === false) finish(() => reject(new Error(answer.message ?? command)));
      },
      (error: unknown) => finish(() => reject(error)),
    );
  });
}

/**
 * Registers each given listener and waits for it, then the completion listener, then calls the
 * command and returns its answer. The completion listener hands its payload on and removes every
 * listener of the call; without one the listeners go as soon as the answer is in.
 */
export async function withListeners<R>(
  command: string,
  args: CommandArgs | undefined,
  listeners: Array<[string, PayloadCallback<never>]>,
  completion?: [string, (payload: never) => void],
): Promise<R> {
  const removers: UnlistenFn[] = [];
  const removeAll = async () => {
    await Promise.all(removers.splice(0).map((unlisten) => unlisten().catch(() => undefined)));
  };
  try {
    for (const [event, callback] of listeners) {
      if (callback) {
        removers.push(await listen(event, (e) => (callback as (p: unknown) => void)(e.payload)));
      }
    }
    if (completion) {
      const [event, callback] = completion;
      removers.push(
        await listen(event, (e) => {
          try {
            (callback as (p: unknown) => void)(e.payload);
          } finally {
            void removeAll();
          }
        }),
      );
    }
    const answer = await invoke<R>(command, args);
    // Without a completion to wait for, or when the launcher says its worker did not start (and so
    // no event will ever come), the listeners go with the answer.
    if (!completion || notStarted(answer)) await removeAll();
    return answer;
  } catch (error) {
    // No event of this call can matter any more.
    await removeAll();
    throw error;
  }
}

/** A launcher's answer that says its operation never began. */
export function notStarted(answer: unknown): boolean {
  return typeof answer === 'object' && answer !== null && (answer as { success?: unknown }).success === false;
}

export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function debugLine(text: string, ...values: unknown[]): void {
  console.log('[DEBUG ' + new Date().toISOString() + '] ' + text, ...values);
}

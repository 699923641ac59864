// The one place that touches the object the shell injects into the page. Everything else imports
// these typed wrappers, so the page runs (and degrades to rejected calls) without the shell.

export type CommandArgs = Record<string, unknown>;

/** What the shell hands to a listener: the event's name, the listener's id and the JSON payload. */
export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

/** Start-up data of the operating-system plug-in, present before the page script runs. */
export interface OsInfo {
  platform: string;
  version: string;
  arch: string;
  family: string;
  locale: string | null;
  exeExtension: string;
}

export interface TessnodeBridge {
  /** Resolves with the command's JSON answer; rejects with the framework's or the plug-in's text. */
  invoke(cmd: string, args?: CommandArgs): Promise<unknown>;
  /** Registers a page callback and returns the number the shell uses to address it. */
  transformCallback(callback: (message: BridgeEvent) => void): number;
  /** Called by the shell for every event delivered to a listener registered with `handler`. */
  dispatch(handler: number, message: BridgeEvent): void;
  os?: OsInfo;
}

declare global {
  interface Window {
    __TESSNODE__?: TessnodeBridge;
  }
}

export const BRIDGE_UNAVAILABLE = 'Tessary Node Manager is not connected to this page';

export type UnlistenFn = () => Promise<void>;

function bridge(): TessnodeBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TESSNODE__;
}

export function isBridgeAvailable(): boolean {
  return bridge() !== undefined;
}

/** Calls a program or plug-in command. Rejections are always strings, as the shell sends them. */
export function invoke<T = unknown>(cmd: string, args: CommandArgs = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_UNAVAILABLE);
  try {
    return b.invoke(cmd, args).catch((error: unknown) => {
      throw typeof error === 'string' ? error : String(error);
    }) as Promise<T>;
  } catch (error) {
    return Promise.reject(String(error));
  }
}

/**
 * Registers a listener for an event name. The request is sent synchronously, before this function
 * returns its promise, so a command invoked right after it cannot overtake it; the promise resolves
 * once the shell has put the listener in place and gives back its remover.
 */
export function listen<T = unknown>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
): Promise<UnlistenFn> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_UNAVAILABLE);
  let active = true;
  let handlerId: number;
  try {
    handlerId = b.transformCallback((message) => {
      // Events already queued when the remover ran must not reach a caller that has moved on.
      if (!active) return;
      try {
        handler(message as BridgeEvent<T>);
      } catch (error) {
        console.error(`Listener for ${event} failed:`, error);
      }
    });
  } catch (error) {
    return Promise.reject(String(error));
  }
  return invoke<number>('plugin:event|listen', { event, handler: handlerId }).then(
    (eventId) => {
      let removed = false;
      return async () => {
        if (removed) return;
        removed = true;
        active = false;
        await invoke('plugin:event|unlisten', { event, eventId });
      };
    },
    (error: unknown) => {
      active = false;
      throw error;
    },
  );
}

export function osInfo(): OsInfo | undefined {
  return bridge()?.os;
}

// A stand-in for the shell's injected bridge: it records every call, answers commands by script
// and delivers events the way the shell does (to the listeners in place when an event is sent).
import type { BridgeEvent, CommandArgs, OsInfo, TessnodeBridge } from '../platform/bridge';

export interface RecordedCall {
  cmd: string;
  args: CommandArgs;
}

export type EventList = ReadonlyArray<readonly [string, unknown?]>;

export interface ResponderContext {
  /** Sends an event now, before the command's answer (as a worker that finishes quickly does). */
  emit(event: string, payload?: unknown): void;
  /** Sends events once the page has taken the answer (as a worker that runs on does). */
  emitLater(events: EventList): void;
}

/** Answers a command: return a value to resolve, throw (or reject) with a text to reject. */
export type Responder = (args: CommandArgs, ctx: ResponderContext) => unknown;

export interface Script {
  /** Events sent before the answer. */
  before?: EventList;
  /** The answer; a function for answers that depend on the arguments. */
  answer?: unknown;
  /** Rejects the call with this text instead of answering. */
  reject?: string;
  /** Events sent after the answer has been taken. */
  after?: EventList;
}

interface Listener {
  event: string;
  handler: number;
  eventId: number;
}

export const DEFAULT_OS: OsInfo = {
  platform: 'windows',
  version: '10.0.22631',
  arch: 'x86_64',
  family: 'windows',
  locale: 'en-US',
  exeExtension: 'exe',
};

export class FakeBridge {
  readonly calls: RecordedCall[] = [];
  private readonly callbacks = new Map<number, (message: BridgeEvent) => void>();
  private listeners: Listener[] = [];
  private readonly responders = new Map<string, Responder>();
  private nextCallback = 1;
  private nextEventId = 1;
  readonly bridge: TessnodeBridge;

  constructor(os: OsInfo | undefined) {
    this.bridge = {
      invoke: (cmd, args = {}) => this.invoke(cmd, args),
      transformCallback: (callback) => {
        const id = this.nextCallback++;
        this.callbacks.set(id, callback);
        return id;
      },
      dispatch: (handler, message) => this.callbacks.get(handler)?.(message),
      os,
    };
  }

  /** Sets how a command answers; later calls replace earlier ones. */
  on(cmd: string, responder: Responder | Script): this {
    this.responders.set(cmd, typeof responder === 'function' ? responder : scripted(responder));
    return this;
  }

  /** How a command answers now, to be called from a responder that replaces it for a while. */
  responderOf(cmd: string): Responder {
    const responder = this.responders.get(cmd);
    if (!responder) throw new Error(`No responder for ${cmd}`);
    return responder;
  }

  /** Sends an event to every listener of that name now in place. */
  emit(event: string, payload: unknown = null): void {
    for (const l of this.listeners.filter((x) => x.event === event)) {
      this.bridge.dispatch(l.handler, { event, id: l.eventId, payload });
    }
  }

  listenerCount(event?: string): number {
    return this.listeners.filter((l) => event === undefined || l.event === event).length;
  }

  /** Names of the calls, in order; `plugin:event|listen` shows as "listen:<event>". */
  callLog(): string[] {
    return this.calls.map((c) => {
      if (c.cmd === 'plugin:event|listen') return `listen:${String(c.args.event)}`;
      if (c.cmd === 'plugin:event|unlisten') return `unlisten:${String(c.args.event)}`;
      return c.cmd;
    });
  }

  callsOf(cmd: string): CommandArgs[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  private invoke(cmd: string, args: CommandArgs): Promise<unknown> {
    this.calls.push({ cmd, args });
    // Like the shell, a listener is in place as soon as its request is processed, which is
    // before any later call of the page is looked at.
    if (cmd === 'plugin:event|listen') {
      const eventId = this.nextEventId++;
      this.listeners.push({ event: String(args.event), handler: Number(args.handler), eventId });
      return Promise.resolve(eventId);
    }
    if (cmd === 'plugin:event|unlisten') {
      this.listeners = this.listeners.filter(
        (l) => !(l.event === args.event && l.eventId === args.eventId),
      );
      return Promise.resolve(null);
    }
    const responder = this.responders.get(cmd);
    if (!responder) return Promise.reject(`Command ${cmd} not found`);
    const ctx: ResponderContext = {
      emit: (event, payload) => this.emit(event, payload),
      emitLater: (events) => {
        setTimeout(() => events.forEach(([e, p]) => this.emit(e, p ?? null)), 0);
      },
    };
    try {
      return Promise.resolve(responder(args, ctx)).catch((e: unknown) => {
        throw typeof e === 'string' ? e : String(e);
      });
    } catch (e) {
      return Promise.reject(typeof e === 'string' ? e : String(e));
    }
  }
}

function scripted(script: Script): Responder {
  return (args, ctx) => {
    script.before?.forEach(([e, p]) => ctx.emit(e, p ?? null));
    if (script.after) ctx.emitLater(script.after);
    if (script.reject !== undefined) throw script.reject;
    return typeof script.answer === 'function'
      ? (script.answer as (a: CommandArgs) => unknown)(args)
      : script.answer;
  };
}

/** Puts a fresh fake on `window.__TESSNODE__`; pass `null` for os to leave the start-up data out. */
export function installFakeBridge(os: OsInfo | null = DEFAULT_OS): FakeBridge {
  const fake = new FakeBridge(os ?? undefined);
  window.__TESSNODE__ = fake.bridge;
  return fake;
}

export function removeBridge(): void {
  delete window.__TESSNODE__;
}

/** A successful launcher answer. */
export function started(message = 'started in background') {
  return { success: true, message, error_code: null, diagnostics: null };
}

/** Lets pending promise chains and zero-delay timers run. */
export async function settle(rounds = 3): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}

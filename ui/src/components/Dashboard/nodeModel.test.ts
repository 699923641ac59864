// The node model's transitions, as a table: from a state reached by a few events, one more event
// gives the next phase, what the screen shows and the effects asked for.
import { describe, expect, it } from 'vitest';
import { SERVICE_STATE } from '../../services/serviceState';
import type { WslInstance } from '../../services/types';
import {
  FAILED_AGAIN_MS,
  FETCH_FAILED_LINE,
  initialModel,
  LIST_AGAIN_MS,
  LOAD_LIMIT_MS,
  nodeView,
  QUESTION_LIMIT_MS,
  REFRESH_INTERVAL_MS,
  SERVICE_LOOK_MS,
  SERVICE_WAIT_MS,
  SETTLE_MS,
  SHUTDOWN_LIMIT_MS,
  START_WAIT_MS,
  STATE_NOT_LISTED,
  step,
  type Effect,
  type NodeEvent,
  type NodeModel,
  type Timer,
} from './nodeModel';

const instance = (state: string): WslInstance => ({ name: 'tessnode', state, version: '2', is_default: false });
const RUNNING = instance('Running');
const STOPPED = instance('Stopped');
const { STARTING, STOPPED: INSTALLED, FAILED, NOT_ANSWERING } = SERVICE_STATE;

/** One effect in a few words; cancelled timers are left out, they only tidy up. */
function summary(e: Effect): string | null {
  switch (e.do) {
    case 'after':
      // Every question sets its own limit; the rows about that limit look at it apart.
      return e.timer === 'questionLimit' ? null : `after ${e.timer} ${e.ms}`;
    case 'cancel':
    case 'console':
      return null;
    case 'tell':
      return `tell ${e.tone} ${'key' in e.title ? e.title.key.split('.').pop() : e.title.text}`;
    case 'notAnswering':
      return `notAnswering ${e.shown ? 'on' : 'off'}`;
    case 'log':
      return `log ${e.line}`;
    case 'configureMemory':
      return `configureMemory ${e.ram}`;
    default:
      return e.do;
  }
}

/** Drives the model through events, answering what it asked for with the tickets it gave. */
class Drive {
  model: NodeModel = initialModel();
  now = 0;
  effects: Effect[] = [];

  send(event: NodeEvent): this {
    const next = step(this.model, event, this.now);
    this.model = next.model;
    this.effects = next.effects;
    return this;
  }
  at(ms: number): this {
    this.now += ms;
    return this;
  }
  private ticket(): number {
    const phase = this.model.phase;
    if (this.model.question !== null) return this.model.question;
    if (phase.name === 'loading') return phase.ticket;
    throw new Error('nothing is asked');
  }
  list(found: WslInstance | null): this {
    return this.send({ type: 'listed', ticket: this.ticket(), found });
  }
  listFails(notAnswering = false): this {
    return this.send({ type: 'listFailed', ticket: this.ticket(), notAnswering });
  }
  ask(code: number): this {
    const at = this.now;
    const service = { status_code: code, status_text: 'stopped' as const, is_active: code === 0, last_checked: String(at) };
    return this.send({ type: 'answered', ticket: this.ticket(), service });
  }
  keptAlive(): this {
    return this.send({ type: 'keptAlive', ticket: this.ticket() });
  }
  timer(timer: Timer): this {
    return this.send({ type: 'timer', timer });
  }
  press(type: 'pressStart' | 'pressStop' | 'pressRestart' | 'confirmDelete' | 'imported' | 'leave'): this {
    return this.send({ type });
  }
  done(
    type: 'startDone' | 'stopDone' | 'instanceStopped' | 'instanceStarted' | 'restartDone' | 'memorySet' | 'shutDown' | 'deleted',
    ok = true,
    message = 'x',
  ): this {
    return this.send({ type, round: this.model.round, ok, message });
  }
  refused(): this {
    return this.send({ type: 'refused', round: this.model.round, error: 'invalid args' });
  }
  said(): Array<string | null> {
    return this.effects.map(summary).filter((s) => s !== null);
  }
}

const mounted = () => new Drive().send({ type: 'mount' });
/** Loaded over an instance that ran already: the keep-alive booted nothing. */
const loaded = (code = 0) => mounted().list(RUNNING).keptAlive().list(RUNNING).ask(code).ask(code);
/** Loaded over a stopped instance: the load's own keep-alive booted it. */
const booted = (code: number) => mounted().list(STOPPED).keptAlive().list(RUNNING).ask(code).ask(code);
/** Idle, the instance found stopped by a refresh since. */
const stopped = () => loaded().at(REFRESH_INTERVAL_MS).timer('tick').list(STOPPED);
/** A Start's wait: WSL has said the instance started. */
const startWait = () => stopped().press('pressStart').done('startDone');
/** A look under way in a start's wait: listed running, its service asked. */
const looking = () => startWait().at(SETTLE_MS).timer('look').list(RUNNING);
const restartWait = () => loaded().press('pressRestart').done('instanceStopped').done('instanceStarted');
const applied = () => loaded().send({ type: 'apply', ram: 12 });

interface Then {
  phase: NodeModel['phase']['name'];
  effects: string[];
  badge?: ReturnType<typeof nodeView>['badge'];
  startStop?: 'start' | 'stop';
}

const DEADLINE = `after deadline ${SERVICE_WAIT_MS}`;
const TICK = `after tick ${REFRESH_INTERVAL_MS}`;

// what the node went through, the event, and what follows
const table: Array<[string, () => Drive, (d: Drive) => Drive, Then]> = [
  // The load: list, keep-alive, list, two service questions.
  ['load begins', () => new Drive(), (d) => d.send({ type: 'mount' }), { phase: 'loading', effects: ['list', `after loadLimit ${LOAD_LIMIT_MS}`] }],
  ['load finds no instance', mounted, (d) => d.list(null), { phase: 'left', effects: ['leave'] }],
  ['load cannot list', mounted, (d) => d.listFails(), { phase: 'idle', effects: [`log ${FETCH_FAILED_LINE}`, TICK] }],
  ['load listed without states', mounted, (d) => d.list(instance(STATE_NOT_LISTED)), { phase: 'idle', effects: [`log ${FETCH_FAILED_LINE}`, TICK] }],
  ['load lists the instance', mounted, (d) => d.list(RUNNING), { phase: 'loading', effects: ['keepAlive'] }],
  ['keep-alive started', () => mounted().list(STOPPED), (d) => d.keptAlive(), { phase: 'loading', effects: ['list'] }],
  [
    'not listed running yet after the keep-alive',
    () => mounted().list(STOPPED).keptAlive(),
    (d) => d.list(STOPPED),
    { phase: 'loading', effects: [`after relist ${LIST_AGAIN_MS}`] },
  ],
  [
    'still not listed running when the re-list wait ends',
    () => mounted().list(STOPPED).keptAlive().list(STOPPED),
    (d) => d.at(START_WAIT_MS).timer('relist').list(STOPPED),
    { phase: 'idle', effects: [TICK], badge: 'stopped', startStop: 'start' },
  ],
  ['listed running: its service is asked', () => mounted().list(RUNNING).keptAlive(), (d) => d.list(RUNNING), { phase: 'loading', effects: ['ask'] }],
  ['first question answered', () => mounted().list(RUNNING).keptAlive().list(RUNNING), (d) => d.ask(0), { phase: 'loading', effects: ['ask'] }],
  [
    'load ends with the service running',
    () => mounted().list(RUNNING).keptAlive().list(RUNNING).ask(0),
    (d) => d.ask(0),
    { phase: 'idle', effects: [TICK], badge: 'running', startStop: 'stop' },
  ],
  [
    'load ends with the service failed',
    () => mounted().list(RUNNING).keptAlive().list(RUNNING).ask(FAILED),
    (d) => d.ask(FAILED),
    { phase: 'idle', effects: [TICK], badge: 'error', startStop: 'start' },
  ],
  ...[STARTING, INSTALLED, FAILED].map(
    (code): [string, () => Drive, (d: Drive) => Drive, Then] => [
      `load booted the node itself, service ${code}: on its way up`,
      () => mounted().list(STOPPED).keptAlive().list(RUNNING).ask(code),
      (d) => d.ask(code),
      { phase: 'waiting', effects: [TICK, `after look ${SERVICE_LOOK_MS}`, DEADLINE], badge: 'starting', startStop: 'stop' },
    ],
  ),
  [
    'load finds a node coming up by itself',
    () => mounted().list(RUNNING).keptAlive().list(RUNNING).ask(STARTING),
    (d) => d.ask(STARTING),
    { phase: 'waiting', effects: [TICK, `after look ${SERVICE_LOOK_MS}`, DEADLINE], badge: 'starting', startStop: 'stop' },
  ],
  [
    'WSL does not answer the first question: no second one',
    () => mounted().list(RUNNING).keptAlive().list(RUNNING),
    (d) => d.ask(NOT_ANSWERING),
    { phase: 'idle', effects: ['notAnswering on', TICK] },
  ],
  [
    'the load limit passes with a question out',
    () => mounted().list(RUNNING).keptAlive().list(RUNNING),
    (d) => d.at(LOAD_LIMIT_MS).timer('loadLimit'),
    { phase: 'idle', effects: [TICK] },
  ],

  // The 30 s refresh.
  ['refresh', () => loaded(), (d) => d.at(REFRESH_INTERVAL_MS).timer('tick'), { phase: 'idle', effects: [TICK, 'list'] }],
  [
    'refresh while the last question is still out',
    () => mounted().list(RUNNING).keptAlive().list(RUNNING).at(LOAD_LIMIT_MS).timer('loadLimit'),
    (d) => d.timer('tick'),
    { phase: 'idle', effects: [TICK] },
  ],
  [
    'a question past its limit is WSL not answering, and frees the refresh',
    () => mounted().list(RUNNING).keptAlive().list(RUNNING).at(LOAD_LIMIT_MS).timer('loadLimit'),
    (d) => d.at(QUESTION_LIMIT_MS - LOAD_LIMIT_MS).timer('questionLimit').timer('tick'),
    { phase: 'idle', effects: [TICK, 'list'] },
  ],
  [
    'a list past its limit says WSL is not answering',
    () => loaded().timer('tick'),
    (d) => d.at(QUESTION_LIMIT_MS).timer('questionLimit'),
    { phase: 'idle', effects: [`log A question to WSL had no answer within ${QUESTION_LIMIT_MS / 1000} s`, 'notAnswering on'] },
  ],
  [
    'an answer after its question was given up only shows that WSL answers',
    () => loaded().timer('tick').at(QUESTION_LIMIT_MS).timer('questionLimit'),
    (d) => d.send({ type: 'listed', ticket: d.model.seq, found: STOPPED }),
    { phase: 'idle', effects: ['notAnswering off'], badge: 'running' },
  ],
  ['refresh finds a running instance', () => loaded().timer('tick'), (d) => d.list(RUNNING), { phase: 'idle', effects: ['ask'] }],
  ['refresh listed without states keeps what it showed', () => loaded().timer('tick'), (d) => d.list(instance(STATE_NOT_LISTED)), { phase: 'idle', effects: [], badge: 'running', startStop: 'stop' }],
  [
    'refresh finds the instance stopped: not asked',
    () => loaded().timer('tick'),
    (d) => d.list(STOPPED),
    { phase: 'idle', effects: [], badge: 'stopped', startStop: 'start' },
  ],
  [
    'refresh meets a node coming up',
    () => loaded().timer('tick').list(RUNNING),
    (d) => d.ask(STARTING),
    { phase: 'waiting', effects: [`after look ${SERVICE_LOOK_MS}`, DEADLINE], badge: 'starting', startStop: 'stop' },
  ],
  [
    'refresh: WSL does not answer the question',
    () => loaded().timer('tick').list(RUNNING),
    (d) => d.ask(NOT_ANSWERING),
    { phase: 'idle', effects: ['notAnswering on'], badge: 'running' },
  ],
  [
    'refresh: WSL does not answer the list',
    () => loaded().timer('tick'),
    (d) => d.listFails(true),
    { phase: 'idle', effects: ['notAnswering on'] },
  ],
  [
    'refresh: WSL answers again',
    () => loaded().timer('tick').listFails(true).timer('tick'),
    (d) => d.list(RUNNING),
    { phase: 'idle', effects: ['notAnswering off', 'ask'] },
  ],
  ['refresh during a wait: the looks watch', startWait, (d) => d.timer('tick'), { phase: 'waiting', effects: [TICK] }],

  // Start.
  ['Start over a stopped instance', stopped, (d) => d.press('pressStart'), { phase: 'starting', effects: ['start'], badge: 'starting' }],
  [
    'Start over a running instance whose service does not run',
    () => loaded(INSTALLED),
    (d) => d.press('pressStart'),
    { phase: 'starting', effects: ['restartInstance'], badge: 'starting' },
  ],
  ['Start is not offered over a node on its way up', () => booted(STARTING).timer('deadline'), (d) => d.press('pressStart'), { phase: 'idle', effects: [] }],
  [
    'WSL started it',
    () => stopped().press('pressStart'),
    (d) => d.done('startDone'),
    { phase: 'waiting', effects: [`after look ${SETTLE_MS}`, DEADLINE], badge: 'starting', startStop: 'stop' },
  ],
  [
    'the start failed',
    () => stopped().press('pressStart'),
    (d) => d.done('startDone', false, 'exit code 1'),
    { phase: 'idle', effects: ['log Start instance failed: exit code 1', 'tell failure startFailed'] },
  ],
  [
    'the start was refused',
    () => stopped().press('pressStart'),
    (d) => d.refused(),
    { phase: 'idle', effects: ['log Failed to start Tessary Node', 'tell failure startFailed'] },
  ],
  [
    "Start's terminate failed",
    () => loaded(INSTALLED).press('pressStart'),
    (d) => d.done('instanceStopped', false, 'busy'),
    { phase: 'idle', effects: ['log Start instance failed: busy', 'tell failure startFailed'] },
  ],
  [
    'a refusal after a told failure is not told again',
    () => loaded(INSTALLED).press('pressStart').done('instanceStopped', false, 'busy'),
    (d) => d.refused(),
    { phase: 'idle', effects: [] },
  ],

  // Restart.
  ['Restart', () => loaded(), (d) => d.press('pressRestart'), { phase: 'starting', effects: ['restartInstance'], badge: 'starting' }],
  ['Restart stopped the instance', () => loaded().press('pressRestart'), (d) => d.done('instanceStopped'), { phase: 'starting', effects: [], badge: 'starting' }],
  [
    'Restart failed',
    () => loaded().press('pressRestart').done('instanceStopped'),
    (d) => d.done('restartDone', false, 'Failed to restart instance: x'),
    { phase: 'idle', effects: ['log Restart instance failed: Failed to restart instance: x', 'tell failure restartFailed'] },
  ],
  [
    'Restart refused',
    () => loaded().press('pressRestart'),
    (d) => d.refused(),
    { phase: 'idle', effects: ['log Failed to restart Tessary Node', 'tell failure restartFailed'] },
  ],

  // The looks of a wait.
  ['a look lists', startWait, (d) => d.at(SETTLE_MS).timer('look'), { phase: 'waiting', effects: ['list'] }],
  ['a look finds it running and asks', () => startWait().at(SETTLE_MS).timer('look'), (d) => d.list(RUNNING), { phase: 'waiting', effects: ['ask'] }],
  ['a look finds it coming up', looking, (d) => d.ask(STARTING), { phase: 'waiting', effects: [`after look ${SERVICE_LOOK_MS}`] }],
  ['a look finds it running', looking, (d) => d.ask(0), { phase: 'idle', effects: ['tell success nodeStarted'], badge: 'running' }],
  [
    'not listed running yet: listed again sooner',
    () => startWait().at(SETTLE_MS).timer('look'),
    (d) => d.list(STOPPED),
    { phase: 'waiting', effects: [`after look ${LIST_AGAIN_MS}`] },
  ],
  [
    'not listed running when the re-list wait is over',
    () => startWait().at(SETTLE_MS).timer('look').list(STOPPED),
    (d) => d.at(START_WAIT_MS).timer('look').list(STOPPED),
    {
      phase: 'idle',
      effects: ['log Start instance failed: the instance is not listed as running', 'tell failure startFailed'],
      badge: 'stopped',
      startStop: 'start',
    },
  ],
  [
    'listed running once, then not',
    () => looking().ask(STARTING).at(SERVICE_LOOK_MS).timer('look'),
    (d) => d.list(STOPPED),
    { phase: 'idle', effects: ['log Start instance failed: the instance is not listed as running', 'tell failure startFailed'] },
  ],
  [
    'the instance is gone',
    () => startWait().at(SETTLE_MS).timer('look'),
    (d) => d.list(null),
    { phase: 'idle', effects: ['log Start instance failed: the instance is not listed as running', 'tell failure startFailed'] },
  ],
  ['a failed state is looked at again', looking, (d) => d.ask(FAILED), { phase: 'waiting', effects: [`after look ${SERVICE_LOOK_MS}`] }],
  [
    'failed still after systemd had time to restart it',
    () => looking().ask(FAILED).at(FAILED_AGAIN_MS).timer('look').list(RUNNING),
    (d) => d.ask(FAILED),
    {
      phase: 'idle',
      effects: ['log Start instance failed: the node service did not start', 'tell failure serviceNotStarted'],
      badge: 'error',
    },
  ],
  ['a look whose list fails is tried again', () => startWait().at(SETTLE_MS).timer('look'), (d) => d.listFails(), { phase: 'waiting', effects: [`after look ${LIST_AGAIN_MS}`] }],
  [
    'a look listed without states, once seen running, is tried again',
    () => looking().ask(STARTING).at(SERVICE_LOOK_MS).timer('look'),
    (d) => d.list(instance(STATE_NOT_LISTED)),
    { phase: 'waiting', effects: [`after look ${SERVICE_LOOK_MS}`], badge: 'starting' },
  ],
  ['a look whose question is refused is tried again', looking, (d) => d.ask(-1), { phase: 'waiting', effects: [`after look ${SERVICE_LOOK_MS}`] }],
  [
    'a look WSL does not answer: said once',
    () => looking().ask(NOT_ANSWERING).at(SERVICE_LOOK_MS).timer('look').list(RUNNING),
    (d) => d.ask(NOT_ANSWERING),
    { phase: 'waiting', effects: [`after look ${SERVICE_LOOK_MS}`] },
  ],
  [
    'looks failing until the limit',
    () => looking().ask(-1),
    (d) => d.at(SERVICE_WAIT_MS).timer('deadline'),
    { phase: 'idle', effects: ['log Start instance failed: the looks at the node kept failing', 'tell failure startFailed'], startStop: 'start' },
  ],
  [
    'the limit passes with a question out: the last look is the verdict',
    () => looking().ask(INSTALLED).at(SERVICE_LOOK_MS).timer('look').list(RUNNING),
    (d) => d.at(SERVICE_WAIT_MS).timer('deadline'),
    { phase: 'idle', effects: ['log Start instance failed: the node service did not start', 'tell failure serviceNotStarted'], badge: 'stopped' },
  ],
  [
    'the answer that comes after the limit changes nothing',
    () => looking().ask(INSTALLED).at(SERVICE_LOOK_MS).timer('look').list(RUNNING).at(SERVICE_WAIT_MS).timer('deadline'),
    (d) => d.ask(0),
    { phase: 'idle', effects: [], badge: 'stopped' },
  ],
  [
    'a look due while another question is out waits for its answer',
    () => mounted().list(STOPPED).keptAlive().list(RUNNING).at(LOAD_LIMIT_MS).timer('loadLimit').timer('look'),
    (d) => d.ask(STARTING),
    { phase: 'waiting', effects: ['list'] },
  ],
  [
    'the limit passes for a node coming up by itself: told nothing',
    () => booted(STARTING).at(SERVICE_LOOK_MS).timer('look').list(RUNNING).ask(STARTING),
    (d) => d.at(SERVICE_WAIT_MS).timer('deadline'),
    { phase: 'idle', effects: [], badge: 'starting', startStop: 'stop' },
  ],
  [
    'a node coming up by itself runs: told nothing',
    () => booted(STARTING).at(SERVICE_LOOK_MS).timer('look').list(RUNNING),
    (d) => d.ask(0),
    { phase: 'idle', effects: [], badge: 'running' },
  ],
  [
    "Restart's wait ends with the service running",
    () => restartWait().timer('look').list(RUNNING),
    (d) => d.ask(0),
    { phase: 'idle', effects: ['tell success nodeRestarted'] },
  ],

  // Stop, also during a wait.
  ['Stop', () => loaded(), (d) => d.press('pressStop'), { phase: 'stopping', effects: ['stop'] }],
  ['Stop during a wait ends it', looking, (d) => d.press('pressStop'), { phase: 'stopping', effects: ['stop'] }],
  ["the wait's look answered after Stop", () => looking().press('pressStop'), (d) => d.ask(0), { phase: 'stopping', effects: [] }],
  [
    'stopped',
    () => loaded().press('pressStop'),
    (d) => d.done('stopDone'),
    { phase: 'stopping', effects: ['tell stopped nodeStopped', `after settle ${SETTLE_MS}`], badge: 'stopped', startStop: 'stop' },
  ],
  ['a second after stopping: a full refresh', () => loaded().press('pressStop').done('stopDone'), (d) => d.timer('settle'), { phase: 'idle', effects: ['list'] }],
  [
    'the stop failed',
    () => loaded().press('pressStop'),
    (d) => d.done('stopDone', false, ''),
    { phase: 'idle', effects: ['log Stop instance failed: ', 'tell failure stopFailed'] },
  ],
  [
    'full refresh finds no instance',
    () => loaded().press('pressStop').done('stopDone').timer('settle'),
    (d) => d.list(null),
    { phase: 'left', effects: ['leave'] },
  ],

  // The memory change.
  ['Apply', loaded, (d) => d.send({ type: 'apply', ram: 12 }), { phase: 'changingMemory', effects: ['configureMemory 12'], badge: 'starting' }],
  [
    'memory limit set',
    applied,
    (d) => d.done('memorySet'),
    { phase: 'changingMemory', effects: ['tell success success', 'closeMemoryDialog', 'shutdown', `after shutdownLimit ${SHUTDOWN_LIMIT_MS}`] },
  ],
  ['memory limit refused', applied, (d) => d.done('memorySet', false), { phase: 'idle', effects: ['tell failure error'], badge: 'running' }],
  ['WSL shut down', () => applied().done('memorySet'), (d) => d.done('shutDown'), { phase: 'starting', effects: ['start'], badge: 'starting' }],
  [
    'WSL did not shut down',
    () => applied().done('memorySet'),
    (d) => d.done('shutDown', false, 'Exit code: 1'),
    { phase: 'idle', effects: ['log WSL shutdown failed: Exit code: 1', 'tell warning wslNotRestarted'], badge: 'running' },
  ],
  [
    'the shutdown does not answer in time',
    () => applied().done('memorySet'),
    (d) => d.at(SHUTDOWN_LIMIT_MS).timer('shutdownLimit'),
    {
      phase: 'idle',
      effects: [`log WSL shutdown failed: no answer within ${SHUTDOWN_LIMIT_MS / 1000} s`, 'tell warning wslNotRestarted'],
      badge: 'running',
    },
  ],
  [
    'the shutdown answers after it was given up on',
    () => applied().done('memorySet').timer('shutdownLimit'),
    (d) => d.done('shutDown'),
    { phase: 'idle', effects: [] },
  ],

  // Delete and the import's restart.
  ['Delete', loaded, (d) => d.press('confirmDelete'), { phase: 'deleting', effects: ['delete'] }],
  ['deleted', () => loaded().press('confirmDelete'), (d) => d.done('deleted'), { phase: 'left', effects: ['leave'] }],
  ['not deleted', () => loaded().press('confirmDelete'), (d) => d.done('deleted', false), { phase: 'idle', effects: ['tell failure deleteFailed'] }],
  ['key imported', loaded, (d) => d.press('imported'), { phase: 'starting', effects: ['restartInstance'] }],
  ['key imported during a wait: its restart waits', looking, (d) => d.press('imported'), { phase: 'waiting', effects: [] }],
  [
    'the wait ends: the import restart runs',
    () => looking().press('imported'),
    (d) => d.ask(0),
    { phase: 'starting', effects: ['tell success nodeStarted', 'restartInstance'] },
  ],
  [
    'the wait ends with the node stopped: the import restart is said not to run',
    () => looking().press('imported').press('pressStop').done('stopDone'),
    (d) => d.timer('settle'),
    // The full refresh waits for the look's question that Stop left out.
    { phase: 'idle', effects: ['tell warning importRestartNotRun'] },
  ],
  [
    'the import restart tells no success',
    () => loaded().press('imported').done('instanceStopped').done('instanceStarted').timer('look').list(RUNNING),
    (d) => d.ask(0),
    { phase: 'idle', effects: [] },
  ],
  ['after leaving nothing happens', () => mounted().list(null), (d) => d.timer('tick'), { phase: 'left', effects: [] }],
];

describe('node model', () => {
  it.each(table)('%s', (_, given, when, then) => {
    const d = when(given());
    const view = nodeView(d.model);
    expect({ phase: d.model.phase.name, effects: d.said() }).toEqual({ phase: then.phase, effects: then.effects });
    if (then.badge) expect(view.badge).toBe(then.badge);
    if (then.startStop) expect(view.startStop).toBe(then.startStop);
  });

  it('never changes the model it is given', () => {
    const d = looking();
    const before = JSON.stringify(d.model);
    step(d.model, { type: 'pressStop' }, d.now);
    expect(JSON.stringify(d.model)).toBe(before);
  });
});

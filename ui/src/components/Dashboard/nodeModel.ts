// What the dashboard knows of its node, as one explicit model: the phase the node is in (loading,
// idle, starting, on its way up, stopping, ...), the instance and service state shown, and every
// transition that the list, the service answers, the user's actions and the clock bring. `step` is
// pure: it answers the next model and the effects (calls, timers, notifications, log lines) that
// the dashboard's hook carries out; their outcomes come back as events.
import { SERVICE_STATE } from '../../services/serviceState';
import type { ServiceStatusInfo, WslInstance } from '../../services/types';

export const DEFAULT_INSTANCE_NAME = 'tessnode';
export const REFRESH_INTERVAL_MS = 30_000;
export const NOT_FOUND_NOTICE = 'No Tessnode instance found';
/** After the dashboard started the instance, how long and how often it lists until it runs. */
export const START_WAIT_MS = 15_000;
export const LIST_AGAIN_MS = 1000;
/**
 * While the node is on its way up, how often the dashboard looks at it, and for how long at most,
 * counted from WSL's word that the instance started (or from the boot or the answer that showed
 * it coming up). systemd gives a unit 90 s to start from its job at boot, and WSL's init may hold
 * the first command up to 10 s before that; each look is a wsl.exe call through the program's one
 * command thread, so not too often.
 */
export const SERVICE_LOOK_MS = 3000;
export const SERVICE_WAIT_MS = 100_000;
/**
 * systemd shows a service it is about to restart as failed until its next try: a failure counts
 * only when a look this much later finds the service failed still (or again). It covers the
 * restart delays services set, up to half a minute.
 */
export const FAILED_AGAIN_MS = 30_000;
/** A finished action waits this long before the dashboard asks for the new state. */
export const SETTLE_MS = 1000;
/**
 * The load ends by this time whatever a call does. A normal load takes up to about 30 s (15 s of
 * listing after the keep-alive's boot, WSL's init holding a question for systemd up to 10 s); the
 * program answers a list that WSL does not answer within 30 s and a service question within 60 s,
 * so its own word comes first.
 */
export const LOAD_LIMIT_MS = 90_000;
/**
 * The memory change stops waiting for `wsl --shutdown` by this time. It is above the program's own
 * limit for the shutdown (120 s): a shutdown the page has given up on must not complete behind the
 * user's back after being told it did not happen.
 */
export const SHUTDOWN_LIMIT_MS = 150_000;
/**
 * A list or a service question of the dashboard's own is given up by this time, and taken as WSL not
 * answering. The program ends what it runs for one question well before: a list at 30 s, a service
 * question's queries at 60 s each, of which a WSL that hangs lets only the first begin. Only a
 * program that broke its own limits gets here; without this, the one question out would hold every
 * later look and refresh.
 */
export const QUESTION_LIMIT_MS = 150_000;
export const FETCH_FAILED_LINE = 'Failed to fetch WSL instances. Make sure WSL is installed.';

export const isListedRunning = (instance: WslInstance) => instance.state.toLowerCase() === 'running';
/**
 * The state of a row of the listing without states, which the program falls back on when
 * `wsl --list --verbose` gave no table: what a `--verbose` that failed once leaves.
 */
export const STATE_NOT_LISTED = 'Unknown';

/** Who asked for the start a wait follows: its texts. Null: nobody (the node came up by itself). */
export type Asked = 'start' | 'restart' | 'quietRestart' | null;

/** What one look at the node found; `failed`: the list or the question did not answer. */
export interface Look {
  instance: WslInstance | null;
  service: ServiceStatusInfo | null;
  failed: boolean;
}

export type Phase =
  | {
      name: 'loading';
      step: 'list' | 'keepAlive' | 'relist' | 'ask' | 'askAgain';
      ticket: number;
      /** The keep-alive found the instance stopped: the dashboard booted it itself. */
      booted: boolean;
      bootAt: number;
      relistSince: number | null;
    }
  | { name: 'idle' }
  | {
      name: 'starting';
      /** Start (with Apply's start), Restart, or the import's quiet restart. */
      via: 'start' | 'memory' | 'restart' | 'quietRestart';
      /** Over a running instance a start is a terminate and a start. */
      path: 'plain' | 'restart';
      /** A failed step has been told: the refused call that follows it is not. */
      told: boolean;
    }
  | {
      name: 'waiting';
      asked: Asked;
      since: number;
      listedRunning: boolean;
      relistSince: number | null;
      failedAt: number | null;
      last: Look | null;
      /** The look under way: its question's ticket and the instance its list found. */
      lookTicket: number | null;
      lookInstance: WslInstance | null;
    }
  | { name: 'stopping' }
  | { name: 'changingMemory'; step: 'configure' | 'shutdown'; ram: number }
  | { name: 'deleting' }
  /** Back to the onboarding: the page reloads, nothing more happens here. */
  | { name: 'left' };

export type PhaseName = Phase['name'];

export interface NodeModel {
  phase: Phase;
  /** The instance shown; it runs ahead of the list after an action. */
  instance: WslInstance | null;
  /** The instance as WSL last listed it. */
  listed: WslInstance | null;
  /** The service state last found (hidden while the node is being started). */
  status: ServiceStatusInfo | null;
  notice: string | null;
  /** WSL did not answer the last list, or the last service question: said until it answers that kind. */
  silent: { list: boolean; ask: boolean };
  /** The one WSL question of the dashboard's own still out (list or service), by its ticket. */
  question: number | null;
  /** What that question asks. */
  questionKind: 'list' | 'ask' | null;
  /** What waits for that question's answer before it may ask. */
  due: 'look' | 'refresh' | null;
  refresh: { full: boolean; step: 'list' | 'ask'; ticket: number } | null;
  /** A key import that ended while an action ran: its restart runs once the dashboard is idle. */
  importRestartDue: boolean;
  /** Tickets of calls and rounds of actions: an answer counts only for what still waits for it. */
  seq: number;
  round: number;
}

export type Timer = 'tick' | 'loadLimit' | 'relist' | 'look' | 'deadline' | 'settle' | 'shutdownLimit' | 'questionLimit';

/** A text to tell: a translation key, or a text of the program's with a key for when it is empty. */
export type Say = { key: string; values?: Record<string, string | number> } | { text: string; orKey?: string };
export type Tone = 'success' | 'failure' | 'stopped' | 'warning';

export type Effect =
  | { do: 'list'; ticket: number }
  | { do: 'ask'; ticket: number; name: string }
  | { do: 'keepAlive'; ticket: number; name: string }
  | { do: 'start'; round: number; name: string }
  | { do: 'restartInstance'; round: number; name: string }
  | { do: 'stop'; round: number; name: string }
  | { do: 'configureMemory'; round: number; ram: number }
  | { do: 'shutdown'; round: number }
  | { do: 'delete'; round: number; name: string }
  | { do: 'after'; timer: Timer; ms: number }
  | { do: 'cancel'; timer: Timer }
  /** `long`: a success read as long as a failure. */
  | { do: 'tell'; tone: Tone; title: Say; message: Say; icon?: 'reload' | 'stop'; long?: boolean }
  | { do: 'console'; text: string; error: string }
  | { do: 'notAnswering'; shown: boolean }
  | { do: 'log'; line: string }
  | { do: 'closeMemoryDialog' }
  | { do: 'leave' };

interface Outcome {
  round: number;
  ok: boolean;
  message: string;
}

export type NodeEvent =
  | { type: 'mount' }
  | { type: 'timer'; timer: Timer }
  | { type: 'listed'; ticket: number; found: WslInstance | null }
  | { type: 'listFailed'; ticket: number; notAnswering: boolean }
  | { type: 'answered'; ticket: number; service: ServiceStatusInfo }
  | { type: 'keptAlive'; ticket: number }
  | { type: 'pressStart' }
  | { type: 'pressStop' }
  | { type: 'pressRestart' }
  | { type: 'apply'; ram: number }
  | { type: 'confirmDelete' }
  | { type: 'imported' }
  /** The not-found notice's way back to the onboarding. */
  | { type: 'leave' }
  /** A plain start's completion, or its launcher's answer that it did not start. */
  | ({ type: 'startDone' } & Outcome)
  | ({ type: 'stopDone' } & Outcome)
  /** The two steps of a terminate and start, and its end. */
  | ({ type: 'instanceStopped' } & Outcome)
  | ({ type: 'instanceStarted' } & Outcome)
  | ({ type: 'restartDone' } & Outcome)
  | ({ type: 'memorySet' } & Outcome)
  | ({ type: 'shutDown' } & Outcome)
  | ({ type: 'deleted' } & Outcome)
  /** A call the program refused (or could not take): nothing of it ran, or its end is unknown. */
  | { type: 'refused'; round: number; error: string };

export const initialModel = (): NodeModel => ({
  phase: { name: 'loading', step: 'list', ticket: 0, booted: false, bootAt: 0, relistSince: null },
  instance: null,
  listed: null,
  status: null,
  notice: null,
  silent: { list: false, ask: false },
  question: null,
  questionKind: null,
  due: null,
  refresh: null,
  importRestartDue: false,
  seq: 0,
  round: 0,
});

export function serviceInfo(code: number, at: number): ServiceStatusInfo {
  return {
    status_code: code,
    status_text: code === SERVICE_STATE.RUNNING ? 'running' : 'stopped',
    is_active: code === SERVICE_STATE.RUNNING,
    last_checked: new Date(at).toISOString(),
  };
}

/** What a start tells, by who asked for it. */
const START_TEXTS = {
  start: {
    logPrefix: 'Start instance failed: ',
    success: ['dashboard.notifications.nodeStarted', 'dashboard.notifications.nodeStartedMessage'],
    failed: ['dashboard.notifications.startFailed', 'dashboard.notifications.startFailedMessage'],
  },
  restart: {
    logPrefix: 'Restart instance failed: ',
    success: ['dashboard.notifications.nodeRestarted', 'dashboard.notifications.nodeRestartedMessage'],
    failed: ['dashboard.notifications.restartFailed', 'dashboard.notifications.restartFailedMessage'],
  },
} as const;

const key = (k: string): Say => ({ key: k });

/** Works on a copy of the model and collects the effects of one event. */
class Stepper {
  readonly effects: Effect[] = [];
  constructor(
    public m: NodeModel,
    readonly now: number,
  ) {}

  emit(effect: Effect) {
    this.effects.push(effect);
  }
  next(): number {
    this.m.seq += 1;
    return this.m.seq;
  }
  after(timer: Timer, ms: number) {
    this.emit({ do: 'after', timer, ms });
  }
  cancel(...timers: Timer[]) {
    for (const timer of timers) this.emit({ do: 'cancel', timer });
  }
  tell(tone: Tone, title: Say, message: Say, extra: { icon?: 'reload' | 'stop'; long?: boolean } = {}) {
    this.emit({ do: 'tell', tone, title, message, ...extra });
  }
  fail(title: string, message: Say) {
    this.tell('failure', key(title), message);
  }
  log(line: string) {
    this.emit({ do: 'log', line });
  }
  idle() {
    this.m.phase = { name: 'idle' };
  }

  /** Sends a list or a service question; answers its ticket. */
  question(kind: 'list' | 'ask', name = ''): number {
    const ticket = this.next();
    this.m.question = ticket;
    this.m.questionKind = kind;
    this.after('questionLimit', QUESTION_LIMIT_MS);
    this.emit(kind === 'list' ? { do: 'list', ticket } : { do: 'ask', ticket, name });
    return ticket;
  }

  leave() {
    this.m.phase = { name: 'left' };
    this.cancel('tick', 'loadLimit', 'relist', 'look', 'deadline', 'settle', 'shutdownLimit', 'questionLimit');
    this.emit({ do: 'leave' });
  }

  showStopped() {
    if (this.m.instance) this.m.instance = { ...this.m.instance, state: 'Stopped' };
    this.m.status = serviceInfo(SERVICE_STATE.STOPPED, this.now);
  }

  // ---- the load ----

  endLoad() {
    const phase = this.m.phase;
    if (phase.name !== 'loading') return;
    this.cancel('loadLimit', 'relist');
    this.after('tick', REFRESH_INTERVAL_MS);
    // The instance the load last listed; booted, it shows running only once the re-list saw it so.
    const running = this.m.instance !== null && isListedRunning(this.m.instance);
    const code = this.m.status?.status_code;
    if (running && code !== SERVICE_STATE.RUNNING && (phase.booted || code === SERVICE_STATE.STARTING)) {
      // Booted by its own keep-alive, or found coming up: the node is on its way up.
      this.wait(null, phase.booted ? phase.bootAt : this.now, this.known(), SERVICE_LOOK_MS);
    } else {
      this.idle();
    }
  }

  // ---- refreshes ----

  fullRefresh() {
    if (this.m.question !== null) {
      this.m.due = 'refresh';
      return;
    }
    this.m.refresh = { full: true, step: 'list', ticket: this.question('list') };
  }

  // ---- a node on its way up ----

  /** `known`: what was found of the node when the wait began (nothing after a start). */
  wait(asked: Asked, since: number, known: Look | null, firstLookMs: number) {
    this.m.phase = {
      name: 'waiting',
      asked,
      since,
      listedRunning: known !== null,
      relistSince: null,
      failedAt: null,
      last: known,
      lookTicket: null,
      lookInstance: null,
    };
    this.after('look', firstLookMs);
    this.after('deadline', Math.max(0, since + SERVICE_WAIT_MS - this.now));
  }

  /** The node as shown: what a wait for a node found coming up begins with. */
  known(): Look {
    return { instance: this.m.instance, service: this.m.status, failed: false };
  }

  look() {
    const phase = this.m.phase;
    if (phase.name !== 'waiting') return;
    if (this.m.question !== null) {
      this.m.due = 'look';
      return;
    }
    this.m.phase = { ...phase, lookTicket: this.question('list'), lookInstance: null };
  }

  /** The next look in `ms`, unless it would come after the limit: then the last look is the verdict. */
  lookAgain(ms: number) {
    const phase = this.m.phase;
    if (phase.name !== 'waiting') return;
    this.m.phase = { ...phase, lookTicket: null };
    if (this.now + ms > phase.since + SERVICE_WAIT_MS) this.verdict();
    else this.after('look', ms);
  }

  failedLook() {
    const phase = this.m.phase;
    if (phase.name !== 'waiting') return;
    this.m.phase = { ...phase, last: { instance: null, service: phase.last?.service ?? null, failed: true } };
    this.lookAgain(phase.listedRunning ? SERVICE_LOOK_MS : LIST_AGAIN_MS);
  }

  /** The wait is over: the dashboard shows what the last look found and tells whoever asked. */
  verdict() {
    const phase = this.m.phase;
    if (phase.name !== 'waiting') return;
    this.cancel('look', 'deadline');
    if (this.m.due === 'look') this.m.due = null;
    const last: Look = phase.last ?? { instance: this.m.instance, service: null, failed: true };
    this.idle();
    if (last.failed) {
      this.m.status = last.service ?? serviceInfo(-1, this.now);
    } else {
      this.m.instance = last.instance;
      if (!last.instance) this.m.notice = NOT_FOUND_NOTICE;
      this.m.status = last.service ?? serviceInfo(SERVICE_STATE.STOPPED, this.now);
    }
    if (phase.asked === null) return;
    const texts = START_TEXTS[phase.asked === 'start' ? 'start' : 'restart'];
    if (!last.failed && last.service?.is_active) {
      if (phase.asked !== 'quietRestart') {
        this.tell('success', key(texts.success[0]), key(texts.success[1]), {
          icon: phase.asked === 'restart' ? 'reload' : undefined,
        });
      }
    } else if (last.failed) {
      this.log(texts.logPrefix + 'the looks at the node kept failing');
      this.fail(texts.failed[0], key(texts.failed[1]));
    } else if (last.instance && isListedRunning(last.instance)) {
      this.log(texts.logPrefix + 'the node service did not start');
      this.fail('dashboard.notifications.serviceNotStarted', key('dashboard.notifications.serviceNotStartedMessage'));
    } else {
      this.log(texts.logPrefix + 'the instance is not listed as running');
      this.fail(texts.failed[0], key(texts.failed[1]));
    }
  }

  // ---- actions ----

  begin(phase: Phase): number {
    this.m.round = this.next();
    this.m.notice = null;
    this.m.phase = phase;
    return this.m.round;
  }

  /** WSL has said the instance started: the dashboard looks until the service's outcome is known. */
  startedByWsl(via: 'start' | 'memory' | 'restart' | 'quietRestart') {
    if (this.m.instance) this.m.instance = { ...this.m.instance, state: 'Running' };
    this.m.status = null;
    this.wait(via === 'memory' ? 'start' : via, this.now, null, SETTLE_MS);
  }

  startFailed(message: string) {
    this.log('Start instance failed: ' + message);
    this.fail('dashboard.notifications.startFailed', { text: message, orKey: 'dashboard.notifications.startFailedMessage' });
    this.idle();
  }

  restart(via: 'restart' | 'quietRestart') {
    const name = this.m.instance!.name;
    const round = this.begin({ name: 'starting', via, path: 'restart', told: false });
    this.emit({ do: 'restartInstance', round, name });
  }
}

const isAnswer = (e: NodeEvent): e is Extract<NodeEvent, { ticket: number }> =>
  e.type === 'listed' || e.type === 'listFailed' || e.type === 'answered';

const hasRound = (e: NodeEvent): e is Extract<NodeEvent, { round: number }> => 'round' in e;

export interface Step {
  model: NodeModel;
  effects: Effect[];
}

export function step(model: NodeModel, event: NodeEvent, now: number): Step {
  if (model.phase.name === 'left') return { model, effects: [] };
  const s = new Stepper({ ...model }, now);
  const m = s.m;

  if (event.type === 'timer' && event.timer === 'questionLimit') {
    if (m.question === null) return finish(s);
    // The question is lost: it counts as WSL not answering, and a late answer as none.
    s.log(`A question to WSL had no answer within ${QUESTION_LIMIT_MS / 1000} s`);
    event =
      m.questionKind === 'list'
        ? { type: 'listFailed', ticket: m.question, notAnswering: true }
        : { type: 'answered', ticket: m.question, service: serviceInfo(SERVICE_STATE.NOT_ANSWERING, now) };
  }
  // A listing without states says nothing of whether the instance runs: no answer to go by.
  if (event.type === 'listed' && event.found?.state === STATE_NOT_LISTED) {
    event = { type: 'listFailed', ticket: event.ticket, notAnswering: false };
  }
  if (isAnswer(event)) {
    if (event.ticket === m.question) {
      m.question = null;
      m.questionKind = null;
      s.cancel('questionLimit');
    }
    if (event.type === 'listed') m.listed = event.found;
    noteSilence(s, event);
  }
  // An answer or outcome for what no longer waits for it changes nothing more.
  if (hasRound(event) && event.round !== m.round) return finish(s);

  const phase = m.phase;
  switch (event.type) {
    case 'mount': {
      const ticket = s.question('list');
      m.phase = { name: 'loading', step: 'list', ticket, booted: false, bootAt: 0, relistSince: null };
      s.after('loadLimit', LOAD_LIMIT_MS);
      break;
    }
    case 'timer':
      onTimer(s, event.timer);
      break;
    case 'listed':
    case 'listFailed':
    case 'answered':
    case 'keptAlive':
      if (phase.name === 'loading' && event.ticket === phase.ticket) onLoadAnswer(s, event);
      else if (m.refresh && event.ticket === m.refresh.ticket) onRefreshAnswer(s, event);
      else if (phase.name === 'waiting' && event.ticket === phase.lookTicket) onLookAnswer(s, event);
      break;
    default:
      onAction(s, event);
  }
  return finish(s);
}

/**
 * WSL not answering is said once, and withdrawn once WSL answers again: a list answer ends a list's
 * silence, a service answer a question's (a list can answer while questions into the instance do
 * not). A question the program refused is no answer of WSL's either way.
 */
function noteSilence(s: Stepper, event: Extract<NodeEvent, { ticket: number }>) {
  const m = s.m;
  const was = m.silent.list || m.silent.ask;
  if (event.type === 'listed') m.silent = { ...m.silent, list: false };
  else if (event.type === 'listFailed' && event.notAnswering) m.silent = { ...m.silent, list: true };
  else if (event.type === 'answered' && event.service.status_code !== -1) {
    m.silent = { ...m.silent, ask: event.service.status_code === SERVICE_STATE.NOT_ANSWERING };
  }
  const now = m.silent.list || m.silent.ask;
  if (now !== was) s.emit({ do: 'notAnswering', shown: now });
}

/** What waits for a question runs once none is out; an import's restart once the dashboard is idle. */
function finish(s: Stepper): Step {
  const m = s.m;
  if (m.question === null && m.due !== null) {
    const due = m.due;
    m.due = null;
    if (due === 'look') s.look();
    else if (m.phase.name === 'idle') s.fullRefresh();
  }
  if (m.importRestartDue && m.phase.name === 'idle') {
    m.importRestartDue = false;
    if (m.instance && isListedRunning(m.instance)) {
      s.restart('quietRestart');
    } else {
      s.tell('warning', key('dashboard.notifications.importRestartNotRun'), key('dashboard.notifications.importRestartNotRunMessage'));
    }
  }
  return { model: s.m, effects: s.effects };
}

function onTimer(s: Stepper, timer: Timer) {
  const m = s.m;
  const phase = m.phase;
  switch (timer) {
    case 'tick':
      s.after('tick', REFRESH_INTERVAL_MS);
      // While the node is on its way up its looks are the refresh; a question still out is not
      // asked again behind itself.
      if (phase.name === 'waiting' || m.question !== null) return;
      m.refresh = { full: false, step: 'list', ticket: s.question('list') };
      return;
    case 'loadLimit':
      s.endLoad();
      return;
    case 'relist':
      if (phase.name === 'loading' && phase.step === 'relist') m.phase = { ...phase, ticket: s.question('list') };
      return;
    case 'look':
      s.look();
      return;
    case 'deadline':
      s.verdict();
      return;
    case 'settle':
      if (phase.name !== 'stopping') return;
      s.idle();
      s.fullRefresh();
      return;
    case 'shutdownLimit':
      if (phase.name !== 'changingMemory' || phase.step !== 'shutdown') return;
      s.log(`WSL shutdown failed: no answer within ${SHUTDOWN_LIMIT_MS / 1000} s`);
      tellNotRestarted(s);
      return;
  }
}

function tellNotRestarted(s: Stepper) {
  // WSL runs on as it was, the node with it: nothing to start again.
  s.tell('warning', key('dashboard.notifications.wslNotRestarted'), key('dashboard.notifications.wslNotRestartedMessage'));
  s.idle();
}

type Answer = Extract<NodeEvent, { type: 'listed' | 'listFailed' | 'answered' | 'keptAlive' }>;

function onLoadAnswer(s: Stepper, event: Answer) {
  const m = s.m;
  const phase = m.phase;
  if (phase.name !== 'loading') return;
  if (event.type === 'listFailed') {
    s.log(FETCH_FAILED_LINE);
    s.endLoad();
    return;
  }
  if (event.type === 'listed' && !event.found) {
    s.leave();
    return;
  }
  switch (phase.step) {
    case 'list':
      if (event.type !== 'listed' || !event.found) return;
      m.instance = event.found;
      // Once per load: the process left running inside keeps the instance up.
      m.phase = { ...phase, step: 'keepAlive', ticket: s.next(), booted: !isListedRunning(event.found) };
      s.emit({ do: 'keepAlive', ticket: m.phase.ticket, name: event.found.name });
      return;
    case 'keepAlive':
      m.phase = { ...phase, step: 'relist', bootAt: s.now, ticket: s.question('list') };
      return;
    case 'relist': {
      if (event.type !== 'listed' || !event.found) return;
      const found = event.found;
      if (isListedRunning(found)) {
        m.instance = found;
        m.phase = { ...phase, step: 'ask', ticket: s.question('ask', found.name) };
        return;
      }
      // A start just made may not have reached WSL yet: list again for a while. The service is not
      // asked meanwhile, since asking boots a stopped instance.
      const relistSince = phase.relistSince ?? s.now;
      if (s.now - relistSince < START_WAIT_MS) {
        m.phase = { ...phase, relistSince };
        s.after('relist', LIST_AGAIN_MS);
        return;
      }
      m.instance = found;
      m.status = serviceInfo(SERVICE_STATE.STOPPED, s.now);
      m.notice = null;
      s.endLoad();
      return;
    }
    case 'ask':
    case 'askAgain': {
      if (event.type !== 'answered') return;
      const code = event.service.status_code;
      if (code !== SERVICE_STATE.NOT_ANSWERING) m.status = event.service;
      if (phase.step === 'ask' && code !== SERVICE_STATE.NOT_ANSWERING) {
        m.phase = { ...phase, step: 'askAgain', ticket: s.question('ask', m.instance!.name) };
        return;
      }
      m.notice = null;
      s.endLoad();
      return;
    }
  }
}

function onRefreshAnswer(s: Stepper, event: Answer) {
  const m = s.m;
  const refresh = m.refresh!;
  m.refresh = null;
  if (event.type === 'listFailed') {
    if (refresh.full) s.log(FETCH_FAILED_LINE);
    return;
  }
  // While an action runs it owns the shown state.
  if (m.phase.name !== 'idle') return;
  if (event.type === 'listed') {
    const found = event.found;
    m.instance = found;
    if (!found) {
      if (refresh.full) s.leave();
      else m.notice = NOT_FOUND_NOTICE;
      return;
    }
    if (isListedRunning(found)) {
      m.refresh = { ...refresh, step: 'ask', ticket: s.question('ask', found.name) };
      return;
    }
    // Only a running instance is asked: the question alone would boot a stopped one.
    m.status = serviceInfo(SERVICE_STATE.STOPPED, s.now);
    if (refresh.full) m.notice = null;
    return;
  }
  if (event.type !== 'answered') return;
  const code = event.service.status_code;
  if (code !== SERVICE_STATE.NOT_ANSWERING) m.status = event.service;
  if (refresh.full) m.notice = null;
  if (code === SERVICE_STATE.STARTING) s.wait(null, s.now, s.known(), SERVICE_LOOK_MS);
}

function onLookAnswer(s: Stepper, event: Answer) {
  const m = s.m;
  const phase = m.phase;
  if (phase.name !== 'waiting') return;
  switch (event.type) {
    case 'listFailed':
      s.failedLook();
      return;
    case 'listed': {
      const found = event.found;
      if (!found) {
        m.phase = { ...phase, last: { instance: null, service: null, failed: false } };
        s.verdict();
        return;
      }
      if (isListedRunning(found)) {
        m.phase = { ...phase, listedRunning: true, lookInstance: found, lookTicket: s.question('ask', found.name) };
        return;
      }
      const relistSince = phase.relistSince ?? s.now;
      m.phase = { ...phase, relistSince, last: { instance: found, service: null, failed: false } };
      // Just started, and WSL may not list it so yet; once listed running, not running is the verdict.
      if (!phase.listedRunning && s.now - relistSince < START_WAIT_MS) s.lookAgain(LIST_AGAIN_MS);
      else s.verdict();
      return;
    }
    case 'answered': {
      const service = event.service;
      if (service.status_code === SERVICE_STATE.NOT_ANSWERING || service.status_code === -1) {
        s.failedLook();
        return;
      }
      const failedAt =
        service.status_code === SERVICE_STATE.FAILED ? (phase.failedAt ?? s.now) : phase.failedAt;
      m.phase = { ...phase, failedAt, last: { instance: phase.lookInstance, service, failed: false } };
      const failedStill = service.status_code === SERVICE_STATE.FAILED && s.now - failedAt! >= FAILED_AGAIN_MS;
      if (service.is_active || failedStill) s.verdict();
      else s.lookAgain(SERVICE_LOOK_MS);
      return;
    }
  }
}

function onAction(s: Stepper, event: Exclude<NodeEvent, Answer | { type: 'mount' } | { type: 'timer' }>) {
  const m = s.m;
  const phase = m.phase;
  const idle = phase.name === 'idle';
  switch (event.type) {
    case 'pressStart': {
      // Never a restart over a node on its way up: Stop is offered then.
      if (!idle || !m.instance || startStopMode(m) !== 'start') return;
      const name = m.instance.name;
      // Start is offered over a running instance whose service does not run; a start of it would
      // do nothing, while a boot starts the service. Whether it runs is WSL's word, not what the
      // dashboard shows ahead of the list.
      const path = m.listed && isListedRunning(m.listed) ? 'restart' : 'plain';
      const round = s.begin({ name: 'starting', via: 'start', path, told: false });
      s.emit(path === 'restart' ? { do: 'restartInstance', round, name } : { do: 'start', round, name });
      return;
    }
    case 'pressStop': {
      if (!(idle || phase.name === 'waiting') || !m.instance) return;
      // Ends a wait: nothing about that start is told after it.
      s.cancel('look', 'deadline');
      if (m.due === 'look') m.due = null;
      const name = m.instance.name;
      s.emit({ do: 'stop', round: s.begin({ name: 'stopping' }), name });
      return;
    }
    case 'pressRestart':
      if (idle && m.instance) s.restart('restart');
      return;
    case 'leave':
      s.leave();
      return;
    case 'imported':
      if (idle && m.instance) s.restart('quietRestart');
      else if (!idle) m.importRestartDue = true;
      return;
    case 'apply':
      if (!idle) return;
      s.emit({
        do: 'configureMemory',
        round: s.begin({ name: 'changingMemory', step: 'configure', ram: event.ram }),
        ram: event.ram,
      });
      return;
    case 'confirmDelete': {
      if (!idle) return;
      const round = s.begin({ name: 'deleting' });
      if (m.instance) {
        s.emit({ do: 'delete', round, name: m.instance.name });
      } else {
        s.fail('dashboard.notifications.deleteFailed', key('dashboard.notifications.deleteFailed'));
        s.idle();
      }
      return;
    }
    case 'startDone':
      if (phase.name !== 'starting' || phase.path !== 'plain') return;
      if (event.ok) s.startedByWsl(phase.via);
      else s.startFailed(event.message);
      return;
    case 'instanceStopped':
      if (phase.name !== 'starting' || phase.path !== 'restart') return;
      if (event.ok) {
        s.showStopped();
      } else if (phase.via === 'start') {
        m.phase = { ...phase, told: true };
        s.startFailed(event.message);
      }
      return;
    case 'instanceStarted':
      if (phase.name !== 'starting' || phase.path !== 'restart') return;
      if (event.ok) {
        s.startedByWsl(phase.via);
      } else if (phase.via === 'start') {
        m.phase = { ...phase, told: true };
        s.startFailed(event.message);
      }
      return;
    case 'restartDone':
      if (phase.name !== 'starting' || phase.via === 'start' || event.ok) return;
      m.phase = { ...phase, told: true };
      s.log('Restart instance failed: ' + event.message);
      s.fail('dashboard.notifications.restartFailed', { text: event.message, orKey: 'dashboard.notifications.restartFailedMessage' });
      s.idle();
      return;
    case 'stopDone':
      if (phase.name !== 'stopping') return;
      if (event.ok) {
        s.showStopped();
        s.tell('stopped', key('dashboard.notifications.nodeStopped'), key('dashboard.notifications.nodeStoppedMessage'), {
          icon: 'stop',
        });
        s.after('settle', SETTLE_MS);
      } else {
        s.log('Stop instance failed: ' + event.message);
        s.fail('dashboard.notifications.stopFailed', { text: event.message, orKey: 'dashboard.notifications.stopFailed' });
        s.idle();
      }
      return;
    case 'memorySet':
      if (phase.name !== 'changingMemory' || phase.step !== 'configure') return;
      if (!event.ok) {
        s.fail('common.error', { text: event.message });
        s.idle();
        return;
      }
      s.tell('success', key('common.success'), { key: 'dashboard.notifications.memoryConfigured', values: { ram: phase.ram } }, {
        long: true,
      });
      s.emit({ do: 'closeMemoryDialog' });
      // The new limit applies only to a freshly started WSL.
      m.phase = { ...phase, step: 'shutdown' };
      s.emit({ do: 'shutdown', round: m.round });
      s.after('shutdownLimit', SHUTDOWN_LIMIT_MS);
      return;
    case 'shutDown':
      if (phase.name !== 'changingMemory' || phase.step !== 'shutdown') return;
      s.cancel('shutdownLimit');
      if (!event.ok) {
        s.log('WSL shutdown failed: ' + event.message);
        tellNotRestarted(s);
      } else if (m.instance) {
        m.phase = { name: 'starting', via: 'memory', path: 'plain', told: false };
        s.emit({ do: 'start', round: m.round, name: m.instance.name });
      } else {
        s.idle();
      }
      return;
    case 'deleted':
      if (phase.name !== 'deleting') return;
      if (event.ok) {
        s.leave();
      } else {
        s.fail('dashboard.notifications.deleteFailed', { text: event.message });
        s.idle();
      }
      return;
    case 'refused':
      onRefused(s, event.error);
      return;
  }
}

function onRefused(s: Stepper, error: string) {
  const phase = s.m.phase;
  switch (phase.name) {
    case 'starting':
      // A failed step has been told already; a call that was refused has not.
      if (phase.told) return;
      if (phase.via === 'start' || phase.via === 'memory') {
        s.emit({ do: 'console', text: 'Error starting Tessary Node:', error });
        s.log('Failed to start Tessary Node');
        s.fail('dashboard.notifications.startFailed', key('dashboard.notifications.startFailedMessage'));
      } else {
        s.log('Failed to restart Tessary Node');
        s.fail('dashboard.notifications.restartFailed', key('dashboard.notifications.restartFailed'));
      }
      s.idle();
      return;
    case 'stopping':
      s.log('Failed to stop Tessary Node');
      s.fail('dashboard.notifications.stopFailed', key('dashboard.notifications.stopFailed'));
      s.idle();
      return;
    case 'changingMemory':
      s.fail('common.error', { text: error });
      s.idle();
      return;
    case 'deleting':
      s.fail('dashboard.notifications.deleteFailed', key('dashboard.notifications.deleteFailed'));
      s.idle();
      return;
  }
}

// ---- what the screen shows ----

/** The start/stop tile offers Stop over a service that runs or is on its way up. */
export function startStopMode(m: NodeModel): 'start' | 'stop' {
  const phase = m.phase;
  if (phase.name === 'stopping' || phase.name === 'waiting') return 'stop';
  if (phase.name === 'starting') return phase.via === 'start' ? 'start' : 'stop';
  if (phase.name === 'changingMemory') return 'stop';
  const code = m.status?.status_code;
  return code === SERVICE_STATE.RUNNING || code === SERVICE_STATE.STARTING ? 'stop' : 'start';
}

export type TileId =
  | 'start-stop'
  | 'restart'
  | 'logs'
  | 'terminal'
  | 'export-key'
  | 'import-key'
  | 'memory'
  | 'stats'
  | 'node-ui'
  | 'settings'
  | 'delete';

/** Why a tile is held: a key under `dashboard.held`. */
export type HeldReason = 'loading' | 'starting' | 'busy' | 'notRunning' | 'serviceNotRunning';

export interface TileState {
  held: HeldReason | null;
  busy: boolean;
}

export interface NodeView {
  loading: boolean;
  instance: WslInstance | null;
  /** Hidden while the node is being started: nothing of the new service is known. */
  status: ServiceStatusInfo | null;
  badge: 'starting' | 'running' | 'error' | 'stopped';
  notice: string | null;
  startStop: 'start' | 'stop';
  tiles: Record<TileId, TileState>;
}

const STARTING_PHASES: ReadonlySet<PhaseName> = new Set(['starting', 'waiting', 'changingMemory']);

export function nodeView(m: NodeModel): NodeView {
  const phase = m.phase.name;
  const loading = phase === 'loading';
  const starting = STARTING_PHASES.has(phase);
  const running = m.instance !== null && isListedRunning(m.instance);
  const code = m.status?.status_code;
  const active = code === SERVICE_STATE.RUNNING;
  /** Held by the load or an action other than the wait for the node. */
  const held = (free: ReadonlyArray<PhaseName>): HeldReason | null =>
    loading ? 'loading' : free.includes(phase) ? null : starting ? 'starting' : 'busy';
  const IDLE: PhaseName[] = ['idle'];
  // While the instance runs these open something in it; a start's wait does not keep them.
  const IN_INSTANCE: PhaseName[] = ['idle', 'waiting'];
  const needsRunning = (free: ReadonlyArray<PhaseName>) => held(free) ?? (running ? null : 'notRunning');
  const restarting = m.phase.name === 'starting' && m.phase.via === 'restart';
  const waitingOnRestart = m.phase.name === 'waiting' && m.phase.asked === 'restart';
  const mode = startStopMode(m);
  const tile = (h: HeldReason | null, busy = false): TileState => ({ held: h, busy });
  return {
    loading,
    instance: m.instance,
    status: starting ? null : m.status,
    badge: starting || code === SERVICE_STATE.STARTING ? 'starting' : active ? 'running' : code === SERVICE_STATE.FAILED ? 'error' : 'stopped',
    notice: m.notice,
    startStop: mode,
    tiles: {
      'start-stop': tile(
        held(mode === 'stop' ? IN_INSTANCE : IDLE),
        phase === 'stopping' || (m.phase.name === 'starting' && m.phase.via === 'start'),
      ),
      restart: tile(needsRunning(IDLE), restarting || waitingOnRestart),
      logs: tile(null),
      terminal: tile(needsRunning(IN_INSTANCE)),
      'export-key': tile(needsRunning(IN_INSTANCE)),
      'import-key': tile(needsRunning(IDLE)),
      memory: tile(held(IDLE), phase === 'changingMemory' || (m.phase.name === 'starting' && m.phase.via === 'memory')),
      stats: tile(null),
      'node-ui': tile(needsRunning(IN_INSTANCE) ?? (phase === 'idle' && !active ? 'serviceNotRunning' : null)),
      settings: tile(null),
      delete: tile(held(IDLE), phase === 'deleting'),
    },
  };
}

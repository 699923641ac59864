// What the dashboard knows of its node: the instance, the service state, the running actions, and
// the refresh that keeps them current (once at load with the keep-alive, then every 30 s).
import { useCallback, useEffect, useRef, useState } from 'react';
import { frontendLogger } from '../../services/frontendLogger';
import { storageService } from '../../services/storageService';
import type { ServiceStatusInfo, WslInstance } from '../../services/types';
import { serviceStatusInfo, wslService } from '../../services/wslService';
import { pageReload } from './pageReload';

export const DEFAULT_INSTANCE_NAME = 'tessnode';
export const REFRESH_INTERVAL_MS = 30_000;
export const NOT_FOUND_NOTICE = 'No Tessnode instance found';
/** After the dashboard started the instance, how long and how often it lists until it runs. */
export const START_WAIT_MS = 15_000;
export const LIST_AGAIN_MS = 1000;
/**
 * After a start, how often the dashboard asks the service until it is active, and for how long
 * at most, counted from WSL's word that the instance started. systemd gives a unit 90 s to start
 * from its job at boot, and WSL's init may hold the first command up to 10 s before that; each
 * look is a wsl.exe call through the program's one command thread, so not too often.
 */
export const SERVICE_LOOK_MS = 3000;
export const SERVICE_WAIT_MS = 100_000;
/**
 * systemd shows a service it is about to restart as failed until its next try: a failure counts
 * only when a look this much later finds the service failed still (or again). It covers the
 * restart delays services set, up to half a minute.
 */
export const FAILED_AGAIN_MS = 30_000;
/** Installed, not running: what a service in a stopped instance is. */
const SERVICE_STOPPED = 3;
const SERVICE_FAILED = 1;

export const log = (message: string) => void frontendLogger.logMessage('general', message);

/** `changingMemory`: the memory change, from Apply until its start of the instance takes over. */
export type Action = 'starting' | 'stopping' | 'restarting' | 'deleting' | 'changingMemory';
export type Actions = Record<Action, boolean>;
const IDLE: Actions = { starting: false, stopping: false, restarting: false, deleting: false, changingMemory: false };

export const isListedRunning = (instance: WslInstance) => instance.state.toLowerCase() === 'running';

/** What a refresh found. */
export interface Seen {
  /** The instance as last listed; none when it is not in the list or the list failed. */
  instance: WslInstance | null;
  /** The service state it took for that instance; none when an action owned the shown state. */
  service: ServiceStatusInfo | null;
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export function useNodeState() {
  const [instance, setInstance] = useState<WslInstance | null>(null);
  const [status, setStatus] = useState<ServiceStatusInfo | null>(null);
  const [loading, setLoading] = useState(true);
  const [notice, setNotice] = useState<string | null>(null);
  const [actions, setActions] = useState<Actions>(IDLE);
  // Set from a start's success until the dashboard knows whether the service came up.
  const [awaitingService, setAwaitingService] = useState(false);

  // Refreshes and event callbacks outlive the render that started them; they read these.
  const actionsRef = useRef<Actions>(IDLE);
  const instanceRef = useRef<WslInstance | null>(null);
  // The instance as WSL last listed it: the shown one runs ahead of the list after an action.
  const listedRef = useRef<WslInstance | null>(null);
  // Counts the actions begun: an outcome is told only by the action that is still the latest.
  const actionRound = useRef(0);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const pending = useRef(new Set<ReturnType<typeof setTimeout>>());
  const keepAliveStarted = useRef(false);
  // Set when the dashboard has started the instance itself and the list may not show it yet.
  const justStarted = useRef(false);
  const runningWait = useRef<Promise<WslInstance | null> | null>(null);
  const initialised = useRef(false);
  const mounted = useRef(false);
  const leaving = useRef(false);

  const setAction = useCallback((action: Action, on: boolean) => {
    actionsRef.current = { ...actionsRef.current, [action]: on };
    setActions(actionsRef.current);
  }, []);

  const isBusy = () => {
    const a = actionsRef.current;
    return a.starting || a.stopping || a.restarting || a.changingMemory;
  };

  /**
   * Marks an action as running unless another one runs (`handover` passes its place on); answers
   * the action's round, or null when it may not begin.
   */
  const beginAction = useCallback(
    (action: Action, handover?: Action): number | null => {
      const running = (Object.keys(actionsRef.current) as Action[]).some(
        (a) => actionsRef.current[a] && a !== handover,
      );
      if (running) return null;
      if (handover) setAction(handover, false);
      setAction(action, true);
      actionRound.current += 1;
      return actionRound.current;
    },
    [setAction],
  );

  const isCurrent = useCallback((round: number) => round === actionRound.current && mounted.current, []);

  /** Set when a start has succeeded; cleared only once an action has changed the instance again. */
  const markStarted = useCallback((started: boolean) => {
    justStarted.current = started;
  }, []);

  const showInstance = useCallback((next: WslInstance | null) => {
    instanceRef.current = next;
    setInstance(next);
  }, []);

  const stopTimer = useCallback(() => {
    if (timer.current !== null) clearInterval(timer.current);
    timer.current = null;
  }, []);

  const later = useCallback((run: () => void, ms: number) => {
    const id = setTimeout(() => {
      pending.current.delete(id);
      run();
    }, ms);
    pending.current.add(id);
  }, []);

  const returnToOnboarding = useCallback(() => {
    leaving.current = true;
    stopTimer();
    storageService.setOnboardingComplete(false);
    storageService.clearNodeInstanceName();
    pageReload.reload();
  }, [stopTimer]);

  const listInstance = async (): Promise<WslInstance | null> => {
    const instances = await wslService.getWslInstances();
    const wanted = (storageService.getNodeInstanceName() || DEFAULT_INSTANCE_NAME).toLowerCase();
    listedRef.current = instances.find((i) => i.name.toLowerCase() === wanted) ?? null;
    return listedRef.current;
  };

  // A start just made may not have reached WSL yet: list again until it shows, for a while. The
  // service is never asked meanwhile, since asking boots a stopped instance (and for some answers
  // stops it again, ending the keep-alive). Overlapping refreshes share one wait.
  const untilListedRunning = (first: WslInstance): Promise<WslInstance | null> => {
    runningWait.current ??= (async () => {
      let found: WslInstance | null = first;
      const since = Date.now();
      while (found && !isListedRunning(found) && justStarted.current && !leaving.current) {
        if (Date.now() - since >= START_WAIT_MS) break;
        await pause(LIST_AGAIN_MS);
        if (!mounted.current) break;
        found = await listInstance();
      }
      // A refresh meanwhile may have listed it running (and so ended the wait): the latest list holds.
      return listedRef.current;
    })().finally(() => {
      runningWait.current = null;
      justStarted.current = false;
    });
    return runningWait.current;
  };

  /** The list, waited on while a start just made does not show yet (`wait`). */
  const listAfterStart = async (wait: boolean): Promise<WslInstance | null> => {
    const found = await listInstance();
    if (found && isListedRunning(found)) justStarted.current = false;
    else if (found && justStarted.current && wait) return untilListedRunning(found);
    return found;
  };

  const refresh = useCallback(
    async (periodic: boolean): Promise<Seen> => {
      try {
        // While an action runs, the wait after its start is its own.
        let found = await listAfterStart(!isBusy());
        if (!isBusy()) showInstance(found);
        if (!found) {
          if (periodic) setNotice(NOT_FOUND_NOTICE);
          else returnToOnboarding();
          return { instance: null, service: null };
        }
        if (!periodic && !keepAliveStarted.current) {
          // Once per load: the process left running inside keeps the instance up.
          keepAliveStarted.current = true;
          await wslService.startBackgroundProcessOnInstance(found.name);
          markStarted(true);
          const latest = await refresh(false);
          if (leaving.current || !latest.instance) return latest;
          found = latest.instance;
        }
        let service: ServiceStatusInfo | null = null;
        if (!isBusy()) {
          // Only a running instance is asked: the question alone would boot a stopped one.
          service = isListedRunning(found)
            ? await wslService.checkTndServiceStatus(found.name)
            : serviceStatusInfo(SERVICE_STOPPED);
          // An action that began meanwhile owns the shown state until it has finished.
          if (!isBusy()) setStatus(service);
        }
        if (!periodic) setNotice(null);
        return { instance: found, service };
      } catch {
        if (!periodic) log('Failed to fetch WSL instances. Make sure WSL is installed.');
        return { instance: null, service: null };
      }
    },
    // listInstance and untilListedRunning read only refs.
    [returnToOnboarding, showInstance, markStarted],
  );

  /**
   * After WSL has said the instance started: looks at it every few seconds, asking its service
   * only while it is listed running, until the service is active, the instance is not listed
   * running, a failure has outlasted systemd's restart of it, or the time systemd gives a start has
   * passed (`since`: WSL's word). Answers the last look, or null when the list failed; shows nothing.
   */
  const untilServiceKnown = useCallback(async (since: number, current: () => boolean): Promise<Seen | null> => {
    let failedAt: number | null = null;
    try {
      for (;;) {
        const found = await listAfterStart(true);
        if (!found || !isListedRunning(found)) return { instance: found, service: null };
        const service = await wslService.checkTndServiceStatus(found.name);
        const now = Date.now();
        const failedStill = service.status_code === SERVICE_FAILED && now - (failedAt ??= now) >= FAILED_AGAIN_MS;
        const known = service.is_active || failedStill || now - since + SERVICE_LOOK_MS > SERVICE_WAIT_MS;
        if (known || !current()) return { instance: found, service };
        await pause(SERVICE_LOOK_MS);
        if (!current()) return { instance: found, service };
      }
    } catch {
      return null;
    }
    // listAfterStart reads only refs.
  }, []);

  /** From a start's success until its outcome: the header says so, and nothing of the service is known. */
  const awaitService = useCallback(() => {
    setAwaitingService(true);
    setStatus(null);
  }, []);

  /** The outcome of a start is known: the dashboard shows what the last look found. */
  const showSeen = useCallback(
    (seen: Seen | null) => {
      setAwaitingService(false);
      if (!seen) return;
      showInstance(seen.instance);
      if (!seen.instance) setNotice(NOT_FOUND_NOTICE);
      else setStatus(seen.service ?? serviceStatusInfo(SERVICE_STOPPED));
    },
    [showInstance],
  );

  useEffect(() => {
    mounted.current = true;
    if (!initialised.current) {
      initialised.current = true;
      setLoading(true);
      void refresh(false).finally(() => {
        setLoading(false);
        if (!mounted.current || leaving.current) return;
        stopTimer();
        timer.current = setInterval(() => void refresh(true), REFRESH_INTERVAL_MS);
      });
    }
    const timeouts = pending.current;
    return () => {
      mounted.current = false;
      stopTimer();
      timeouts.forEach(clearTimeout);
      timeouts.clear();
    };
  }, [refresh, stopTimer]);

  return {
    instance,
    status,
    loading,
    notice,
    setNotice,
    actions,
    awaitingService,
    setAction,
    beginAction,
    isCurrent,
    markStarted,
    actionsRef,
    instanceRef,
    listedRef,
    untilServiceKnown,
    awaitService,
    showSeen,
    showInstance,
    later,
    refresh,
    returnToOnboarding,
  };
}

export type NodeState = ReturnType<typeof useNodeState>;

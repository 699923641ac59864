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
/** Installed, not running: what a service in a stopped instance is. */
const SERVICE_STOPPED = 3;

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

export function useNodeState() {
  const [instance, setInstance] = useState<WslInstance | null>(null);
  const [status, setStatus] = useState<ServiceStatusInfo | null>(null);
  const [loading, setLoading] = useState(true);
  const [notice, setNotice] = useState<string | null>(null);
  const [actions, setActions] = useState<Actions>(IDLE);

  // Refreshes and event callbacks outlive the render that started them; they read these.
  const actionsRef = useRef<Actions>(IDLE);
  const instanceRef = useRef<WslInstance | null>(null);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const pending = useRef(new Set<ReturnType<typeof setTimeout>>());
  const keepAliveStarted = useRef(false);
  // Set when the dashboard has started the instance itself and the list may not show it yet.
  const justStarted = useRef(false);
  // Counts the dashboard's starts: a start made while the wait runs gives it its whole time again.
  const startRound = useRef(0);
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

  /** Marks an action as running unless another one runs (`handover` passes its place on). */
  const beginAction = useCallback(
    (action: Action, handover?: Action): boolean => {
      const running = (Object.keys(actionsRef.current) as Action[]).some(
        (a) => actionsRef.current[a] && a !== handover,
      );
      if (running) return false;
      if (handover) setAction(handover, false);
      setAction(action, true);
      return true;
    },
    [setAction],
  );

  /** Set when a start has succeeded; cleared only once an action has changed the instance again. */
  const markStarted = useCallback((started: boolean) => {
    justStarted.current = started;
    if (started) startRound.current += 1;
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
    return instances.find((i) => i.name.toLowerCase() === wanted) ?? null;
  };

  // A start just made may not have reached WSL yet: list again until it shows, for a while. The
  // service is never asked meanwhile, since asking boots a stopped instance (and for some answers
  // stops it again, ending the keep-alive). Overlapping refreshes share one wait.
  const untilListedRunning = (first: WslInstance): Promise<WslInstance | null> => {
    runningWait.current ??= (async () => {
      let found: WslInstance | null = first;
      let round = startRound.current;
      let waited = 0;
      while (found && !isListedRunning(found) && justStarted.current && !leaving.current) {
        if (round !== startRound.current) {
          round = startRound.current;
          waited = 0;
        }
        if (waited >= START_WAIT_MS) break;
        const before = Date.now();
        await new Promise((resolve) => setTimeout(resolve, LIST_AGAIN_MS));
        if (!mounted.current) break;
        // An action under way may fail and leave the instance as the start left it: the wait
        // pauses (no list, no time counted); one that changes the instance clears the mark.
        if (isBusy()) continue;
        found = await listInstance();
        waited += Date.now() - before;
      }
      return found;
    })().finally(() => {
      runningWait.current = null;
      justStarted.current = false;
    });
    return runningWait.current;
  };

  const refresh = useCallback(
    async (periodic: boolean): Promise<Seen> => {
      try {
        let found = await listInstance();
        if (found && isListedRunning(found)) justStarted.current = false;
        else if (found && justStarted.current && !isBusy()) found = await untilListedRunning(found);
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
    setAction,
    beginAction,
    markStarted,
    actionsRef,
    instanceRef,
    showInstance,
    later,
    refresh,
    returnToOnboarding,
  };
}

export type NodeState = ReturnType<typeof useNodeState>;

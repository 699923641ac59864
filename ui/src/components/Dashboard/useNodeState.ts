// What the dashboard knows of its node: the instance, the service state, the running actions, and
// the refresh that keeps them current (once at load with the keep-alive, then every 30 s).
import { useCallback, useEffect, useRef, useState } from 'react';
import { frontendLogger } from '../../services/frontendLogger';
import { storageService } from '../../services/storageService';
import type { ServiceStatusInfo, WslInstance } from '../../services/types';
import { wslService } from '../../services/wslService';
import { pageReload } from './pageReload';

export const DEFAULT_INSTANCE_NAME = 'tessnode';
export const REFRESH_INTERVAL_MS = 30_000;
export const NOT_FOUND_NOTICE = 'No Tessnode instance found';

export const log = (message: string) => void frontendLogger.logMessage('general', message);

export type Action = 'starting' | 'stopping' | 'restarting' | 'deleting';
export type Actions = Record<Action, boolean>;
const IDLE: Actions = { starting: false, stopping: false, restarting: false, deleting: false };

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
  const initialised = useRef(false);
  const mounted = useRef(false);
  const leaving = useRef(false);

  const setAction = useCallback((action: Action, on: boolean) => {
    actionsRef.current = { ...actionsRef.current, [action]: on };
    setActions(actionsRef.current);
  }, []);

  const isBusy = () => {
    const a = actionsRef.current;
    return a.starting || a.stopping || a.restarting;
  };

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

  const refresh = useCallback(
    async (periodic: boolean): Promise<void> => {
      try {
        const instances = await wslService.getWslInstances();
        const wanted = (storageService.getNodeInstanceName() || DEFAULT_INSTANCE_NAME).toLowerCase();
        const found = instances.find((i) => i.name.toLowerCase() === wanted) ?? null;
        if (!isBusy()) showInstance(found);
        if (!found) {
          if (periodic) setNotice(NOT_FOUND_NOTICE);
          else returnToOnboarding();
          return;
        }
        if (!periodic && !keepAliveStarted.current) {
          // Once per load: the process left running inside keeps the instance up.
          keepAliveStarted.current = true;
          await wslService.startBackgroundProcessOnInstance(found.name);
          await refresh(false);
          if (leaving.current) return;
        }
        if (!isBusy()) {
          const next = await wslService.checkTndServiceStatus(found.name);
          // An action that began meanwhile owns the shown state until it has finished.
          if (!isBusy()) setStatus(next);
        }
        if (!periodic) setNotice(null);
      } catch {
        if (!periodic) log('Failed to fetch WSL instances. Make sure WSL is installed.');
      }
    },
    [returnToOnboarding, showInstance],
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
    actionsRef,
    instanceRef,
    showInstance,
    later,
    refresh,
    returnToOnboarding,
  };
}

export type NodeState = ReturnType<typeof useNodeState>;

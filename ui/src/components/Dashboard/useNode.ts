// Carries out the node model's effects: the calls into the program, the timers and what is told.
// The model decides; this only runs what it asks for and brings the outcomes back as events.
import type { i18n as I18n } from 'i18next';
import { IconPlayerStop, IconReload } from '@tabler/icons-react';
import { createElement, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { frontendLogger } from '../../services/frontendLogger';
import { isWslNotAnswering } from '../../services/serviceState';
import { storageService } from '../../services/storageService';
import { errorText } from '../../services/streaming';
import type { WslInstance } from '../../services/types';
import { runToCompletion, wslService } from '../../services/wslService';
import {
  DEFAULT_INSTANCE_NAME,
  initialModel,
  nodeView,
  step,
  type Effect,
  type NodeEvent,
  type NodeModel,
  type NodeView,
  type Say,
  type Timer,
} from './nodeModel';
import { FAILURE_CLOSE_MS, notifyFailure, notifyLasting, notifyStopped, notifySuccess, notifyWarning, withdraw } from './notify';
import { pageReload } from './pageReload';

const NOT_ANSWERING_NOTICE = 'wsl-not-answering';

export const log = (message: string) => void frontendLogger.logMessage('general', message);

function wantedInstance(instances: WslInstance[]): WslInstance | null {
  const wanted = (storageService.getNodeInstanceName() || DEFAULT_INSTANCE_NAME).toLowerCase();
  return instances.find((i) => i.name.toLowerCase() === wanted) ?? null;
}

const ICONS = { reload: IconReload, stop: IconPlayerStop } as const;

export class NodeRunner {
  model: NodeModel = initialModel();
  view: NodeView = nodeView(this.model);
  /** Called when what the screen shows has changed; most events change only what is waited for. */
  onChange: (view: NodeView) => void = () => {};
  closeMemoryDialog: () => void = () => {};
  private readonly timers = new Map<Timer, ReturnType<typeof setTimeout>>();
  private disposed = false;

  /** Texts are looked up when they are told, in the language shown then. */
  constructor(private readonly i18n: I18n) {}

  readonly dispatch = (event: NodeEvent): void => {
    if (this.disposed) return;
    const { model, effects } = step(this.model, event, Date.now());
    this.model = model;
    const view = nodeView(model);
    if (JSON.stringify(view) !== JSON.stringify(this.view)) {
      this.view = view;
      this.onChange(view);
    }
    for (const effect of effects) this.run(effect);
  };

  dispose(): void {
    this.disposed = true;
    this.timers.forEach(clearTimeout);
    this.timers.clear();
  }

  private say(s: Say): string {
    if ('key' in s) return this.i18n.t(s.key, s.values);
    return s.text || (s.orKey ? this.i18n.t(s.orKey) : '');
  }

  private run(effect: Effect): void {
    const dispatch = this.dispatch;
    const refused = (round: number) => (error: unknown) => dispatch({ type: 'refused', round, error: errorText(error) });
    switch (effect.do) {
      case 'list':
        wslService.getWslInstances().then(
          (instances) => dispatch({ type: 'listed', ticket: effect.ticket, found: wantedInstance(instances) }),
          (error: unknown) => dispatch({ type: 'listFailed', ticket: effect.ticket, notAnswering: isWslNotAnswering(error) }),
        );
        return;
      case 'ask':
        void wslService
          .checkTndServiceStatus(effect.name)
          .then((service) => dispatch({ type: 'answered', ticket: effect.ticket, service }));
        return;
      case 'keepAlive':
        void wslService.startBackgroundProcessOnInstance(effect.name).then(() => dispatch({ type: 'keptAlive', ticket: effect.ticket }));
        return;
      case 'start':
      case 'stop': {
        const { round } = effect;
        const type = effect.do === 'start' ? 'startDone' : 'stopDone';
        const operation = effect.do === 'start' ? wslService.startWslInstanceWithStreaming : wslService.terminateWslInstanceWithStreaming;
        // A launcher that could not start its worker sends no completion: its answer is the outcome.
        runToCompletion(operation, effect.name).then(
          (outcome) => dispatch({ type, round, ok: outcome.success, message: outcome.message }),
          refused(round),
        );
        return;
      }
      case 'restartInstance': {
        const { round } = effect;
        wslService
          .restartWslInstanceWithStreaming(effect.name, {
            onStopped: (o) => dispatch({ type: 'instanceStopped', round, ok: o.success, message: o.message }),
            onStarted: (o) => dispatch({ type: 'instanceStarted', round, ok: o.success, message: o.message }),
            onDone: (o) => dispatch({ type: 'restartDone', round, ok: o.success, message: o.message }),
          })
          .catch(refused(round));
        return;
      }
      case 'configureMemory':
        wslService.configureWslMemory(effect.ram, 0).then(
          (answer) => dispatch({ type: 'memorySet', round: effect.round, ok: answer.success, message: answer.message }),
          refused(effect.round),
        );
        return;
      case 'shutdown':
        wslService.shutdownWsl().then(
          (answer) => dispatch({ type: 'shutDown', round: effect.round, ok: answer.success, message: answer.message }),
          refused(effect.round),
        );
        return;
      case 'delete':
        wslService.deleteNode(effect.name).then(
          (answer) => dispatch({ type: 'deleted', round: effect.round, ok: answer.success, message: answer.message }),
          refused(effect.round),
        );
        return;
      case 'after': {
        clearTimeout(this.timers.get(effect.timer));
        const timer = effect.timer;
        this.timers.set(
          timer,
          setTimeout(() => {
            this.timers.delete(timer);
            dispatch({ type: 'timer', timer });
          }, effect.ms),
        );
        return;
      }
      case 'cancel':
        clearTimeout(this.timers.get(effect.timer));
        this.timers.delete(effect.timer);
        return;
      case 'tell': {
        const title = this.say(effect.title);
        const message = this.say(effect.message);
        const icon = effect.icon && createElement(ICONS[effect.icon], { size: 18 });
        if (effect.tone === 'success') notifySuccess(title, message, icon || undefined, effect.long ? FAILURE_CLOSE_MS : undefined);
        else if (effect.tone === 'failure') notifyFailure(title, message);
        else if (effect.tone === 'stopped') notifyStopped(title, message, icon);
        else notifyWarning(title, message);
        return;
      }
      case 'notAnswering':
        if (effect.shown) {
          notifyLasting(
            NOT_ANSWERING_NOTICE,
            this.i18n.t('dashboard.notifications.wslNotAnswering'),
            this.i18n.t('dashboard.notifications.wslNotAnsweringMessage'),
          );
        } else {
          withdraw(NOT_ANSWERING_NOTICE);
        }
        return;
      case 'console':
        console.error(effect.text, effect.error);
        return;
      case 'log':
        log(effect.line);
        return;
      case 'closeMemoryDialog':
        this.closeMemoryDialog();
        return;
      case 'leave':
        storageService.setOnboardingComplete(false);
        storageService.clearNodeInstanceName();
        pageReload.reload();
        return;
    }
  }
}

/** The dashboard's node: its model as the screen shows it, and the way to tell it what happened. */
export function useNode() {
  const { i18n } = useTranslation();
  const [runner] = useState(() => new NodeRunner(i18n));
  const [view, setView] = useState(runner.view);
  useEffect(() => {
    runner.onChange = setView;
    // Once per creation of the dashboard: its load, the keep-alive and the refresh timer.
    runner.dispatch({ type: 'mount' });
    return () => runner.dispose();
  }, [runner]);
  return { view, dispatch: runner.dispatch, runner };
}

export type Node = ReturnType<typeof useNode>;

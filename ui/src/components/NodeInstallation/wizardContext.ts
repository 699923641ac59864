// The wizard's two sequences share its state setters and its plain flags.
import type { Dispatch, MutableRefObject, SetStateAction } from 'react';
import { frontendLogger, type LogCategory } from '../../services/frontendLogger';
import type { CommandResult } from '../../services/types';
import type { InstallationStep } from './installSteps';

export type WizardState =
  | 'checking'
  | 'wsl_missing'
  | 'node_ready'
  | 'service_missing'
  | 'error'
  | 'wsl_not_answering'
  | 'installing_instance'
  | 'installing_service'
  | 'installation_complete'
  | 'installation_failed';

export interface WizardContext {
  setState: (state: WizardState) => void;
  setStatus: (status: string) => void;
  setInstanceName: (name: string) => void;
  setNodeToken: (token: string) => void;
  setSteps: Dispatch<SetStateAction<InstallationStep[]>>;
  setLogsAvailable: (available: boolean) => void;
  /** Plain flags, read the moment a sequence asks, not display state. */
  checking: MutableRefObject<boolean>;
  installing: MutableRefObject<boolean>;
  alive: MutableRefObject<boolean>;
  onComplete: MutableRefObject<(ready: boolean) => void>;
}

export const log = (category: LogCategory, message: string) => frontendLogger.logMessage(category, message);
export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export const guards = (ctx: WizardContext) =>
  `(checking: ${ctx.checking.current}, installing: ${ctx.installing.current})`;

/**
 * Starts a long operation and resolves with its completion. A launcher whose call was refused sends
 * no events at all, so its failure answer ends the wait instead.
 */
export function untilCompletion<C>(start: (onComplete: (outcome: C) => void) => Promise<CommandResult>): Promise<C> {
  return new Promise<C>((resolve, reject) => {
    start(resolve).then((answer) => {
      if (answer && answer.success === false) reject(new Error(answer.message));
    }, reject);
  });
}

/**
 * Resolves with what `pending` gives, or with undefined once `ms` have passed without it: a wait
 * of the page ends whatever a call does. The call itself runs on.
 */
export function withinLimit<T>(pending: Promise<T>, ms: number): Promise<T | undefined> {
  return new Promise<T | undefined>((resolve, reject) => {
    const timer = setTimeout(() => resolve(undefined), ms);
    pending.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

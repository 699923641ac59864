// The five steps the progress list shows, and the two ways the installation moves through them.
import { IconCirclePlus, IconCpu, IconDownload, IconServer, type Icon } from '@tabler/icons-react';

export type StepId = 'configure_memory' | 'download' | 'create_instance' | 'setup_docker' | 'install_tnd';

export interface InstallationStep {
  id: StepId;
  /** Text keys; the list follows a language change while it is shown. */
  title: string;
  description: string;
  descriptionValues?: Record<string, number>;
  icon: Icon;
  completed: boolean;
  active: boolean;
  /** The step the installation stopped at. */
  failed: boolean;
  /** Still running past the time it normally takes. */
  slow: boolean;
  progress: number;
}

export function buildSteps(ramSize: number, diskSize: number): InstallationStep[] {
  const step = (
    id: StepId,
    key: string,
    icon: Icon,
    descriptionValues?: Record<string, number>,
  ): InstallationStep => ({
    id,
    title: `nodeInstallation.steps.${key}.title`,
    description: `nodeInstallation.steps.${key}.description`,
    descriptionValues,
    icon,
    completed: false,
    active: false,
    failed: false,
    slow: false,
    progress: 0,
  });
  return [
    step('configure_memory', 'configureMemory', IconCpu, { ramSize }),
    step('download', 'download', IconDownload),
    step('create_instance', 'createInstance', IconServer),
    step('setup_docker', 'setupDocker', IconCirclePlus, { size: diskSize }),
    step('install_tnd', 'installTnd', IconCirclePlus),
  ];
}

/** One step's progress and marks; no other step stays active. */
export function setProgress(
  steps: InstallationStep[],
  id: StepId,
  progress: number,
  active: boolean,
  completed: boolean,
): InstallationStep[] {
  return steps.map((s) => (s.id === id ? { ...s, progress, active, completed } : { ...s, active: false }));
}

/** A finished step: full, completed, and nothing active. */
export function completeStep(steps: InstallationStep[], id: StepId): InstallationStep[] {
  return steps.map((s) =>
    s.id === id ? { ...s, progress: 100, completed: true, active: false, slow: false } : { ...s, active: false },
  );
}

/** The running step failed: it stops there, marked, and no step runs on. */
export function failActiveStep(steps: InstallationStep[]): InstallationStep[] {
  return steps.map((s) => (s.active ? { ...s, active: false, failed: true, slow: false } : s));
}

/**
 * When a step that can run for long is past what it normally takes, and the user is told that it
 * still runs (nothing ends it): an import of the image takes about a minute on a disk of today and
 * a few on an old hard disk; the data image is mostly apt fetching one small package; the node
 * installer fetches and sets up the node software and its container runtime, several minutes on a
 * home connection, without a line of output meanwhile.
 */
export const SLOW_STEP_MS: Partial<Record<StepId, number>> = {
  create_instance: 5 * 60_000,
  setup_docker: 5 * 60_000,
  install_tnd: 15 * 60_000,
};

/** The step is still running past its usual time; a step that has ended stays as it is. */
export function markSlow(steps: InstallationStep[], id: StepId): InstallationStep[] {
  return steps.map((s) => (s.id === id && s.active ? { ...s, slow: true } : s));
}

// The node token is shown once and must never reach a log file.
export const TOKEN_LINE_PREFIX = 'Node Token extracted: ';

export function lineWithoutToken(line: string): string {
  return line.startsWith(TOKEN_LINE_PREFIX) ? TOKEN_LINE_PREFIX : line;
}

export function withoutToken<T extends object>(payload: T): Omit<T, 'node_token'> {
  const { node_token: _token, ...rest } = payload as T & { node_token?: unknown };
  return rest;
}

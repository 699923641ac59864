// What the command progress dialog shows, and the two commands that open it.

export interface CommandProgressState {
  isOpen: boolean;
  isRunning: boolean;
  isCompleted: boolean;
  isSuccess: boolean;
  /** Shown joined with line breaks. */
  logs: string[];
  /** The dialog's title. */
  currentCommand: string;
  requiresRestart: boolean;
  showRestartOptions: boolean;
}

type Preset = Pick<CommandProgressState, 'logs' | 'currentCommand' | 'requiresRestart' | 'showRestartOptions'>;

export const WSL_INSTALL_PRESET: Preset = {
  logs: ['Starting WSL installation...', 'Running: wsl.exe --install --no-distribution'],
  currentCommand: 'Installing WSL',
  requiresRestart: true,
  showRestartOptions: true,
};

export const KERNEL_UPDATE_PRESET: Preset = {
  logs: ['Starting WSL kernel update...'],
  currentCommand: 'Updating WSL Kernel',
  requiresRestart: false,
  showRestartOptions: false,
};

export function openedWith(preset: Preset): CommandProgressState {
  return { ...preset, logs: [...preset.logs], isOpen: true, isRunning: true, isCompleted: false, isSuccess: false };
}

export const CLOSED_PROGRESS: CommandProgressState = {
  ...KERNEL_UPDATE_PRESET,
  isOpen: false,
  isRunning: false,
  isCompleted: false,
  isSuccess: false,
};

/** Closing keeps the title and the restart flags of the last command. */
export function closed(state: CommandProgressState): CommandProgressState {
  return {
    ...state,
    isOpen: false,
    isRunning: false,
    isCompleted: false,
    isSuccess: false,
    logs: [...KERNEL_UPDATE_PRESET.logs],
  };
}

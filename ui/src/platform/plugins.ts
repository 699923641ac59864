// Typed wrappers of the framework plug-in commands that the page uses.
import { invoke, listen, type UnlistenFn } from './bridge';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

/** The native file or folder picker: null when cancelled, a path, or a list with `multiple`. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options });
}

export function openUrl(url: string): Promise<void> {
  return invoke<void>('plugin:opener|open_url', { url });
}

export function openPath(path: string): Promise<void> {
  return invoke<void>('plugin:opener|open_path', { path });
}

export type BaseDirectory = 'AppLocalData' | 'AppLog';

export function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory });
}

export const appLocalDataDir = (): Promise<string> => resolveDirectory('AppLocalData');
export const appLogDir = (): Promise<string> => resolveDirectory('AppLog');

export function enableAutostart(): Promise<void> {
  return invoke<void>('plugin:autostart|enable');
}

export function disableAutostart(): Promise<void> {
  return invoke<void>('plugin:autostart|disable');
}

export function isAutostartEnabled(): Promise<boolean> {
  return invoke<boolean>('plugin:autostart|is_enabled');
}

export function getAppVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

export const DRAG_DROP_EVENT = 'window://drag-drop';

export interface DragDropPayload {
  type: 'enter' | 'over' | 'drop' | 'leave';
  /** Given on "enter" and "drop". */
  paths?: string[];
}

/** Files dragged onto the window; resolves once the listener is in place. */
export function onDragDrop(handler: (payload: DragDropPayload) => void): Promise<UnlistenFn> {
  return listen<DragDropPayload>(DRAG_DROP_EVENT, (e) => handler(e.payload));
}

// Sends the page's log lines to the program's log files. Never rejects: logging must not break
// the flow that logs.
import { invoke } from '../platform';

export type LogCategory = 'general' | 'installation' | 'wsl';

export const frontendLogger = {
  async logMessage(category: LogCategory | string, message: string): Promise<void> {
    try {
      await invoke<null>('log_frontend_message', { category, message });
    } catch (error) {
      console.error('Failed to log to backend:', error);
      console.log('[' + String(category).toUpperCase() + '] ' + message);
    }
  },
};

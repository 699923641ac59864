// What the program's answers about the node service mean to the page: the state codes of
// `check_tnd_service_status`, and its word that WSL did not answer.
import { errorText } from './streaming';

export const SERVICE_STATE = {
  RUNNING: 0,
  FAILED: 1,
  /** Installed and on its way up: systemd is still starting it. */
  STARTING: 2,
  STOPPED: 3,
  UNRECOGNISED: 4,
  NOT_FOUND: 404,
  /** WSL did not answer within the program's time limit; nothing was run after it. */
  NOT_ANSWERING: 408,
} as const;

/**
 * The program's text when wsl.exe did not answer within its time limit: `get_wsl_instances`
 * rejects with it, and `check_tnd_service_status` answers it with the code 408.
 */
export const WSL_DID_NOT_ANSWER =
  'WSL is not responding. Restarting the computer, or running wsl --shutdown in a terminal, usually helps.';

/** Whether a rejected call was the program's word that WSL did not answer. */
export function isWslNotAnswering(error: unknown): boolean {
  return errorText(error).trim() === WSL_DID_NOT_ANSWER;
}

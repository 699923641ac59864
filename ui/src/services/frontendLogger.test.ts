import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { frontendLogger } from './frontendLogger';

describe('frontendLogger', () => {
  it('sends the category and the message to the program', async () => {
    const fake = installFakeBridge().on('log_frontend_message', { answer: null });
    await frontendLogger.logMessage('installation', 'Installation started');
    expect(fake.callsOf('log_frontend_message')).toEqual([{ category: 'installation', message: 'Installation started' }]);
  });

  it('falls back to the console and returns normally when the program cannot be reached', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    await expect(frontendLogger.logMessage('wsl', 'checkNodeStatus started')).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith('Failed to log to backend:', expect.any(String));
    expect(log).toHaveBeenCalledWith('[WSL] checkNodeStatus started');
  });
});

import { waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge, settle } from '../test/fakeBridge';
import { BRIDGE_UNAVAILABLE, invoke, listen, osInfo } from './bridge';
import {
  appLogDir,
  disableAutostart,
  enableAutostart,
  getAppVersion,
  isAutostartEnabled,
  onDragDrop,
  openDialog,
  openPath,
  openUrl,
  resolveDirectory,
} from './plugins';

describe('bridge client', () => {
  it('rejects every call with a text when the shell is absent, so the page still renders', async () => {
    await expect(invoke('get_wsl_instances')).rejects.toBe(BRIDGE_UNAVAILABLE);
    await expect(listen('x', () => {})).rejects.toBe(BRIDGE_UNAVAILABLE);
    expect(osInfo()).toBeUndefined();
  });

  it('passes answers through and turns any rejection into a text', async () => {
    const fake = installFakeBridge();
    fake.on('find_next_tessnode_name', { answer: 'tessnode1' });
    fake.on('boom', () => Promise.reject(new Error('bad')));
    await expect(invoke('find_next_tessnode_name')).resolves.toBe('tessnode1');
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
    await expect(invoke('boom')).rejects.toBe('Error: bad');
  });

  it('delivers events to a listener until its remover runs, also events already queued', async () => {
    const fake = installFakeBridge();
    const seen: unknown[] = [];
    const unlisten = await listen<string>('wsl_start_output', (e) => seen.push(e.payload));
    expect(fake.listenerCount('wsl_start_output')).toBe(1);
    fake.emit('wsl_start_output', 'one');
    const removing = unlisten();
    // The shell has not processed the removal yet, but the page must not see this.
    fake.emit('wsl_start_output', 'late');
    await removing;
    expect(seen).toEqual(['one']);
    expect(fake.listenerCount()).toBe(0);
    expect(fake.callLog()).toEqual(['listen:wsl_start_output', 'unlisten:wsl_start_output']);
  });

  it('sends the listen request before it returns, so a following call cannot overtake it', async () => {
    const fake = installFakeBridge();
    fake.on('go', (_args, ctx) => {
      ctx.emit('done', 1);
      return null;
    });
    const seen: unknown[] = [];
    const pending = listen('done', (e) => seen.push(e.payload));
    await invoke('go');
    await pending;
    expect(seen).toEqual([1]);
  });

  it('keeps a throwing listener from breaking the delivery', async () => {
    const fake = installFakeBridge();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await listen('e', () => {
      throw new Error('listener bug');
    });
    expect(() => fake.emit('e', 1)).not.toThrow();
    await waitFor(() => expect(error).toHaveBeenCalledWith('Listener for e failed:', expect.any(Error)));
  });

  it('calls the plug-in commands with their arguments', async () => {
    const fake = installFakeBridge();
    for (const cmd of [
      'plugin:dialog|open',
      'plugin:opener|open_url',
      'plugin:opener|open_path',
      'plugin:path|resolve_directory',
      'plugin:autostart|enable',
      'plugin:autostart|disable',
      'plugin:autostart|is_enabled',
      'plugin:app|version',
    ]) {
      fake.on(cmd, { answer: null });
    }
    await openDialog({ multiple: false, filters: [{ name: 'ident', extensions: ['ident'] }] });
    await openUrl('http://localhost:18888/');
    await openPath('C:\\logs');
    await resolveDirectory('AppLocalData');
    await appLogDir();
    await enableAutostart();
    await disableAutostart();
    await isAutostartEnabled();
    await getAppVersion();
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['plugin:dialog|open', { options: { multiple: false, filters: [{ name: 'ident', extensions: ['ident'] }] } }],
      ['plugin:opener|open_url', { url: 'http://localhost:18888/' }],
      ['plugin:opener|open_path', { path: 'C:\\logs' }],
      ['plugin:path|resolve_directory', { directory: 'AppLocalData' }],
      ['plugin:path|resolve_directory', { directory: 'AppLog' }],
      ['plugin:autostart|enable', {}],
      ['plugin:autostart|disable', {}],
      ['plugin:autostart|is_enabled', {}],
      ['plugin:app|version', {}],
    ]);
  });

  it('hands drag-drop payloads to the handler', async () => {
    const fake = installFakeBridge();
    const drops: unknown[] = [];
    await onDragDrop((p) => drops.push(p));
    fake.emit('window://drag-drop', { type: 'enter', paths: ['C:\\a.ident'] });
    fake.emit('window://drag-drop', { type: 'drop', paths: ['C:\\a.ident'] });
    await settle();
    expect(drops).toEqual([
      { type: 'enter', paths: ['C:\\a.ident'] },
      { type: 'drop', paths: ['C:\\a.ident'] },
    ]);
  });
});

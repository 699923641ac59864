import { fireEvent, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS } from '../../services/storageService';
import { installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { renderPage } from '../../test/render';
import { advance, TRANSITION_MS } from '../Dashboard/fakeComputer';
import { SettingsModal } from './SettingsModal';

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.setItem('language', 'en');
  // The language list scrolls its chosen entry into view; jsdom has no layout to do it in.
  Element.prototype.scrollIntoView ??= () => {};
});
afterEach(() => vi.useRealTimers());

const settle = () => advance(TRANSITION_MS);

function computer(enabled: boolean): FakeBridge {
  return installFakeBridge()
    .on('plugin:app|version', { answer: '0.1.0' })
    .on('plugin:autostart|is_enabled', { answer: enabled })
    .on('plugin:autostart|enable', { answer: null })
    .on('plugin:autostart|disable', { answer: null });
}

/** The dashboard's way of using the dialog: an open flag that its close callback clears. */
function Harness({ onClose }: { onClose: () => void }) {
  const [opened, setOpened] = useState(true);
  return (
    <>
      <button onClick={() => setOpened(true)}>reopen</button>
      <SettingsModal
        opened={opened}
        onClose={() => {
          onClose();
          setOpened(false);
        }}
      />
    </>
  );
}

async function open(stored: boolean | undefined, enabled: boolean) {
  if (stored !== undefined) localStorage.setItem(STORAGE_KEYS.USER_PREFERENCES, JSON.stringify({ autoStart: stored }));
  const fake = computer(enabled);
  const onClose = vi.fn();
  const view = renderPage(<Harness onClose={onClose} />);
  await settle();
  return { fake, onClose, ...view };
}

const toggle = () => screen.getByRole('switch', { name: 'Autostart' });
const storedAutoStart = () => JSON.parse(localStorage.getItem(STORAGE_KEYS.USER_PREFERENCES) ?? '{}').autoStart;
const autostartCalls = (fake: FakeBridge) =>
  fake.callLog().filter((c) => c === 'plugin:autostart|enable' || c === 'plugin:autostart|disable');

const closeWays: Record<string, () => void> = {
  'close button': () => fireEvent.click(document.querySelector('.mantine-Modal-close')!),
  Escape: () => fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' }),
  'click outside': () => fireEvent.click(document.querySelector('.mantine-Modal-overlay')!),
};

describe('SettingsModal', () => {
  it('asks for the version and the start-with-Windows state once, and shows the version', async () => {
    const { fake } = await open(true, true);
    expect(fake.callLog()).toEqual(['plugin:app|version', 'plugin:autostart|is_enabled']);
    expect(screen.getByText('v0.1.0')).toBeInTheDocument();
    expect(screen.getByText('Application Version')).toBeInTheDocument();
  });

  it.each([
    [null, true],
    ['{}', false],
    ['{"autoStart":true}', true],
    ['{"autoStart":false}', false],
  ])('starts the switch at the stored preferences %s', async (text, checked) => {
    if (text !== null) localStorage.setItem(STORAGE_KEYS.USER_PREFERENCES, text);
    await open(undefined, true);
    expect((toggle() as HTMLInputElement).checked).toBe(checked);
  });

  // stored preference, system state, switch pressed, expected calls, stored afterwards
  it.each([
    [true, true, true, ['plugin:autostart|disable'], false],
    [false, false, true, ['plugin:autostart|enable'], true],
    [true, false, false, ['plugin:autostart|enable'], true],
    [false, true, false, ['plugin:autostart|disable'], false],
    [false, false, false, [], false],
  ])('Done with stored %s, system %s, switch pressed %s calls %j and stores %s', async (stored, enabled, press, calls, after) => {
    const { fake, onClose } = await open(stored, enabled);
    if (press) fireEvent.click(toggle());
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    await settle();
    expect(autostartCalls(fake)).toEqual(calls);
    expect(storedAutoStart()).toBe(after);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each(Object.keys(closeWays))('closing with the %s changes nothing and resets the switch', async (way) => {
    const { fake, onClose } = await open(true, true);
    fireEvent.click(toggle());
    expect((toggle() as HTMLInputElement).checked).toBe(false);
    closeWays[way]();
    await settle();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(autostartCalls(fake)).toEqual([]);
    expect(storedAutoStart()).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'reopen' }));
    await settle();
    expect((toggle() as HTMLInputElement).checked).toBe(true);
  });

  it('stays open and stores nothing when start with Windows cannot be switched on', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { fake, onClose } = await open(false, false);
    fake.on('plugin:autostart|enable', { reject: 'access denied' });
    fireEvent.click(toggle());
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    await settle();
    expect(consoleError).toHaveBeenCalledWith('Failed to update autostart setting:', 'access denied');
    expect(onClose).not.toHaveBeenCalled();
    expect(storedAutoStart()).toBe(false);
    expect(screen.getByRole('dialog')).toBeInTheDocument();
  });

  it('switches off again what it switched on in the same session', async () => {
    const { fake } = await open(false, false);
    fireEvent.click(toggle());
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'reopen' }));
    await settle();
    fireEvent.click(toggle());
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    await settle();
    expect(autostartCalls(fake)).toEqual(['plugin:autostart|enable', 'plugin:autostart|disable']);
    expect(storedAutoStart()).toBe(false);
  });

  it('changes the language at once, and closing does not undo it', async () => {
    const { i18n } = await open(true, true);
    fireEvent.click(screen.getByRole('combobox', { name: 'Language' }));
    await settle();
    fireEvent.click(screen.getByText('Deutsch'));
    await settle();
    expect(i18n.language).toBe('de');
    expect(screen.getByRole('button', { name: 'Fertig' })).toBeInTheDocument();
    closeWays['close button']();
    await settle();
    expect(i18n.language).toBe('de');
    expect(localStorage.getItem('language')).toBe('de');
  });
});

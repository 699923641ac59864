import { notifications } from '@mantine/notifications';
import { act, fireEvent, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DRAG_DROP_EVENT } from '../../platform';
import { STORAGE_KEYS } from '../../services/storageService';
import { installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { renderPage } from '../../test/render';
import { advance, notificationTitles, TRANSITION_MS } from '../Dashboard/fakeComputer';
import { ImportKeyDialog } from './ImportKeyDialog';

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.setItem('language', 'en');
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  act(() => notifications.clean());
  vi.useRealTimers();
});


const OK = { success: true, message: 'Identity file copied', error_code: null, diagnostics: null };

/** The dashboard's way of using the dialog: an open flag that its close callback clears. */
function Harness({ onClose, onImportSuccess }: { onClose: () => void; onImportSuccess: () => void }) {
  const [opened, setOpened] = useState(true);
  const close = () => {
    onClose();
    setOpened(false);
  };
  return (
    <>
      <button type="button" onClick={() => setOpened(true)}>
        Reopen
      </button>
      <ImportKeyDialog opened={opened} onClose={close} onImportSuccess={onImportSuccess} />
    </>
  );
}

async function show(answer: unknown = OK) {
  const fake = installFakeBridge().on('copy_identity_file_to_wsl', { answer });
  const onClose = vi.fn();
  const onImportSuccess = vi.fn();
  const view = renderPage(<Harness onClose={onClose} onImportSuccess={onImportSuccess} />);
  await advance(TRANSITION_MS);
  return { fake, onClose, onImportSuccess, ...view };
}

const drop = async (fake: FakeBridge, type: string, paths?: string[]) => {
  act(() => fake.emit(DRAG_DROP_EVENT, { type, paths }));
  await advance();
};
const zone = () => screen.getByTestId('import-drop-zone');
const copied = (fake: FakeBridge) => fake.callsOf('copy_identity_file_to_wsl').map((a) => a.sourcePath);

describe('dropped files', () => {
  it.each([
    [['C:\\keys\\KEY.IDENT'], 'C:\\keys\\KEY.IDENT'],
    [['C:\\keys\\node.ident'], 'C:\\keys\\node.ident'],
    [['D:\\a.Ident', 'D:\\b.ident'], 'D:\\a.Ident'],
    [['C:\\keys\\key.txt'], null],
    [['C:\\keys\\key.ident.bak'], null],
    [['C:\\keys\\keyident'], null],
    [['C:\\keys\\key.txt', 'C:\\keys\\key.ident'], null],
  ])('%j: imports %s', async (paths, imported) => {
    const { fake } = await show();
    await drop(fake, 'drop', paths);
    expect(copied(fake)).toEqual(imported ? [imported] : []);
    expect(notificationTitles()).toEqual(imported ? ['Import Successful'] : ['Invalid File Type']);
    if (!imported) expect(screen.getByText('Please select a .ident file')).toBeInTheDocument();
  });

  it('ignores drags that are no drop, and drops without a path', async () => {
    const { fake } = await show();
    await drop(fake, 'enter', ['C:\\k.ident']);
    await drop(fake, 'over');
    await drop(fake, 'leave');
    await drop(fake, 'drop', []);
    expect(copied(fake)).toEqual([]);
    expect(notificationTitles()).toEqual([]);
  });

  it('listens only while open', async () => {
    const { fake } = await show();
    expect(fake.listenerCount(DRAG_DROP_EVENT)).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await advance(TRANSITION_MS);
    expect(fake.listenerCount(DRAG_DROP_EVENT)).toBe(0);
    fake.emit(DRAG_DROP_EVENT, { type: 'drop', paths: ['C:\\k.ident'] });
    await advance();
    expect(copied(fake)).toEqual([]);
  });
});

describe('file picker', () => {
  it.each([
    [null, []],
    ['C:\\keys\\tnd.ident', ['C:\\keys\\tnd.ident']],
    [['C:\\keys\\one.ident', 'C:\\keys\\two.ident'], ['C:\\keys\\one.ident']],
    [[], []],
  ])('answering %j imports %j', async (answer, expected) => {
    const { fake } = await show();
    fake.on('plugin:dialog|open', { answer });
    fireEvent.click(screen.getByTestId('import-drop-zone'));
    await advance();
    expect(fake.callsOf('plugin:dialog|open')).toEqual([
      { options: { multiple: false, filters: [{ name: 'ident', extensions: ['ident'] }] } },
    ]);
    expect(copied(fake)).toEqual(expected);
  });

  // The picker's filter lets a typed name through.
  it.each(['C:\\keys\\notes.txt', 'C:\\keys\\tnd', ['C:\\keys\\key.ident.bak']])(
    'refuses a picked %j as it refuses a dropped one, and copies nothing',
    async (answer) => {
      const { fake, onClose } = await show();
      fake.on('plugin:dialog|open', { answer });
      fireEvent.click(zone());
      await advance();
      expect(copied(fake)).toEqual([]);
      expect(notificationTitles()).toEqual(['Invalid File Type']);
      expect(screen.getByText('Please select a .ident file')).toBeInTheDocument();
      expect(onClose).not.toHaveBeenCalled();
      expect(zone()).toBeEnabled();
    },
  );

  it('tells the user when the picker cannot be opened', async () => {
    const { fake } = await show();
    fake.on('plugin:dialog|open', { reject: 'dialog unavailable' });
    fireEvent.click(screen.getByTestId('import-drop-zone'));
    await advance();
    expect(notificationTitles()).toEqual(['Error']);
    expect(screen.getByText('Failed to open file selection dialog')).toBeInTheDocument();
  });
});

describe('import', () => {
  it.each([
    ['TessNode2', 'TessNode2'],
    [null, 'tessnode'],
  ])('copies into the stored instance %s (else %s), then closes and reports success', async (stored, target) => {
    if (stored) localStorage.setItem(STORAGE_KEYS.NODE_INSTANCE_NAME, stored);
    const { fake, onClose, onImportSuccess } = await show();
    await drop(fake, 'drop', ['C:\\k.ident']);
    expect(fake.callsOf('copy_identity_file_to_wsl')).toEqual([{ instanceName: target, sourcePath: 'C:\\k.ident' }]);
    expect(screen.getByText('Identity file successfully copied to WSL instance. Restarting instance...')).toBeInTheDocument();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onImportSuccess).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{ success: false, message: 'Instance tessnode not found', error_code: 404, diagnostics: null }, 'Import Failed', 'Instance tessnode not found'],
    [undefined, 'Import Failed', 'Error copying identity file to WSL: invalid args'],
  ])('stays open when the copy fails (%j)', async (answer, title, message) => {
    const { fake, onClose, onImportSuccess } = await show(answer);
    if (!answer) fake.on('copy_identity_file_to_wsl', { reject: 'invalid args' });
    await drop(fake, 'drop', ['C:\\k.ident']);
    expect(notificationTitles()).toEqual([title]);
    expect(screen.getByText(message)).toBeInTheDocument();
    expect(onClose).not.toHaveBeenCalled();
    expect(onImportSuccess).not.toHaveBeenCalled();
  });
});

describe('one import at a time', () => {
  const PICKED = 'C:\\keys\\picked.ident';
  const DROPPED = 'C:\\keys\\dropped.ident';
  const byDrop = (fake: FakeBridge) => drop(fake, 'drop', [DROPPED]);
  const byPick = async () => {
    fireEvent.click(zone());
    await advance();
  };
  // first, second, the file copied, pickers opened
  it.each([
    ['a drop', 'a second drop', byDrop, byDrop, DROPPED, 0],
    ['a pick', 'a second pick', byPick, byPick, PICKED, 1],
    ['a pick', 'a drop', byPick, byDrop, PICKED, 1],
    ['a drop', 'a pick', byDrop, byPick, DROPPED, 0],
  ] as const)('%s, then %s while the copy runs: one copy', async (_a, _b, first, second, file, pickers) => {
    const { fake, onImportSuccess } = await show();
    let answer!: (value: unknown) => void;
    fake
      .on('plugin:dialog|open', { answer: PICKED })
      .on('copy_identity_file_to_wsl', () => new Promise((resolve) => (answer = resolve)));
    await first(fake);
    expect(zone()).toBeDisabled();
    expect(zone()).toHaveAttribute('aria-busy', 'true');
    await second(fake);
    answer(OK);
    await advance();
    expect(copied(fake)).toEqual([file]);
    expect(fake.callsOf('plugin:dialog|open')).toHaveLength(pickers);
    expect(onImportSuccess).toHaveBeenCalledTimes(1);
    expect(notificationTitles()).toEqual(['Import Successful']);
  });

  it('holds while the copy runs, across closing and opening the dialog, and is free at the next opening after it', async () => {
    const { fake, onImportSuccess } = await show();
    let answer!: (value: unknown) => void;
    fake.on('copy_identity_file_to_wsl', () => new Promise((resolve) => (answer = resolve)));
    await byDrop(fake);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await advance(TRANSITION_MS);
    fireEvent.click(screen.getByRole('button', { name: 'Reopen' }));
    await advance(TRANSITION_MS);
    expect(fake.listenerCount(DRAG_DROP_EVENT)).toBe(1);
    expect(zone()).toBeDisabled();
    await byDrop(fake);
    answer(OK);
    await advance(TRANSITION_MS);
    expect(copied(fake)).toEqual([DROPPED]);
    expect(onImportSuccess).toHaveBeenCalledTimes(1);

    // Once the copy has ended, the next opening is free again.
    fireEvent.click(screen.getByRole('button', { name: 'Reopen' }));
    await advance(TRANSITION_MS);
    expect(zone()).toBeEnabled();
    fake.on('copy_identity_file_to_wsl', { answer: OK });
    await byDrop(fake);
    expect(copied(fake)).toEqual([DROPPED, DROPPED]);
  });

  it('is free again after a copy that failed', async () => {
    const { fake, onImportSuccess } = await show({ success: false, message: 'Instance tessnode not found' });
    await drop(fake, 'drop', ['C:\\k.ident']);
    expect(zone()).toBeEnabled();
    fake.on('copy_identity_file_to_wsl', { answer: OK });
    await drop(fake, 'drop', ['C:\\k.ident']);
    expect(copied(fake)).toEqual(['C:\\k.ident', 'C:\\k.ident']);
    expect(onImportSuccess).toHaveBeenCalledTimes(1);
  });
});

describe('the outcome', () => {
  it.each([
    [OK, 'Import erfolgreich'],
    [{ success: false, message: 'Instance tessnode not found' }, 'Import fehlgeschlagen'],
  ])('of a copy is told in the language shown when it ends (%j)', async (result, title) => {
    const { fake, i18n } = await show();
    let answer!: (value: unknown) => void;
    fake.on('copy_identity_file_to_wsl', () => new Promise((resolve) => (answer = resolve)));
    await drop(fake, 'drop', ['C:\\k.ident']);
    // Closed while it copies, and the language switched in the settings meanwhile.
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await advance(TRANSITION_MS);
    await act(() => i18n.changeLanguage('de'));
    answer(result);
    await advance();
    expect(notificationTitles()).toEqual([title]);
  });
});

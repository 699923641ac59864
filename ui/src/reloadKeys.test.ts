import { afterEach, describe, expect, it, vi } from 'vitest';
import { keepPageOnReloadKeys } from './reloadKeys';

type Keys = KeyboardEventInit & { keyCode?: number };

const RELOAD: Array<[string, Keys]> = [
  ['F5', { key: 'F5' }],
  ['Shift+F5', { key: 'F5', shiftKey: true }],
  ['Ctrl+F5', { key: 'F5', ctrlKey: true }],
  ['Ctrl+R', { key: 'r', ctrlKey: true }],
  ['Ctrl+Shift+R', { key: 'R', ctrlKey: true, shiftKey: true }],
  ['Ctrl+R on a Cyrillic layout', { key: 'к', keyCode: 82, ctrlKey: true }],
  ['BrowserRefresh', { key: 'BrowserRefresh' }],
];
const OTHER: Array<[string, Keys]> = [
  ['a digit typed in the memory field', { key: '8' }],
  ['r typed', { key: 'r' }],
  ['Shift+R typed', { key: 'R', shiftKey: true }],
  ['Tab', { key: 'Tab' }],
  ['Ctrl+C', { key: 'c', ctrlKey: true }],
  ['Ctrl+V', { key: 'v', ctrlKey: true }],
  ['Ctrl+Alt+R', { key: 'r', ctrlKey: true, altKey: true }],
  ['Alt+F5', { key: 'F5', altKey: true }],
  ['F4', { key: 'F4' }],
];

/** Presses a key with the focus in a text field, or nowhere; true when its default was prevented. */
function press(keys: Keys, inField: boolean): boolean {
  const field = document.createElement('input');
  document.body.append(field);
  field.focus();
  const target = inField ? field : document.body;
  const event = new KeyboardEvent('keydown', { ...keys, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  field.remove();
  return event.defaultPrevented;
}

let release = () => {};
afterEach(() => {
  release();
  vi.unstubAllEnvs();
});

describe('the production build', () => {
  it.each(RELOAD)('keeps the page on %s', (_, keys) => {
    vi.stubEnv('PROD', true);
    release = keepPageOnReloadKeys();
    expect([press(keys, true), press(keys, false)]).toEqual([true, true]);
  });

  it.each(OTHER)('leaves %s its default', (_, keys) => {
    vi.stubEnv('PROD', true);
    release = keepPageOnReloadKeys();
    expect([press(keys, true), press(keys, false)]).toEqual([false, false]);
  });
});

it('a dev server keeps the reload keys', () => {
  vi.stubEnv('PROD', false);
  release = keepPageOnReloadKeys();
  expect(RELOAD.map(([, keys]) => press(keys, true))).toEqual(RELOAD.map(() => false));
});

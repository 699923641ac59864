import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_PREFERENCES, LANGUAGE_STORAGE_KEY, STORAGE_KEYS, storageService } from './storageService';

describe('storageService', () => {
  it('stores objects as JSON and other values as their text', () => {
    storageService.setItem('a', { x: 1 });
    storageService.setItem('b', true);
    storageService.setItem('c', 42);
    expect(localStorage.getItem('a')).toBe('{"x":1}');
    expect(localStorage.getItem('b')).toBe('true');
    expect(localStorage.getItem('c')).toBe('42');
  });

  it.each([
    ['absent key', null, { d: 1 }, { d: 1 }],
    ['object default, JSON stored', '{"a":2}', { d: 1 }, { a: 2 }],
    ['object default, not JSON', '{oops', { d: 1 }, { d: 1 }],
    ['object default, JSON null', 'null', { d: 1 }, { d: 1 }],
    ['boolean default, "true"', 'true', false, true],
    ['boolean default, "yes"', 'yes', true, false],
    ['text default', 'hello', 'x', 'hello'],
  ])('getItem: %s', (_label, stored, fallback, expected) => {
    if (stored !== null) localStorage.setItem('k', stored);
    expect(storageService.getItem('k', fallback)).toEqual(expected);
  });

  it.each([
    [null, false],
    ['false', false],
    ['TRUE', false],
    ['true', true],
  ])('onboarding flag %s reads as %s', async (stored, expected) => {
    if (stored !== null) localStorage.setItem(STORAGE_KEYS.ONBOARDING_COMPLETE, stored);
    expect(await storageService.isOnboardingComplete()).toBe(expected);
  });

  it('returns stored preferences as stored, not merged with the defaults', () => {
    localStorage.setItem(STORAGE_KEYS.USER_PREFERENCES, '{}');
    expect(storageService.getUserPreferences()).toEqual({});
    localStorage.setItem(STORAGE_KEYS.USER_PREFERENCES, 'not json');
    expect(storageService.getUserPreferences()).toEqual(DEFAULT_PREFERENCES);
  });

  it('lays preference changes over the stored record and resets to the defaults', () => {
    localStorage.setItem(STORAGE_KEYS.USER_PREFERENCES, '{"autoStart":true,"extra":1}');
    storageService.updateUserPreferences({ autoStart: false });
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.USER_PREFERENCES)!)).toEqual({ autoStart: false, extra: 1 });
    storageService.resetUserPreferences();
    expect(localStorage.getItem(STORAGE_KEYS.USER_PREFERENCES)).toBe('{"autoStart":true}');
  });

  it('keeps the node instance name as plain text', () => {
    expect(storageService.getNodeInstanceName()).toBeNull();
    storageService.setNodeInstanceName('tessnode2');
    expect(localStorage.getItem(STORAGE_KEYS.NODE_INSTANCE_NAME)).toBe('tessnode2');
    expect(storageService.getNodeInstanceName()).toBe('tessnode2');
    storageService.clearNodeInstanceName();
    expect(storageService.getNodeInstanceName()).toBeNull();
  });

  it('clears its three keys but not the language', () => {
    storageService.setOnboardingComplete();
    storageService.resetUserPreferences();
    storageService.setNodeInstanceName('tessnode');
    localStorage.setItem(LANGUAGE_STORAGE_KEY, 'de');
    storageService.clearAll();
    expect(Object.keys({ ...localStorage })).toEqual([LANGUAGE_STORAGE_KEY]);
  });

  describe('when local storage fails', () => {
    afterEach(() => vi.restoreAllMocks());

    function breakStorage() {
      const denied = new Error('denied');
      for (const op of ['getItem', 'setItem', 'removeItem'] as const) {
        vi.spyOn(Storage.prototype, op).mockImplementation(() => {
          throw denied;
        });
      }
      return { denied, console: vi.spyOn(console, 'error').mockImplementation(() => {}) };
    }

    it('never throws, returns the defaults and names the key in the console', async () => {
      const { denied, console } = breakStorage();
      storageService.setItem('k', 1);
      expect(storageService.getItem('k', 'fallback')).toBe('fallback');
      storageService.removeItem('k');
      storageService.clearAll();
      expect(storageService.getNodeInstanceName()).toBeNull();
      expect(await storageService.isOnboardingComplete()).toBe(false);
      expect(storageService.getUserPreferences()).toEqual(DEFAULT_PREFERENCES);
      expect(console.mock.calls.slice(0, 5)).toEqual([
        ['Error storing k in localStorage:', denied],
        ['Error retrieving k from localStorage:', denied],
        ['Error removing k from localStorage:', denied],
        ['Error clearing localStorage:', denied],
        ['Error retrieving node instance name from localStorage:', denied],
      ]);
    });
  });
});

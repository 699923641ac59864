import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { STORAGE_KEYS } from '../services/storageService';
import { usePreferences } from './usePreferences';

const stored = () => JSON.parse(localStorage.getItem(STORAGE_KEYS.USER_PREFERENCES)!);

describe('usePreferences', () => {
  it('starts from the stored record, or the defaults', () => {
    expect(renderHook(() => usePreferences()).result.current.preferences).toEqual({ autoStart: true });
    localStorage.setItem(STORAGE_KEYS.USER_PREFERENCES, '{}');
    expect(renderHook(() => usePreferences()).result.current.preferences).toEqual({});
  });

  it('stores each update laid over the current record, also two in a row', () => {
    localStorage.setItem(STORAGE_KEYS.USER_PREFERENCES, '{"autoStart":true}');
    const { result } = renderHook(() => usePreferences());
    act(() => {
      result.current.updatePreference('autoStart', false);
      result.current.updatePreferences({ note: 1 } as object);
    });
    expect(result.current.preferences).toEqual({ autoStart: false, note: 1 });
    expect(stored()).toEqual({ autoStart: false, note: 1 });
    act(() => result.current.resetPreferences());
    expect(result.current.preferences).toEqual({ autoStart: true });
    expect(stored()).toEqual({ autoStart: true });
  });
});

import { useCallback, useEffect, useRef, useState } from 'react';
import { DEFAULT_PREFERENCES, storageService, type UserPreferences } from '../services/storageService';

export function usePreferences() {
  const [preferences, setPreferences] = useState<UserPreferences>(() => storageService.getUserPreferences());
  // Updates lay their change over the latest record, also when several run before a re-render.
  const current = useRef(preferences);

  const apply = useCallback((next: UserPreferences) => {
    current.current = next;
    setPreferences(next);
  }, []);

  useEffect(() => {
    apply(storageService.getUserPreferences());
  }, [apply]);

  const updatePreferences = useCallback(
    (changes: Partial<UserPreferences>) => {
      const next = { ...current.current, ...changes };
      storageService.updateUserPreferences(next);
      apply(next);
    },
    [apply],
  );

  const updatePreference = useCallback(
    <K extends keyof UserPreferences>(key: K, value: UserPreferences[K]) => {
      updatePreferences({ [key]: value } as Partial<UserPreferences>);
    },
    [updatePreferences],
  );

  const resetPreferences = useCallback(() => {
    storageService.resetUserPreferences();
    apply(storageService.getUserPreferences() ?? DEFAULT_PREFERENCES);
  }, [apply]);

  return { preferences, updatePreference, updatePreferences, resetPreferences };
}

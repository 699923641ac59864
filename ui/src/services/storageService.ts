// The page's small persistent state in the web view's local storage. No operation throws: storage
// that cannot be read or written must never stop a screen.

export const STORAGE_KEYS = {
  ONBOARDING_COMPLETE: 'onboarding_complete',
  USER_PREFERENCES: 'user_preferences',
  NODE_INSTANCE_NAME: 'node_instance_name',
} as const;

/** Written by the language detection; not one of the keys `clearAll` removes. */
export const LANGUAGE_STORAGE_KEY = 'language';

export interface UserPreferences {
  /** Whether the program starts with Windows. */
  autoStart?: boolean;
}

export const DEFAULT_PREFERENCES: UserPreferences = Object.freeze({ autoStart: true });

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

function setItem(key: string, value: unknown): void {
  try {
    const text = isRecord(value) ? JSON.stringify(value) : String(value);
    window.localStorage.setItem(key, text);
  } catch (error) {
    console.error('Error storing ' + key + ' in localStorage:', error);
  }
}

function getItem<T>(key: string, defaultValue: T): T {
  try {
    const stored = window.localStorage.getItem(key);
    if (stored === null) return defaultValue;
    if (isRecord(defaultValue)) {
      try {
        const parsed: unknown = JSON.parse(stored);
        // "null" or a bare number parses, but callers read fields of the result.
        return isRecord(parsed) ? (parsed as T) : defaultValue;
      } catch {
        return defaultValue;
      }
    }
    if (typeof defaultValue === 'boolean') return (stored === 'true') as T;
    return stored as T;
  } catch (error) {
    console.error('Error retrieving ' + key + ' from localStorage:', error);
    return defaultValue;
  }
}

function removeItem(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch (error) {
    console.error('Error removing ' + key + ' from localStorage:', error);
  }
}

function clearAll(): void {
  try {
    for (const key of Object.values(STORAGE_KEYS)) window.localStorage.removeItem(key);
  } catch (error) {
    console.error('Error clearing localStorage:', error);
  }
}

function getUserPreferences(): UserPreferences {
  return getItem<UserPreferences>(STORAGE_KEYS.USER_PREFERENCES, DEFAULT_PREFERENCES);
}

export const storageService = {
  setItem,
  getItem,
  removeItem,
  clearAll,

  async isOnboardingComplete(): Promise<boolean> {
    return getItem(STORAGE_KEYS.ONBOARDING_COMPLETE, false);
  },

  setOnboardingComplete(value = true): void {
    setItem(STORAGE_KEYS.ONBOARDING_COMPLETE, value);
  },

  getUserPreferences,

  updateUserPreferences(changes: Partial<UserPreferences>): void {
    setItem(STORAGE_KEYS.USER_PREFERENCES, { ...getUserPreferences(), ...changes });
  },

  resetUserPreferences(): void {
    setItem(STORAGE_KEYS.USER_PREFERENCES, DEFAULT_PREFERENCES);
  },

  setNodeInstanceName(name: string): void {
    setItem(STORAGE_KEYS.NODE_INSTANCE_NAME, name);
  },

  getNodeInstanceName(): string | null {
    try {
      return window.localStorage.getItem(STORAGE_KEYS.NODE_INSTANCE_NAME);
    } catch (error) {
      console.error('Error retrieving node instance name from localStorage:', error);
      return null;
    }
  },

  clearNodeInstanceName(): void {
    removeItem(STORAGE_KEYS.NODE_INSTANCE_NAME);
  },
};

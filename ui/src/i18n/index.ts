// Translation set-up: three tables, detection from local storage then the web view's languages,
// and the chosen code written back on every change.
import i18next, { type i18n as I18n } from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import { initReactI18next } from 'react-i18next';
import { LANGUAGE_STORAGE_KEY } from '../services/storageService';
import { de } from './locales/de';
import { en } from './locales/en';
import { supplement } from './locales/supplement';
import type { TextTable } from './locales/types';
import { zh } from './locales/zh';

export const textTables = { en, de, zh } as const;

function merge(base: TextTable, extra: TextTable): TextTable {
  const out: TextTable = { ...base };
  for (const [key, value] of Object.entries(extra)) {
    const current = out[key];
    out[key] =
      typeof value === 'object' && typeof current === 'object' ? merge(current, value) : value;
  }
  return out;
}

export const resources = {
  en: { translation: merge(en, supplement.en) },
  de: { translation: merge(de, supplement.de) },
  zh: { translation: merge(zh, supplement.zh) },
};

/** Creates and initialises a translation instance; the page start uses it once. */
export function createPageI18n(): I18n {
  const instance = i18next.createInstance();
  void instance
    .use(LanguageDetector)
    .use(initReactI18next)
    .init({
      resources,
      fallbackLng: 'en',
      debug: false,
      // Synchronous: the tables are bundled, and the first render must already have its texts.
      initAsync: false,
      // Values are shown as React text, never parsed as markup.
      interpolation: { escapeValue: false },
      detection: {
        order: ['localStorage', 'navigator'],
        lookupLocalStorage: LANGUAGE_STORAGE_KEY,
        caches: ['localStorage'],
      },
    });
  return instance;
}

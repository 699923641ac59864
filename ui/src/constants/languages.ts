export interface LanguageOption {
  value: 'en' | 'de' | 'zh';
  label: string;
}

export const LANGUAGE_OPTIONS: readonly LanguageOption[] = Object.freeze([
  { value: 'en', label: 'English' },
  { value: 'de', label: 'Deutsch' },
  { value: 'zh', label: '中文' },
]);

/** The onboarding's language menu shows each language with a flag. */
export const LANGUAGE_FLAGS: Record<LanguageOption['value'], string> = {
  en: '🇺🇸',
  de: '🇩🇪',
  zh: '🇨🇳',
};

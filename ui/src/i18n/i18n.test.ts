import { afterEach, describe, expect, it, vi } from 'vitest';
import { createPageI18n } from '.';
import { LANGUAGE_STORAGE_KEY } from '../services/storageService';

function webViewLanguages(...languages: string[]) {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages);
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(languages[0]);
}

describe('page translation set-up', () => {
  afterEach(() => vi.restoreAllMocks());

  it('prefers the stored language over the web view', () => {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, 'de');
    webViewLanguages('en-US', 'en');
    const i18n = createPageI18n();
    expect(i18n.language).toBe('de');
    expect(i18n.t('common.cancel')).toBe('Abbrechen');
  });

  it('takes the web view language unchanged and stores it', () => {
    webViewLanguages('zh-CN', 'en');
    const i18n = createPageI18n();
    expect(i18n.language).toBe('zh-CN');
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe('zh-CN');
    expect(i18n.t('splash.appTitle')).toBe('Tessary 节点管理器');
    // The two texts the Chinese table lacks come from English.
    expect(i18n.t('dashboard.tooltips.deleteNode')).toBe('Delete Node');
    expect(i18n.t('dashboard.tooltips.configureMemory')).toBe('Configure memory allocation');
  });

  it.each([
    ['de-DE', 'Abbrechen'],
    ['fr', 'Cancel'],
  ])('%s looks up its base language, then English', (code, cancel) => {
    webViewLanguages(code);
    expect(createPageI18n().t('common.cancel')).toBe(cancel);
  });

  it('writes every change back and follows it at once', async () => {
    webViewLanguages('en-US');
    const i18n = createPageI18n();
    await i18n.changeLanguage('zh');
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe('zh');
    expect(i18n.t('common.cancel')).toBe('取消');
  });

  it('inserts values without escaping and shows unknown keys as themselves', () => {
    webViewLanguages('en');
    const i18n = createPageI18n();
    expect(i18n.t('nodeInstallation.instance', { instance: '<b>&x</b>' })).toBe('Instance: <b>&x</b>');
    expect(i18n.t('no.such.key')).toBe('no.such.key');
  });

  it.each([
    ['en', 'Memory set to 8GB', 'Start Onboarding'],
    ['de', 'Speicher auf 8GB gesetzt', 'Einrichtung starten'],
    ['zh', '内存已设置为 8GB', '开始设置'],
  ])('%s has texts for the keys outside the tables', (code, memory, start) => {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
    const i18n = createPageI18n();
    expect(i18n.t('dashboard.notifications.memoryConfigured', { ram: 8 })).toBe(memory);
    expect(i18n.t('onboarding.startOnboarding')).toBe(start);
    for (const key of [
      'dashboard.notifications.startFailedMessage',
      'dashboard.notifications.restartFailedMessage',
      'dashboard.notifications.serviceNotStarted',
      'dashboard.notifications.serviceNotStartedMessage',
    ]) {
      expect(i18n.t(key)).not.toBe(key);
    }
    expect(i18n.t('onboarding.requirements.manualSetupSteps').split('\n')).toHaveLength(3);
  });
});

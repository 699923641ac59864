import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { storageService, STORAGE_KEYS } from '../services/storageService';
import { installFakeBridge } from '../test/fakeBridge';
import { renderPage } from '../test/render';
import { nodeCheck, readyForRequirements } from '../test/scriptedComputer';
import { App, loadScreens } from './App';
import { SplashScreen } from './SplashScreen';

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.setItem('language', 'en');
});
afterEach(() => vi.useRealTimers());

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

/** Moves fake time on in small steps until `check` passes; fails with its error after `limitMs`. */
async function advanceUntil(check: () => void, limitMs = 5000, stepMs = 10) {
  for (let waited = 0; ; waited += stepMs) {
    try {
      check();
      return;
    } catch (error) {
      if (waited >= limitMs) throw error;
    }
    await advance(stepMs);
  }
}

describe('SplashScreen', () => {
  it('raises the bar by 2 every 60 ms up to 100 and completes after 3 s', async () => {
    const onComplete = vi.fn();
    renderPage(<SplashScreen onComplete={onComplete} />);
    expect(screen.getByText('0%')).toBeInTheDocument();
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Tessary Node Manager');
    expect(screen.getByAltText('Loading...')).toBeInTheDocument();
    await advance(60);
    expect(screen.getByText('2%')).toBeInTheDocument();
    await advance(1440);
    expect(screen.getByText('50%')).toBeInTheDocument();
    await advance(1499);
    expect(onComplete).not.toHaveBeenCalled();
    await advance(1);
    expect(onComplete).toHaveBeenCalledTimes(1);
    await advance(3000);
    expect(screen.getByText('100%')).toBeInTheDocument();
    expect(onComplete).toHaveBeenCalledTimes(1);
  });
});

describe('splash texts', () => {
  // Stored choice, the web view's languages, the title shown: the same pick as the page's texts.
  it.each([
    ['de', ['en-US'], 'Tessary Node Manager', 'Wird geladen...'],
    ['zh', ['de-DE'], 'Tessary 节点管理器', '加载中...'],
    [null, ['zh-CN', 'en'], 'Tessary 节点管理器', '加载中...'],
    [null, ['fr-FR', 'de-AT'], 'Tessary Node Manager', 'Wird geladen...'],
    ['fr', ['pt-BR'], 'Tessary Node Manager', 'Loading...'],
  ])('stored %j with %j shows %s', (stored, languages, title, loading) => {
    if (stored === null) localStorage.removeItem('language');
    else localStorage.setItem('language', stored);
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages);
    renderPage(<SplashScreen />);
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent(title);
    expect(screen.getByRole('progressbar', { name: loading })).toHaveAttribute('aria-valuenow', '0');
  });

});

describe('App', () => {
  // The screens' chunk is fetched while the splash runs; here it is in before the fake clock starts.
  beforeAll(async () => {
    await loadScreens();
  });

  it.each([[null], ['false'], ['yes']])('shows the onboarding after the splash when the flag is %s', async (flag) => {
    if (flag !== null) localStorage.setItem(STORAGE_KEYS.ONBOARDING_COMPLETE, flag);
    renderPage(<App withinProviders />);
    await advance(1499);
    expect(screen.getByTestId('splash')).toBeInTheDocument();
    await advance(1);
    expect(screen.queryByTestId('splash')).not.toBeInTheDocument();
    expect(screen.getByTestId('onboarding')).toBeInTheDocument();
  });

  it('shows the dashboard in the main layout when onboarding is complete', async () => {
    localStorage.setItem(STORAGE_KEYS.ONBOARDING_COMPLETE, 'true');
    renderPage(<App withinProviders />);
    await advance(1500);
    expect(screen.getByTestId('dashboard')).toBeInTheDocument();
    expect(screen.getByAltText('Logo')).toBeInTheDocument();
    expect(screen.getByRole('heading', { level: 4 })).toHaveTextContent('Tessary Node Manager');
  });

  it('counts the 1.5 s from the moment the flag has been read', async () => {
    vi.spyOn(storageService, 'isOnboardingComplete').mockImplementation(
      () => new Promise((resolve) => setTimeout(() => resolve(false), 1000)),
    );
    renderPage(<App withinProviders />);
    await advance(2499);
    expect(screen.getByTestId('splash')).toBeInTheDocument();
    await advance(1);
    expect(screen.getByTestId('onboarding')).toBeInTheDocument();
  });

  it('switches to the dashboard when the onboarding completes, without reloading', async () => {
    nodeCheck(readyForRequirements(installFakeBridge()), [['tessnode', 0]]).on('plugin:autostart|is_enabled', {
      answer: true,
    });
    vi.spyOn(console, 'log').mockImplementation(() => {});
    renderPage(<App withinProviders />);
    await advance(1500);
    fireEvent.click(screen.getByRole('button', { name: 'Accept Terms' }));
    // Each button is pressed once the checks behind it have enabled it.
    await advanceUntil(() => expect(screen.getByTestId('continue')).toBeEnabled());
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    await advanceUntil(() => expect(screen.getByTestId('get-started')).toBeEnabled());
    fireEvent.click(screen.getByRole('button', { name: 'Get Started' }));
    await advanceUntil(() => expect(screen.getByTestId('dashboard')).toBeInTheDocument());
  });

  it('follows a language change at once', async () => {
    localStorage.setItem(STORAGE_KEYS.ONBOARDING_COMPLETE, 'true');
    const { i18n } = renderPage(<App withinProviders />);
    await advance(1500);
    await act(async () => void (await i18n.changeLanguage('zh')));
    expect(screen.getByRole('heading', { level: 4 })).toHaveTextContent('Tessary 节点管理器');
  });
});

import { useEffect, useState } from 'react';
import { storageService } from '../services/storageService';
import { SplashScreen } from './SplashScreen';

/** The splash stays this long after the onboarding flag has been read. */
export const SPLASH_HOLD_MS = 1500;

type ScreensModule = typeof import('./screens');
let screensLoad: Promise<ScreensModule> | null = null;

/** The screens' chunk, asked for once; the first chunk holds only the splash and the page frame. */
export function loadScreens(): Promise<ScreensModule> {
  screensLoad ??= import('./screens');
  return screensLoad;
}

/** `withinProviders`: the caller has set up the texts and the theme already (the page's tests do). */
export function App({ withinProviders = false }: { withinProviders?: boolean }) {
  const [showSplash, setShowSplash] = useState(true);
  const [onboardingComplete, setOnboardingComplete] = useState(false);
  const [screens, setScreens] = useState<ScreensModule | null>(null);

  useEffect(() => {
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // Loaded while the splash runs; the splash stays until they are in.
    loadScreens().then(
      (module) => {
        if (!cancelled) setScreens(module);
      },
      (error: unknown) => console.error('Failed to load the screens:', error),
    );
    void storageService.isOnboardingComplete().then((complete) => {
      if (cancelled) return;
      setOnboardingComplete(complete);
      timer = setTimeout(() => setShowSplash(false), SPLASH_HOLD_MS);
    });
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, []);

  if (showSplash || !screens) return <SplashScreen onComplete={() => setShowSplash(false)} />;
  const shown = (
    <screens.Screens onboardingComplete={onboardingComplete} onOnboardingComplete={() => setOnboardingComplete(true)} />
  );
  return withinProviders ? shown : <screens.PageProviders>{shown}</screens.PageProviders>;
}

import { useEffect, useState } from 'react';
import { storageService } from '../services/storageService';
import { Dashboard } from './Dashboard/Dashboard';
import { MainLayout } from './MainLayout';
import { Onboarding } from './Onboarding/Onboarding';
import { SplashScreen } from './SplashScreen';

/** The splash stays this long after the onboarding flag has been read. */
export const SPLASH_HOLD_MS = 1500;

export function App() {
  const [showSplash, setShowSplash] = useState(true);
  const [onboardingComplete, setOnboardingComplete] = useState(false);

  useEffect(() => {
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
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

  if (showSplash) return <SplashScreen onComplete={() => setShowSplash(false)} />;
  if (onboardingComplete) {
    return (
      <MainLayout>
        <Dashboard />
      </MainLayout>
    );
  }
  return <Onboarding onComplete={() => setOnboardingComplete(true)} />;
}

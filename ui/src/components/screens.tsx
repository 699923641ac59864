// Everything the page shows after the splash, with the providers it needs: its own chunk, loaded
// while the splash runs.
import '../styles/mantine';
import '../styles/screens.css';
import { MantineProvider } from '@mantine/core';
import { Notifications } from '@mantine/notifications';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { createPageI18n } from '../i18n';
import { pageTheme } from '../theme';
import { Dashboard } from './Dashboard/Dashboard';
import { MainLayout } from './MainLayout';
import { Onboarding } from './Onboarding/Onboarding';

let pageI18n: ReturnType<typeof createPageI18n> | null = null;

/** The texts and the component library's theme; made once for the page. */
export function PageProviders({ children }: { children: ReactNode }) {
  pageI18n ??= createPageI18n();
  return (
    <I18nextProvider i18n={pageI18n}>
      <MantineProvider theme={pageTheme} defaultColorScheme="dark" forceColorScheme="dark">
        <Notifications position="top-right" />
        {children}
      </MantineProvider>
    </I18nextProvider>
  );
}

export function Screens({
  onboardingComplete,
  onOnboardingComplete,
}: {
  onboardingComplete: boolean;
  onOnboardingComplete: () => void;
}) {
  return onboardingComplete ? (
    <MainLayout>
      <Dashboard />
    </MainLayout>
  ) : (
    <Onboarding onComplete={onOnboardingComplete} />
  );
}

import { Box, Progress, Text, Title, rem } from '@mantine/core';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import loadingImage from '../assets/loading.webp';
import { animations, themeColors, typography } from '../theme';

/** How long the splash runs on its own before it reports completion. */
export const SPLASH_DURATION_MS = 3000;
export const PROGRESS_STEP = 2;
export const PROGRESS_INTERVAL_MS = 60;

export function SplashScreen({ onComplete }: { onComplete?: () => void }) {
  const { t } = useTranslation();
  const [progress, setProgress] = useState(0);

  useEffect(() => {
    const ticker = setInterval(() => {
      setProgress((p) => Math.min(100, p + PROGRESS_STEP));
    }, PROGRESS_INTERVAL_MS);
    return () => clearInterval(ticker);
  }, []);

  useEffect(() => {
    const done = setTimeout(() => onComplete?.(), SPLASH_DURATION_MS);
    return () => clearTimeout(done);
    // Runs once per splash: a new callback identity must not restart the 3 s.
  }, []);

  return (
    <Box
      data-testid="splash"
      style={{
        width: '100%',
        height: '100vh',
        backgroundColor: themeColors.background,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        animation: `${animations.fadeIn} 0.5s ease`,
      }}
    >
      <Box style={{ maxWidth: rem(400), textAlign: 'center' }}>
        <Title order={1} style={{ ...typography.heading3, fontSize: rem(24) }}>
          {t('splash.appTitle')}
        </Title>
        <img
          src={loadingImage}
          alt={t('splash.loading')}
          style={{ width: rem(50), height: 'auto', margin: '20px auto', display: 'block' }}
        />
        <Box style={{ width: rem(200), margin: `${rem(10)} auto 0` }}>
          <Progress
            value={progress}
            size="sm"
            radius="xl"
            color={themeColors.primary}
            striped
            animated
            aria-label={t('splash.loading')}
          />
          <Text size="sm" c="dimmed" ta="center" mt={4}>
            {progress}%
          </Text>
        </Box>
      </Box>
    </Box>
  );
}

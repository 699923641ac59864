// The first thing the page shows. It is drawn with plain elements and its own small text table, so
// that the first chunk needs neither the component library nor the translation tables; the
// screens load behind it.
import { useEffect, useState, type CSSProperties } from 'react';
import loadingImage from '../assets/loading.webp';
import { splashTexts, type SplashLanguage } from '../i18n/locales/splash';
import { LANGUAGE_STORAGE_KEY } from '../services/storageService';
import { animations, themeColors } from '../theme/tokens';

/** How long the splash runs on its own before it reports completion. */
export const SPLASH_DURATION_MS = 3000;
export const PROGRESS_STEP = 2;
export const PROGRESS_INTERVAL_MS = 60;

const FONT =
  '-apple-system, BlinkMacSystemFont, Segoe UI, Roboto, Helvetica, Arial, sans-serif, Apple Color Emoji, Segoe UI Emoji';

/** The page's language as the translation set-up will pick it: the stored choice, then the web view's. */
export function splashLanguage(): SplashLanguage {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(LANGUAGE_STORAGE_KEY);
  } catch {
    // Storage may be unavailable; the web view's languages decide then.
  }
  for (const candidate of [stored, ...(navigator.languages ?? [navigator.language])]) {
    const code = candidate?.toLowerCase().split('-')[0];
    if (code && code in splashTexts) return code as SplashLanguage;
  }
  return 'en';
}

const bar: CSSProperties = {
  height: '0.3125rem',
  borderRadius: '2rem',
  overflow: 'hidden',
  background: '#373A40',
};

export function SplashScreen({ onComplete }: { onComplete?: () => void }) {
  const [progress, setProgress] = useState(0);
  const [texts] = useState(() => splashTexts[splashLanguage()]);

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
    <div
      data-testid="splash"
      style={{
        width: '100%',
        height: '100vh',
        backgroundColor: themeColors.background,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        fontFamily: FONT,
        animation: `${animations.fadeIn} 0.5s ease`,
      }}
    >
      <div style={{ maxWidth: '25rem', textAlign: 'center' }}>
        <h1 style={{ margin: 0, fontSize: '1.5rem', lineHeight: 1.3, fontWeight: 700, color: themeColors.primary }}>
          {texts.appTitle}
        </h1>
        <img
          src={loadingImage}
          alt={texts.loading}
          style={{ width: '3.125rem', height: 'auto', margin: '20px auto', display: 'block' }}
        />
        <div style={{ width: '12.5rem', margin: '0.625rem auto 0' }}>
          <div
            role="progressbar"
            aria-label={texts.loading}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={progress}
            style={bar}
          >
            <div
              style={{
                width: `${progress}%`,
                height: '100%',
                backgroundColor: themeColors.primary,
                backgroundImage:
                  'linear-gradient(45deg, rgba(255,255,255,0.15) 25%, transparent 25%, transparent 50%, rgba(255,255,255,0.15) 50%, rgba(255,255,255,0.15) 75%, transparent 75%, transparent)',
                backgroundSize: '1rem 1rem',
                animation: `${animations.stripes} 1s linear infinite`,
                transition: 'width 100ms ease',
              }}
            />
          </div>
          <p style={{ margin: '4px 0 0', fontSize: '0.875rem', lineHeight: 1.55, color: '#909296', textAlign: 'center' }}>
            {progress}%
          </p>
        </div>
      </div>
    </div>
  );
}

// Stands in for the page's App in the frame-only build that bench-paint compares against: the
// same start, providers and splash, and no screens.
import { SplashScreen } from '../../src/components/SplashScreen';

export function App() {
  return <SplashScreen />;
}

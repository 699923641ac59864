// Page start: the splash at once; the screens, the texts and the component library follow in their
// own chunk (see components/App.tsx).
import './styles/global.css';
import { createRoot } from 'react-dom/client';
import { App } from './components/App';
import { keepPageOnReloadKeys } from './reloadKeys';

keepPageOnReloadKeys();
createRoot(document.getElementById('root')!).render(<App />);

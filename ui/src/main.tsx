// Page start: texts first, then the global style, then the provider with the app.
import './styles/mantine';
import './styles/global.css';
import { MantineProvider } from '@mantine/core';
import { Notifications } from '@mantine/notifications';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { App } from './components/App';
import { createPageI18n } from './i18n';
import { pageTheme } from './theme';

const i18n = createPageI18n();

createRoot(document.getElementById('root')!).render(
  <I18nextProvider i18n={i18n}>
    <MantineProvider theme={pageTheme} defaultColorScheme="dark" forceColorScheme="dark">
      <Notifications position="top-right" />
      <App />
    </MantineProvider>
  </I18nextProvider>,
);

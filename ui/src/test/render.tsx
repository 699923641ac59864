// Renders a screen inside the page's providers, with a translation instance of its own.
import { MantineProvider } from '@mantine/core';
import { Notifications } from '@mantine/notifications';
import { render, type RenderOptions } from '@testing-library/react';
import type { ReactElement } from 'react';
import { I18nextProvider } from 'react-i18next';
import { createPageI18n } from '../i18n';
import { pageTheme } from '../theme';

export function renderPage(ui: ReactElement, options?: RenderOptions) {
  const i18n = createPageI18n();
  const result = render(
    <I18nextProvider i18n={i18n}>
      <MantineProvider theme={pageTheme} forceColorScheme="dark">
        <Notifications position="top-right" />
        {ui}
      </MantineProvider>
    </I18nextProvider>,
    options,
  );
  return { ...result, i18n };
}

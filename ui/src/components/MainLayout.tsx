import { AppShell, Box, Container, Group, Image, Title, rem } from '@mantine/core';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import logo from '../assets/logo.png';
import { layoutStyles, themeColors, typography } from '../theme';

export function MainLayout({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  return (
    // The dashboard's own scrolling, for a window that holds fewer rows of tiles.
    <Box
      data-scroll-region
      style={{
        ...layoutStyles.fullSize,
        backgroundColor: themeColors.background,
        backgroundSize: 'cover',
        backgroundPosition: 'center',
        overflow: 'auto',
      }}
    >
      <AppShell header={{ height: 50 }} padding="xs" styles={{ root: { background: 'transparent' } }}>
        <AppShell.Header style={{ ...layoutStyles.glassmorphism, background: themeColors.glassmorphism }}>
          <Container size="sm" h="100%">
            <Group h="100%" gap="sm" wrap="nowrap">
              <Image src={logo} w={32} h={32} alt="Logo" />
              <Title
                order={4}
                c="white"
                style={{ fontSize: typography.heading3.fontSize, fontWeight: typography.heading3.fontWeight }}
              >
                {t('mainLayout.title')}
              </Title>
            </Group>
          </Container>
        </AppShell.Header>
        <AppShell.Main pt={rem(50)} style={{ background: 'transparent' }}>
          {children}
        </AppShell.Main>
      </AppShell>
    </Box>
  );
}

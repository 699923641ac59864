// PLACEHOLDER: the first-run wizard replaces this file. It keeps the contract App relies on:
// `onComplete` is called once the user has finished the flow.
import { Button, Center, Stack, Text, Title } from '@mantine/core';
import { useTranslation } from 'react-i18next';
import { storageService } from '../../services/storageService';
import { layoutStyles, typography } from '../../theme';

export function Onboarding({ onComplete }: { onComplete: () => void }) {
  const { t } = useTranslation();
  return (
    <Center h="100vh" data-testid="onboarding">
      <Stack p="xl" w={600} maw="100%" style={layoutStyles.card} align="center">
        <Title order={2} style={typography.heading2}>
          {t('onboarding.title')}
        </Title>
        <Text c="dimmed">{t('onboarding.steps.terms.description')}</Text>
        <Button
          onClick={() => {
            storageService.setOnboardingComplete(true);
            onComplete();
          }}
        >
          {t('onboarding.getStarted')}
        </Button>
      </Stack>
    </Center>
  );
}

// PLACEHOLDER: the dashboard replaces this file; MainLayout already frames it.
import { Center, Title } from '@mantine/core';
import { useTranslation } from 'react-i18next';
import { typography } from '../../theme';

export function Dashboard() {
  const { t } = useTranslation();
  return (
    <Center mih="90vh" data-testid="dashboard">
      <Title order={2} style={typography.heading2}>
        {t('dashboard.title')}
      </Title>
    </Center>
  );
}

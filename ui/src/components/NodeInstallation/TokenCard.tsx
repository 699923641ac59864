// The node token, shown once after a successful installation, with a copy button and the way to
// the web dashboard.
import { ActionIcon, Alert, Anchor, Box, Code, CopyButton, Group, Stack, Text, Tooltip } from '@mantine/core';
import { IconAlertTriangle, IconCheck, IconCopy, IconInfoCircle } from '@tabler/icons-react';
import type { MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { alertColors } from '../../theme';
import { DASHBOARD_HOST, DASHBOARD_NODES_URL } from '../../constants/links';
import { openUrl } from '../../platform';

export function TokenCard({ token }: { token: string }) {
  const { t } = useTranslation();
  const openDashboard = (event: MouseEvent) => {
    event.preventDefault();
    openUrl(DASHBOARD_NODES_URL).catch((error: unknown) => console.error('Failed to open the web dashboard:', error));
  };
  return (
    <Box
      p="md"
      data-testid="token-card"
      style={{
        background: 'rgba(34, 197, 94, 0.1)',
        border: '1px solid rgba(34, 197, 94, 0.3)',
        borderRadius: 'var(--mantine-radius-md)',
      }}
    >
      <Stack gap="sm">
        <Group gap="xs" wrap="nowrap">
          <IconInfoCircle size={18} color="var(--mantine-color-green-5)" />
          <Text fw={600} c="green">
            {t('nodeInstallation.nodeTokenGenerated')}
          </Text>
        </Group>
        <Alert color={alertColors.warning} variant="light" title={t('nodeInstallation.important')} icon={<IconAlertTriangle size={18} />}>
          {t('nodeInstallation.tokenOnlyOnce')}
        </Alert>
        <Group wrap="nowrap" gap="sm" align="center">
          <Code block style={{ flex: 1, fontSize: 16, fontWeight: 700, wordBreak: 'break-all', whiteSpace: 'pre-wrap' }}>
            {token}
          </Code>
          <CopyButton value={token} timeout={2000}>
            {({ copied, copy }) => (
              <Tooltip label={t(copied ? 'nodeInstallation.copied' : 'nodeInstallation.copyToken')} withArrow>
                <ActionIcon
                  variant="filled"
                  color={copied ? 'teal' : 'violet'}
                  size="lg"
                  onClick={copy}
                  aria-label={t(copied ? 'nodeInstallation.copied' : 'nodeInstallation.copyToken')}
                >
                  {copied ? <IconCheck size={18} /> : <IconCopy size={18} />}
                </ActionIcon>
              </Tooltip>
            )}
          </CopyButton>
        </Group>
        <Text size="sm">
          {t('nodeInstallation.useTokenDashboard')}{' '}
          <Anchor href={DASHBOARD_NODES_URL} onClick={openDashboard}>
            {DASHBOARD_HOST}
          </Anchor>
        </Text>
      </Stack>
    </Box>
  );
}

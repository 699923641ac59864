// The card above the tiles: the node's instance with its service state, or why there is none.
import { Badge, Box, Button, Group, Paper, Stack, Text } from '@mantine/core';
import { IconAlertCircle, IconArrowRight, IconServer } from '@tabler/icons-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { ServiceStatusInfo, WslInstance } from '../../services/types';
import { themeColors } from '../../theme';
import { NOT_FOUND_NOTICE, type NodeView } from './nodeModel';

interface HeaderCardProps {
  loading: boolean;
  instance: WslInstance | null;
  status: ServiceStatusInfo | null;
  notice: string | null;
  badge: NodeView['badge'];
  onReturnToOnboarding: () => void;
}

const BADGES = {
  starting: 'orange',
  running: 'green',
  error: 'red',
  stopped: 'gray',
} as const;

function StatusBadge({ badge }: { badge: NodeView['badge'] }) {
  const { t } = useTranslation();
  // Never shrunk: a long instance name gives way instead.
  return (
    <Badge variant="filled" color={BADGES[badge]} style={{ flex: 'none' }} data-testid="status-badge">
      {t('dashboard.status.' + badge)}
    </Badge>
  );
}

export function HeaderCard({ loading, instance, status, notice, badge, onReturnToOnboarding }: HeaderCardProps) {
  const { t } = useTranslation();
  const active = status?.is_active === true;
  let content: ReactNode;
  if (loading) {
    content = <Text c="dimmed">{t('common.loading')}</Text>;
  } else if (instance) {
    content = (
      <Group gap="md" wrap="nowrap">
        <Box
          w={48}
          h={48}
          style={{
            flex: 'none',
            borderRadius: '50%',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            background: active
              ? 'linear-gradient(135deg, #4CAF50 0%, #45A049 100%)'
              : 'linear-gradient(135deg, #666 0%, #555 100%)',
          }}
        >
          <IconServer size={24} color="white" />
        </Box>
        <Stack gap={4} style={{ minWidth: 0 }}>
          <Group gap="sm" wrap="nowrap" style={{ minWidth: 0 }}>
            <Text c="white" fw={700} truncate="end" title={instance.name} data-testid="instance-name" style={{ minWidth: 0 }}>
              {instance.name}
            </Text>
            <StatusBadge badge={badge} />
          </Group>
          <Group gap="xs">
            <Text size="sm" c="dimmed">
              Ubuntu 24.04
            </Text>
            <Text size="sm" c="dimmed">
              {'WSL ' + instance.version}
            </Text>
          </Group>
        </Stack>
      </Group>
    );
  } else {
    content = (
      <Group gap="sm" wrap="nowrap">
        <IconAlertCircle size={24} color={themeColors.primary} style={{ flex: 'none' }} />
        {notice === NOT_FOUND_NOTICE ? (
          <Group gap="md">
            <Text>{t('dashboard.status.nodeNotFound')}</Text>
            <Button
              variant="outline"
              color="#CC1B99"
              rightSection={<IconArrowRight size={16} />}
              onClick={onReturnToOnboarding}
            >
              {t('onboarding.startOnboarding')}
            </Button>
          </Group>
        ) : (
          <Text>{t('dashboard.status.settingUp')}</Text>
        )}
      </Group>
    );
  }
  return (
    <Paper p="sm" px="md" radius="md" maw="100%" style={{ background: themeColors.overlay }} withBorder>
      {content}
    </Paper>
  );
}

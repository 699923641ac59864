// Shows a WSL command while it runs and how it ended; it cannot be dismissed while it runs.
import { Alert, Box, Button, Group, Loader, Modal, Progress, ScrollArea, Stack, Text } from '@mantine/core';
import { IconAlertTriangle, IconCheck, IconRefresh, IconTerminal2, IconX } from '@tabler/icons-react';
import { useTranslation } from 'react-i18next';
import { alertColors } from '../../theme';
import { DialogMiddle, fittingModalStyles } from '../dialogLayout';

export interface CommandProgressModalProps {
  opened: boolean;
  onClose: () => void;
  title: string;
  commandComplete: boolean;
  commandSuccess: boolean;
  logs: string;
  showRestartButton?: boolean;
  onRestart?: () => void;
  /** The restart asked for is under way. */
  restarting?: boolean;
  showRestartInfo?: boolean;
}

export function CommandProgressModal({
  opened,
  onClose,
  title,
  commandComplete,
  commandSuccess,
  logs,
  showRestartButton = false,
  onRestart,
  restarting = false,
  showRestartInfo = false,
}: CommandProgressModalProps) {
  const { t } = useTranslation();
  // After a command that needs a restart the user has to choose; nothing else closes the dialog.
  const closable = commandComplete && !showRestartButton;

  let statusLine;
  if (!commandComplete) {
    statusLine = (
      <Group gap="xs" c="violet">
        <Loader size="xs" color="violet" />
        <Text c="violet" size="sm" fw={500}>
          {t('onboarding.progress.commandRunning')}
        </Text>
      </Group>
    );
  } else if (commandSuccess) {
    statusLine = (
      <Group gap="xs">
        <IconCheck size={18} color="var(--mantine-color-green-5)" />
        <Text c="green" size="sm" fw={500}>
          {t(showRestartButton ? 'onboarding.progress.installationCompletedRestart' : 'onboarding.progress.commandSuccess')}
        </Text>
      </Group>
    );
  } else {
    statusLine = (
      <Group gap="xs">
        <IconX size={18} color="var(--mantine-color-red-5)" />
        <Text c="red" size="sm" fw={500}>
          {t('onboarding.progress.commandFailed')}
        </Text>
      </Group>
    );
  }

  return (
    <Modal
      opened={opened}
      onClose={() => {
        if (closable) onClose();
      }}
      title={
        <Group gap="xs" wrap="nowrap">
          <IconTerminal2 size={20} />
          <Text fw={600}>{title}</Text>
        </Group>
      }
      centered
      size="lg"
      closeOnClickOutside={false}
      closeOnEscape={false}
      withCloseButton={closable}
      styles={fittingModalStyles}
    >
      <Stack gap="md" data-testid="command-progress" style={{ flex: '1 1 auto', minHeight: 0 }}>
        <DialogMiddle>
          <Stack gap="md">
          {statusLine}
          <Progress
            value={commandComplete ? 100 : 50}
            color={commandComplete ? (commandSuccess ? 'green' : 'red') : 'violet'}
            striped={!commandComplete}
            animated={!commandComplete}
            aria-label={title}
          />
          {showRestartInfo && commandComplete && commandSuccess && (
            <Alert color={alertColors.warning} variant="light" icon={<IconAlertTriangle size={18} />}>
              <Text size="sm">
                <Text span fw={700} inherit>
                  {t('onboarding.progress.important')}
                </Text>{' '}
                {t('onboarding.progress.afterRestart')}
              </Text>
              <Text size="sm" mt={4}>
                {t('onboarding.progress.restartRequired')}
              </Text>
            </Alert>
          )}
          <Box
            h={300}
            p="xs"
            style={{
              background: 'rgba(0, 0, 0, 0.8)',
              border: '1px solid rgba(255, 255, 255, 0.1)',
              borderRadius: 'var(--mantine-radius-sm)',
            }}
          >
            <ScrollArea h={280}>
              <Text
                component="pre"
                data-testid="command-log"
                m={0}
                style={{
                  color: '#00ff00',
                  fontFamily: 'var(--mantine-font-family-monospace)',
                  fontSize: 12,
                  lineHeight: 1.4,
                  whiteSpace: 'pre-wrap',
                  wordBreak: 'break-word',
                }}
              >
                {logs || 'Preparing to run command...'}
              </Text>
            </ScrollArea>
          </Box>
          </Stack>
        </DialogMiddle>
        {commandComplete && (
          // Long labels in some languages: the buttons wrap rather than leave the dialog.
          <Group justify="flex-end" gap="sm" style={{ flex: 'none' }}>
            {showRestartButton && commandSuccess && onRestart && (
              <Button leftSection={<IconRefresh size={16} />} loading={restarting} onClick={onRestart}>
                {t('onboarding.progress.restartNow')}
              </Button>
            )}
            {showRestartButton ? (
              <Button variant="outline" onClick={onClose}>
                {t('onboarding.progress.closeRestartLater')}
              </Button>
            ) : (
              <Button color={commandSuccess ? 'green' : 'red'} onClick={onClose}>
                {t(commandSuccess ? 'onboarding.progress.close' : 'onboarding.progress.closeAndRetry')}
              </Button>
            )}
          </Group>
        )}
      </Stack>
    </Modal>
  );
}

// The end of a failed installation: what happened, and Try Again and View Logs right below it,
// brought into view when it appears.
import { Alert, Button, Stack } from '@mantine/core';
import { IconCircleX, IconExternalLink } from '@tabler/icons-react';
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { ButtonRow } from '../ButtonRow';

interface FailureAlertProps {
  logsAvailable: boolean;
  onTryAgain: () => void;
  onViewLogs: () => void;
}

export function FailureAlert({ logsAvailable, onTryAgain, onViewLogs }: FailureAlertProps) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // The step list above can be taller than the scroll area; the user must see how it ended.
    box.current?.scrollIntoView?.({ block: 'end', behavior: 'smooth' });
  }, []);
  return (
    <Stack gap="sm" ref={box} data-testid="install-failure">
      <Alert color="red" variant="light" title={t('nodeInstallation.installationError')} icon={<IconCircleX size={18} />}>
        {t('nodeInstallation.installationErrorMessage')}
        {logsAvailable && ' ' + t('nodeInstallation.exportLogs')}
      </Alert>
      <ButtonRow>
        <Button variant="outline" onClick={onTryAgain}>
          {t('nodeInstallation.tryAgain')}
        </Button>
        {logsAvailable && (
          <Button variant="outline" color="blue" rightSection={<IconExternalLink size={16} />} onClick={onViewLogs}>
            {t('nodeInstallation.viewLogs')}
          </Button>
        )}
      </ButtonRow>
    </Stack>
  );
}

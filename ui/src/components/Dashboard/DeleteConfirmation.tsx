import { Button, Group, Modal, Stack, Text } from '@mantine/core';
import { IconTrash } from '@tabler/icons-react';
import { useTranslation } from 'react-i18next';
import { DialogTitle } from './DialogTitle';

export const DELETE_COLOR = '#DC2626';

interface DeleteConfirmationProps {
  opened: boolean;
  onClose: () => void;
  onConfirm: () => void;
  deleting: boolean;
}

export function DeleteConfirmation({ opened, onClose, onConfirm, deleting }: DeleteConfirmationProps) {
  const { t } = useTranslation();
  return (
    <Modal
      opened={opened}
      onClose={onClose}
      centered
      size="md"
      title={<DialogTitle icon={<IconTrash size={20} color={DELETE_COLOR} />}>{t('dashboard.buttons.delete')}</DialogTitle>}
    >
      <Stack gap="lg">
        <Text size="sm">{t('dashboard.deleteConfirmText')}</Text>
        <Group justify="flex-end" gap="sm">
          <Button variant="outline" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button color="red" loading={deleting} onClick={onConfirm}>
            {t('dashboard.buttons.delete')}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

import { Modal, Stack, Text } from '@mantine/core';
import { IconTrash } from '@tabler/icons-react';
import { useTranslation } from 'react-i18next';
import { DialogFooter } from './DialogFooter';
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
        <DialogFooter
          onCancel={onClose}
          confirm={{ label: t('dashboard.buttons.delete'), color: 'red', loading: deleting, onClick: onConfirm }}
        />
      </Stack>
    </Modal>
  );
}

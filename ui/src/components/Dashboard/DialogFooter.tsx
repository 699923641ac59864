import { Button, Group } from '@mantine/core';
import { useTranslation } from 'react-i18next';

export interface DialogConfirm {
  label: string;
  onClick: () => void;
  color?: string;
  loading?: boolean;
  disabled?: boolean;
}

/** The row that ends the dashboard's dialogs: Cancel, then the dialog's own action if it has one. */
export function DialogFooter({ onCancel, confirm }: { onCancel: () => void; confirm?: DialogConfirm }) {
  const { t } = useTranslation();
  return (
    <Group justify="flex-end" gap="sm">
      <Button variant="outline" onClick={onCancel}>
        {t('common.cancel')}
      </Button>
      {confirm && (
        <Button color={confirm.color} loading={confirm.loading} disabled={confirm.disabled} onClick={confirm.onClick}>
          {confirm.label}
        </Button>
      )}
    </Group>
  );
}

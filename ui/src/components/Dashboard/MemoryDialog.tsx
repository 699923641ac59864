// The memory limit of WSL, chosen within bounds taken from the computer's RAM.
import { Group, Modal, NumberInput, Stack, Text } from '@mantine/core';
import { useTranslation } from 'react-i18next';
import { OneValueSlider, clampTo } from '../DiskSizeDialog/OneValueSlider';
import { DialogFooter } from './DialogFooter';
import { DialogTitle } from './DialogTitle';
import type { RamBounds } from './memory';

interface MemoryDialogProps {
  opened: boolean;
  onClose: () => void;
  onApply: () => void;
  /** From Apply until the change has ended: Apply shows it and takes no second press. */
  applying: boolean;
  value: number;
  onChange: (value: number) => void;
  bounds: RamBounds;
}

export function MemoryDialog({ opened, onClose, onApply, applying, value, onChange, bounds }: MemoryDialogProps) {
  const { t } = useTranslation();
  return (
    <Modal
      opened={opened}
      onClose={onClose}
      centered
      size="md"
      title={<DialogTitle>{t('dashboard.memory.configureTitle')}</DialogTitle>}
    >
      <Stack gap="md">
        <Text size="sm" c="dimmed">
          {t('dashboard.memory.configureSubtitle')}
        </Text>
        <Text size="sm" fw={500}>
          {t('dashboard.memory.selectRam')}
        </Text>
        <Group gap="md" wrap="nowrap" align="center">
          <OneValueSlider
            style={{ flex: 2 }}
            bounds={{ ...bounds, step: 1 }}
            value={value}
            onChange={onChange}
            label={t('dashboard.memory.selectRam')}
          />
          <NumberInput
            style={{ flex: 1 }}
            min={bounds.min}
            max={bounds.max}
            step={1}
            allowDecimal={false}
            suffix=" GB"
            value={value}
            // Cut to the range as it is typed, so the value shown is always the value applied.
            onChange={(v) => {
              if (typeof v === 'number' && !Number.isNaN(v)) onChange(clampTo(v, bounds));
            }}
            aria-label={t('dashboard.memory.selectRam')}
          />
        </Group>
        <DialogFooter onCancel={onClose} confirm={{ label: t('dashboard.memory.apply'), onClick: onApply, loading: applying }} />
      </Stack>
    </Modal>
  );
}

// The memory limit of WSL, chosen within bounds taken from the computer's RAM.
import { Button, Group, Modal, NumberInput, Slider, Stack, Text } from '@mantine/core';
import { useTranslation } from 'react-i18next';
import { DialogTitle } from './DialogTitle';
import type { RamBounds } from './memory';

interface MemoryDialogProps {
  opened: boolean;
  onClose: () => void;
  onApply: () => void;
  value: number;
  onChange: (value: number) => void;
  bounds: RamBounds;
}

export function MemoryDialog({ opened, onClose, onApply, value, onChange, bounds }: MemoryDialogProps) {
  const { t } = useTranslation();
  // With a single possible value the slider has no range to draw its thumb in.
  const fixed = bounds.min >= bounds.max;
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
          <Slider
            style={{ flex: 2 }}
            min={bounds.min}
            max={fixed ? bounds.min + 1 : bounds.max}
            step={1}
            value={value}
            onChange={onChange}
            disabled={fixed}
            label={(v) => `${v} GB`}
            aria-label={t('dashboard.memory.selectRam')}
          />
          <NumberInput
            style={{ flex: 1 }}
            min={bounds.min}
            max={bounds.max}
            step={1}
            allowDecimal={false}
            suffix=" GB"
            value={value}
            onChange={(v) => {
              if (typeof v === 'number') onChange(v);
            }}
            aria-label={t('dashboard.memory.selectRam')}
          />
        </Group>
        <Group justify="flex-end" gap="sm">
          <Button variant="default" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button onClick={onApply}>{t('dashboard.memory.apply')}</Button>
        </Group>
      </Stack>
    </Modal>
  );
}

// Where the node goes and how much disk and RAM it may take, asked before an installation.
import {
  ActionIcon,
  Alert,
  Box,
  Button,
  Grid,
  Group,
  Loader,
  Modal,
  NumberInput,
  Paper,
  Stack,
  Text,
  TextInput,
  Tooltip,
} from '@mantine/core';
import { IconAlertTriangle, IconFolderOpen } from '@tabler/icons-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useBusy } from '../../hooks/useBusy';
import { alertColors } from '../../theme';
import { openDialog } from '../../platform';
import { errorText } from '../../services/streaming';
import { SYSTEM_REQUIREMENTS } from '../../services/systemRequirements';
import {
  systemResourceService,
  type DiskSpaceInfo,
  type RamInfo,
} from '../../services/systemResourceService';
import { OneValueSlider } from './OneValueSlider';
import { DialogMiddle, fittingModalStyles } from '../dialogLayout';
import { confirmBlock, diskBounds, driveLetter, isRead, measuredRoot, ramBounds, suggestedRam, type Bounds } from './diskSizeRules';

const { MIN_DISK_SPACE_GB } = SYSTEM_REQUIREMENTS;
const LOW_SPACE_GB = 120;
const LOW_RAM_GB = 8;

export interface DiskSizeDialogProps {
  opened: boolean;
  onClose: () => void;
  onConfirm: () => void;
  /** The wizard's figures of drive C:, used for the default location. */
  diskInfo: DiskSpaceInfo | null;
  selectedDiskSize: number;
  selectedRamSize: number;
  selectedVhdxPath: string;
  onDiskSizeChange: (size: number) => void;
  onRamSizeChange: (size: number) => void;
  onVhdxPathChange: (path: string) => void;
}

function unread(error: string): DiskSpaceInfo {
  return { success: false, freeGB: 0, totalGB: 0, freeBytes: 0, totalBytes: 0, error };
}

/** A slider and a number field over the same value; the field ignores text that is not a number. */
function SizeChoice({
  label,
  value,
  bounds,
  onChange,
}: {
  label: string;
  value: number;
  bounds: Bounds;
  onChange: (value: number) => void;
}) {
  return (
    <Grid align="center">
      <Grid.Col span={8}>
        <OneValueSlider bounds={bounds} value={value} onChange={onChange} label={label} />
      </Grid.Col>
      <Grid.Col span={4}>
        <NumberInput
          aria-label={label}
          min={bounds.min}
          max={bounds.max}
          step={bounds.step}
          value={value}
          suffix=" GB"
          allowDecimal={false}
          allowNegative={false}
          onChange={(v) => {
            if (typeof v === 'number' && !Number.isNaN(v)) onChange(v);
          }}
        />
      </Grid.Col>
    </Grid>
  );
}

export function DiskSizeDialog(props: DiskSizeDialogProps) {
  const { opened, onClose, onConfirm, diskInfo, selectedDiskSize, selectedRamSize, selectedVhdxPath } = props;
  const { t } = useTranslation();
  const [ram, setRam] = useState<RamInfo | null>(null);
  // Figures of the typed or picked location's drive; null while they are measured.
  const [measured, setMeasured] = useState<DiskSpaceInfo | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const measureRun = useRef(0);
  const ramAsked = useRef(false);
  // The installation starts on the first press; the button stays busy while the dialog fades out
  // and is free when the dialog opens next.
  const confirming = useBusy();
  const confirm = () => {
    if (confirming.begin()) onConfirm();
  };

  const measure = useCallback(async (location: string) => {
    const run = ++measureRun.current;
    const root = measuredRoot(location);
    setMeasured(null);
    if (!root) return;
    let figures: DiskSpaceInfo;
    try {
      figures = await systemResourceService.getDiskSpaceForPath(root);
    } catch (error) {
      figures = unread('Failed to check disk space: ' + errorText(error));
    }
    // Typing measures on every change; only the latest location counts.
    if (run === measureRun.current) setMeasured(figures);
  }, []);

  useEffect(() => {
    if (!opened) return;
    confirming.end();
    void measure(latest.current.selectedVhdxPath);
    if (ramAsked.current) return;
    ramAsked.current = true;
    void (async () => {
      try {
        const info = await systemResourceService.getSystemRamGB();
        setRam(info);
        if (info.success) latest.current.onRamSizeChange(suggestedRam(info.totalRamGB));
      } catch (error) {
        setRam({ success: false, totalRamGB: 0, error: 'Failed to fetch RAM info: ' + errorText(error) });
      }
    })();
  }, [opened, measure, confirming.end]);

  const changeLocation = (location: string) => {
    props.onVhdxPathChange(location);
    void measure(location);
  };

  const pickFolder = async () => {
    try {
      const chosen = await openDialog({ directory: true, title: t('diskSizeDialog.selectVhdxFolder') });
      const folder = Array.isArray(chosen) ? chosen[0] : chosen;
      if (folder) changeLocation(folder);
    } catch (error) {
      console.error('Failed to open folder dialog:', error);
    }
  };

  const usesDefault = measuredRoot(selectedVhdxPath) === '';
  const disk = usesDefault ? diskInfo : measured;
  const measuring = !usesDefault && measured === null;
  const diskRead = isRead(disk);
  const ramRead = isRead(ram);
  const free = disk?.freeGB ?? 0;
  const totalRam = ram?.totalRamGB ?? 0;
  const block = measuring ? null : confirmBlock(disk, selectedDiskSize, selectedRamSize, selectedVhdxPath);
  const canConfirm = !measuring && block === null;

  return (
    <Modal opened={opened} onClose={onClose} title={t('diskSizeDialog.title')} centered size="md" styles={fittingModalStyles}>
      <DialogMiddle>
        <Stack gap="md">
          <Paper withBorder p="sm" radius="md">
            <Text size="sm" fw={500} mb={6}>
              {t('diskSizeDialog.currentUsage')}
            </Text>
            {/* Each figure stays on one line; the RAM goes below the drive when they do not fit side by side. */}
            <Group justify="space-between" align="flex-start" wrap="wrap" gap="xs">
              <Box data-testid="drive-usage" data-one-line>
                {measuring ? (
                  <Loader size="xs" />
                ) : diskRead ? (
                  <Group gap={6} wrap="nowrap">
                    <Text size="sm" c="dimmed" style={{ whiteSpace: 'nowrap' }}>
                      {'Drive ' + driveLetter(selectedVhdxPath) + ':'}
                    </Text>
                    <Text size="sm" style={{ whiteSpace: 'nowrap' }}>
                      {free.toFixed(1) + 'GB free / ' + disk!.totalGB.toFixed(1) + 'GB total'}
                    </Text>
                  </Group>
                ) : (
                  <Text size="sm" c="red">
                    {disk?.error || t('diskSizeDialog.unableDetect', { minDiskGB: MIN_DISK_SPACE_GB })}
                  </Text>
                )}
              </Box>
              <Box data-testid="ram-usage" data-one-line>
                {ramRead ? (
                  <Group gap={6} wrap="nowrap">
                    <Text size="sm" c="dimmed">
                      RAM:
                    </Text>
                    <Text size="sm" style={{ whiteSpace: 'nowrap' }}>
                      {totalRam.toFixed(1) + 'GB total'}
                    </Text>
                  </Group>
                ) : ram ? (
                  <Text size="sm" c="red">
                    {t('diskSizeDialog.unableDetectRam')}
                  </Text>
                ) : (
                  <Loader size="xs" />
                )}
              </Box>
            </Group>
          </Paper>

          <TextInput
            label={t('diskSizeDialog.vhdxLocation')}
            placeholder={t('diskSizeDialog.vhdxLocationPlaceholder')}
            description={t('diskSizeDialog.vhdxLocationDescription')}
            value={selectedVhdxPath}
            onChange={(e) => changeLocation(e.currentTarget.value)}
            rightSection={
              <Tooltip label={t('diskSizeDialog.selectVhdxFolder')}>
                <ActionIcon variant="subtle" aria-label={t('diskSizeDialog.selectVhdxFolder')} onClick={pickFolder}>
                  <IconFolderOpen size={18} />
                </ActionIcon>
              </Tooltip>
            }
          />

          <Stack gap={6}>
            <Text size="sm" fw={500}>
              {t('diskSizeDialog.selectDiskSize')}
            </Text>
            {diskRead && free < LOW_SPACE_GB && (
              <Alert color={alertColors.warning} variant="light" icon={<IconAlertTriangle size={16} />}>
                <Text size="sm" fw={700}>
                  {t('diskSizeDialog.warningLowSpace', { freeGB: free.toFixed(1) })}
                </Text>
              </Alert>
            )}
            <SizeChoice
              label={t('diskSizeDialog.selectDiskSize')}
              value={selectedDiskSize}
              bounds={diskBounds(disk)}
              onChange={props.onDiskSizeChange}
            />
            <Text size="xs" c="dimmed">
              {t('diskSizeDialog.minRequired', { minDiskGB: MIN_DISK_SPACE_GB })}
              {diskRead &&
                ' ' + t('diskSizeDialog.currentAllocation', { percent: Math.round((selectedDiskSize / free) * 100) })}
            </Text>
          </Stack>

          <Stack gap={6}>
            <Text size="sm" fw={500}>
              {t('diskSizeDialog.selectRamSize')}
            </Text>
            {ramRead && totalRam < LOW_RAM_GB && (
              <Alert color={alertColors.warning} variant="light" icon={<IconAlertTriangle size={16} />}>
                <Text size="sm" fw={700}>
                  {t('diskSizeDialog.warningLowRam', { totalRamGB: totalRam.toFixed(1) })}
                </Text>
              </Alert>
            )}
            <SizeChoice
              label={t('diskSizeDialog.selectRamSize')}
              value={selectedRamSize}
              bounds={ramBounds(ram)}
              onChange={props.onRamSizeChange}
            />
            <Text size="xs" c="dimmed">
              {t('diskSizeDialog.minRamRequired')}
              {ramRead &&
                ' ' +
                  t('diskSizeDialog.currentRamAllocation', { percent: Math.round((selectedRamSize / totalRam) * 100) }) +
                  ' (' +
                  selectedRamSize +
                  'GB of ' +
                  totalRam +
                  'GB)'}
            </Text>
          </Stack>


        </Stack>
      </DialogMiddle>
      {/* Always in view, with the reason the button is disabled right above it. */}
      <Stack gap="xs" style={{ flex: 'none' }}>
        {block && (
          <Alert color="red" variant="light" data-testid="confirm-block">
            {'values' in block ? t(block.key, block.values) : t(block.key)}
          </Alert>
        )}
        <Group justify="flex-end" gap="sm" wrap="nowrap">
          <Button variant="default" onClick={onClose} style={{ flexShrink: 0 }}>
            {t('diskSizeDialog.cancel')}
          </Button>
          {/* The label names both sizes and is long in some languages: let it wrap. */}
          <Button
            disabled={!canConfirm}
            loading={confirming.busy}
            onClick={confirm}
            data-testid="disk-confirm"
            h="auto"
            mih={36}
            py={6}
            styles={{ label: { whiteSpace: 'normal', textAlign: 'center', lineHeight: 1.3 } }}
          >
            {t('diskSizeDialog.installWith', { diskSize: selectedDiskSize, ramSize: selectedRamSize })}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

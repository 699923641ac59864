// The installation's step list: done steps green and full, the running one moving (and saying so
// once it runs past its usual time), a failed one red and still, and the ones after it as not run.
import { Loader, Group, Paper, Progress, Stack, Text, ThemeIcon } from '@mantine/core';
import { IconCheck, IconClockHour4, IconX } from '@tabler/icons-react';
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { alertColors } from '../../theme';
import type { InstallationStep } from './installSteps';

export function StepList({ steps }: { steps: InstallationStep[] }) {
  const { t } = useTranslation();
  return (
    <Paper p="sm" radius="md" withBorder bg="rgba(0, 0, 0, 0.2)" data-testid="install-progress">
      <Text fw={700} mb="xs">
        {t('nodeInstallation.progressTitle')}
      </Text>
      <Stack gap="xs">
        {steps.map((step) => (
          <StepRow key={step.id} step={step} />
        ))}
      </Stack>
    </Paper>
  );
}

function StepRow({ step }: { step: InstallationStep }) {
  const { t } = useTranslation();
  const StepIcon = step.icon;
  const color = step.completed ? 'green' : step.failed ? 'red' : step.active ? 'blue' : 'gray';
  const mark = step.completed ? (
    <IconCheck size={16} />
  ) : step.failed ? (
    <IconX size={16} />
  ) : step.active ? (
    <Loader size={14} color="white" />
  ) : (
    <StepIcon size={16} />
  );
  const moving = step.active && !step.completed && !step.failed;
  return (
    <Group
      wrap="nowrap"
      align="flex-start"
      gap="sm"
      data-testid={`step-${step.id}`}
      data-progress={step.progress}
      data-active={step.active}
      data-completed={step.completed}
      data-failed={step.failed}
      data-slow={step.slow}
    >
      <ThemeIcon
        size={28}
        radius="xl"
        color={color}
        variant={step.completed || step.active || step.failed ? 'filled' : 'light'}
      >
        {mark}
      </ThemeIcon>
      <Stack gap={2} style={{ flex: 1, minWidth: 0 }}>
        <Group justify="space-between" wrap="nowrap" gap="xs">
          <Text size="sm" fw={step.active || step.failed ? 700 : 500} c={step.failed ? 'red' : undefined}>
            {t(step.title)}
          </Text>
          {step.completed && (
            <Text size="xs" c="green" fw={600}>
              {t('nodeInstallation.complete')}
            </Text>
          )}
        </Group>
        <Text size="xs" c="dimmed">
          {t(step.description, step.descriptionValues)}
        </Text>
        {moving && step.slow && <SlowNotice />}
        {(step.active || step.completed || step.failed) && (
          <Progress
            size="xs"
            mt={4}
            value={step.progress}
            color={color}
            striped={moving}
            animated={moving}
            aria-label={t(step.title)}
          />
        )}
      </Stack>
    </Group>
  );
}

/** The running step is past its usual time; brought into view, as the list can be taller than the window. */
function SlowNotice() {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    box.current?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
  }, []);
  return (
    <Group ref={box} wrap="nowrap" align="flex-start" gap={6} data-testid="step-slow">
      <IconClockHour4
        size={14}
        color={`var(--mantine-color-${alertColors.warning}-4)`}
        style={{ flexShrink: 0, marginTop: 2 }}
      />
      <Text size="xs" c={`${alertColors.warning}.4`}>
        {t('nodeInstallation.stepTakingLong')}
      </Text>
    </Group>
  );
}

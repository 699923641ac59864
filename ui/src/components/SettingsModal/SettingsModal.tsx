// Language, start with Windows and the application's version.
import { Badge, Button, Divider, Group, Modal, Select, Stack, Switch, Text } from '@mantine/core';
import { IconInfoCircle, IconLanguage, IconPower, IconSettings } from '@tabler/icons-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { LANGUAGE_OPTIONS } from '../../constants/languages';
import { usePreferences } from '../../hooks/usePreferences';
import { disableAutostart, enableAutostart, getAppVersion, isAutostartEnabled } from '../../platform';
import { themeColors } from '../../theme';
import { DialogTitle } from '../Dashboard/DialogTitle';

export interface SettingsModalProps {
  opened: boolean;
  onClose: () => void;
}

function Section({ icon, title, children }: { icon: ReactNode; title: string; children: ReactNode }) {
  return (
    <Stack gap="xs">
      <Group gap="xs" wrap="nowrap">
        {icon}
        <Text fw={600}>{title}</Text>
      </Group>
      {children}
    </Stack>
  );
}

const sectionIcon = { size: 18, color: themeColors.primary } as const;

export function SettingsModal({ opened, onClose }: SettingsModalProps) {
  const { t, i18n } = useTranslation();
  const { preferences, updatePreferences } = usePreferences();
  const stored = preferences.autoStart === true;
  const [autoStart, setAutoStart] = useState(stored);
  const [version, setVersion] = useState('');
  // What the system reports, kept current by this dialog's own changes.
  const autostartEnabled = useRef(false);

  useEffect(() => {
    void getAppVersion().then(setVersion, (error: unknown) => console.error('Failed to get app version:', error));
    void isAutostartEnabled().then(
      (enabled) => (autostartEnabled.current = enabled),
      (error: unknown) => console.error('Failed to check autostart state:', error),
    );
  }, []);

  // The preferences are read again after the first render; the switch follows them until changed.
  useEffect(() => setAutoStart(stored), [stored]);

  const handleDone = async () => {
    try {
      if (autoStart && !autostartEnabled.current) {
        await enableAutostart();
        autostartEnabled.current = true;
      } else if (!autoStart && autostartEnabled.current) {
        autostartEnabled.current = false;
        disableAutostart().catch((error: unknown) => console.error('Failed to update autostart setting:', error));
      }
      updatePreferences({ autoStart });
      onClose();
    } catch (error) {
      console.error('Failed to update autostart setting:', error);
    }
  };

  const handleDismiss = () => {
    setAutoStart(stored);
    onClose();
  };

  const current = i18n.resolvedLanguage ?? i18n.language;

  return (
    <Modal
      opened={opened}
      onClose={handleDismiss}
      centered
      size="md"
      title={<DialogTitle icon={<IconSettings size={20} color={themeColors.primary} />}>{t('common.settings')}</DialogTitle>}
    >
      <Stack gap="md">
        <Section icon={<IconLanguage {...sectionIcon} />} title={t('common.language')}>
          <Select
            data={LANGUAGE_OPTIONS.map(({ value, label }) => ({ value, label }))}
            value={current}
            onChange={(value) => {
              if (value) void i18n.changeLanguage(value);
            }}
            allowDeselect={false}
            placeholder={t('common.language')}
            description={t('settings.languageSelection')}
            aria-label={t('common.language')}
          />
        </Section>
        <Divider />
        <Section icon={<IconPower {...sectionIcon} />} title={t('common.autostart')}>
          <Group justify="space-between" wrap="nowrap" gap="md">
            <Text size="sm" c="dimmed">
              {t('settings.autostartDescription')}
            </Text>
            <Switch
              checked={autoStart}
              onChange={(event) => setAutoStart(event.currentTarget.checked)}
              aria-label={t('common.autostart')}
            />
          </Group>
        </Section>
        <Divider />
        <Section icon={<IconInfoCircle {...sectionIcon} />} title={t('common.about')}>
          <Group justify="space-between" wrap="nowrap" gap="md">
            <Text size="sm" c="dimmed">
              {t('common.version')}
            </Text>
            {version && (
              <Badge variant="light" color="blue" tt="none">
                {'v' + version}
              </Badge>
            )}
          </Group>
        </Section>
        <Group justify="flex-end">
          <Button onClick={() => void handleDone()}>{t('common.done')}</Button>
        </Group>
      </Stack>
    </Modal>
  );
}

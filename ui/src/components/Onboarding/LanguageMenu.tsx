// The onboarding's language choice: the three languages, each with its flag.
import { ActionIcon, Group, Menu, Text } from '@mantine/core';
import { IconLanguage } from '@tabler/icons-react';
import { useTranslation } from 'react-i18next';
import { LANGUAGE_FLAGS, LANGUAGE_OPTIONS } from '../../constants/languages';

export function LanguageMenu() {
  const { t, i18n } = useTranslation();
  const current = i18n.resolvedLanguage ?? i18n.language;
  return (
    <Menu position="bottom-end" withinPortal shadow="md" width={180}>
      <Menu.Target>
        <ActionIcon variant="subtle" size="lg" aria-label="Change language">
          <IconLanguage size={20} />
        </ActionIcon>
      </Menu.Target>
      <Menu.Dropdown>
        <Menu.Label>{t('common.language')}</Menu.Label>
        {LANGUAGE_OPTIONS.map((option) => {
          const selected = option.value === current;
          return (
            <Menu.Item
              key={option.value}
              onClick={() => void i18n.changeLanguage(option.value)}
              color={selected ? 'violet' : undefined}
              bg={selected ? 'var(--mantine-color-violet-light)' : undefined}
              aria-current={selected ? 'true' : undefined}
            >
              <Group gap="xs" wrap="nowrap">
                <Text component="span" size="lg" lh={1}>
                  {LANGUAGE_FLAGS[option.value]}
                </Text>
                <Text component="span" size="sm">
                  {option.label}
                </Text>
              </Group>
            </Menu.Item>
          );
        })}
      </Menu.Dropdown>
    </Menu>
  );
}

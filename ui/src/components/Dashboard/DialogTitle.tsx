import { Group, Text } from '@mantine/core';
import type { ReactNode } from 'react';

/** The heading of the dashboard's dialogs: an icon, then the title. */
export function DialogTitle({ icon, children }: { icon?: ReactNode; children: ReactNode }) {
  return (
    <Group gap="xs" wrap="nowrap">
      {icon}
      <Text fw={600}>{children}</Text>
    </Group>
  );
}

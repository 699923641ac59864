import { Group } from '@mantine/core';
import type { ReactNode } from 'react';

/**
 * Buttons side by side, sharing the width; when their labels do not fit (a long language, a large
 * text size) they go below one another instead of cutting their labels.
 */
export function ButtonRow({ children }: { children: ReactNode }) {
  return (
    <Group gap="sm" wrap="wrap" style={{ rowGap: 'var(--mantine-spacing-xs)' }} className="tessnode-button-row">
      {children}
    </Group>
  );
}

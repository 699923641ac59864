// Dialogs that fit any window: the title and the buttons stay in view, and only the middle
// scrolls when the window (or a large text size) leaves too little room.
import { Box, type ModalProps } from '@mantine/core';
import type { ReactNode } from 'react';

export const fittingModalStyles: ModalProps['styles'] = {
  content: { display: 'flex', flexDirection: 'column', overflow: 'hidden' },
  header: { flex: 'none' },
  body: { display: 'flex', flexDirection: 'column', flex: '1 1 auto', minHeight: 0, gap: 'var(--mantine-spacing-md)' },
};

/** The part of a fitting dialog that scrolls. */
export function DialogMiddle({ children }: { children: ReactNode }) {
  return (
    <Box data-scroll-region style={{ flex: '1 1 auto', minHeight: 0, overflowY: 'auto', overflowX: 'hidden' }}>
      {children}
    </Box>
  );
}

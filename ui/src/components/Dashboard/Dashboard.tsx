// The main screen once a node is installed: the node's instance, its service state and the actions.
import { Box, Container, Stack } from '@mantine/core';
import { useState } from 'react';
import { ImportKeyDialog } from '../ImportKeyDialog/ImportKeyDialog';
import { SettingsModal } from '../SettingsModal/SettingsModal';
import { ActionTiles } from './ActionTiles';
import { DeleteConfirmation } from './DeleteConfirmation';
import { HeaderCard } from './HeaderCard';
import { memoryBounds } from './memory';
import { MemoryDialog } from './MemoryDialog';
import { useNode } from './useNode';
import { useNodeActions } from './useNodeActions';

export {
  DEFAULT_INSTANCE_NAME,
  FAILED_AGAIN_MS,
  LIST_AGAIN_MS,
  LOAD_LIMIT_MS,
  QUESTION_LIMIT_MS,
  NOT_FOUND_NOTICE,
  REFRESH_INTERVAL_MS,
  SERVICE_LOOK_MS,
  SERVICE_WAIT_MS,
  SETTLE_MS,
  SHUTDOWN_LIMIT_MS,
  START_WAIT_MS,
} from './nodeModel';

export function Dashboard() {
  const node = useNode();
  const run = useNodeActions(node);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  const { instance, status, loading, notice, badge } = node.view;

  return (
    // Spaced so that all tiles fit the window without scrolling.
    <Box mih="90vh" py="xs" data-testid="dashboard" style={{ display: 'flex', alignItems: 'center' }}>
      <Container size="md" w="100%">
        <Stack align="center" gap="md">
          <HeaderCard
            loading={loading}
            instance={instance}
            status={status}
            notice={notice}
            badge={badge}
            onReturnToOnboarding={run.returnToOnboarding}
          />
          {instance && (
            <ActionTiles
              view={node.view}
              run={run}
              open={{
                settings: () => setSettingsOpen(true),
                importKey: () => setImportOpen(true),
                deleteNode: () => setDeleteOpen(true),
              }}
            />
          )}
        </Stack>
      </Container>
      <SettingsModal opened={settingsOpen} onClose={() => setSettingsOpen(false)} />
      <ImportKeyDialog
        opened={importOpen}
        onClose={() => setImportOpen(false)}
        onImportSuccess={run.imported}
      />
      <MemoryDialog
        opened={run.memory.opened}
        onClose={run.memory.close}
        onApply={run.memory.apply}
        applying={run.memory.applying}
        value={run.memory.choice}
        onChange={run.memory.setChoice}
        bounds={memoryBounds(run.memory.ramTotal)}
      />
      <DeleteConfirmation
        opened={deleteOpen}
        onClose={() => setDeleteOpen(false)}
        onConfirm={() => {
          setDeleteOpen(false);
          run.confirmDelete();
        }}
        deleting={node.view.tiles.delete.busy}
      />
    </Box>
  );
}

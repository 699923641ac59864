// The dashboard's eleven tiles: what each shows, when it is disabled, and what it calls.
import { Grid, Loader, Stack, Text, Tooltip } from '@mantine/core';
import {
  IconChartBar,
  IconFileImport,
  IconKey,
  IconPlayerPlay,
  IconPlayerStop,
  IconReload,
  IconServerBolt,
  IconSettings,
  IconTerminal,
  IconTerminal2,
  IconTrash,
  IconWorld,
} from '@tabler/icons-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { DASHBOARD_NODES_URL, NODE_WEB_INTERFACE_URL } from '../../constants/links';
import { HoverActionIcon } from './HoverActionIcon';
import type { useNodeActions } from './useNodeActions';
import type { Actions } from './useNodeState';

interface Tile {
  id: string;
  label: string;
  tooltip: string;
  color: string;
  icon: ReactNode;
  onClick: () => void;
  disabled: boolean;
  busy: boolean;
}

export interface TileOpeners {
  settings: () => void;
  importKey: () => void;
  deleteNode: () => void;
}

interface ActionTilesProps {
  running: boolean;
  active: boolean;
  loading: boolean;
  actions: Actions;
  run: ReturnType<typeof useNodeActions>;
  open: TileOpeners;
}

const tileIcon = { size: 20, stroke: 1.5 } as const;

export function ActionTiles({ running, active, loading, actions, run, open }: ActionTilesProps) {
  const { t } = useTranslation();
  const blocked = loading || Object.values(actions).some(Boolean);
  const needsRunning = !running || blocked;
  const tile = (id: string, label: string, tooltip: string, color: string, icon: ReactNode, onClick: () => void, disabled = false, busy = false): Tile => ({
    id,
    label: t(label),
    tooltip: t(tooltip),
    color,
    icon,
    onClick,
    disabled,
    busy,
  });

  const tiles: Tile[] = [
    tile(
      'start-stop',
      active ? 'dashboard.buttons.stop' : 'dashboard.buttons.start',
      active ? 'dashboard.tooltips.stopNode' : 'dashboard.tooltips.startNode',
      active ? '#EF4444' : '#10B981',
      active ? <IconPlayerStop {...tileIcon} /> : <IconPlayerPlay {...tileIcon} />,
      () => void (active ? run.stopNode() : run.startNode()),
      blocked,
      active ? actions.stopping : actions.starting,
    ),
    tile('restart', 'dashboard.buttons.restart', 'dashboard.tooltips.restartNode', '#F59E0B', <IconReload {...tileIcon} />, () => void run.restartNode(), needsRunning, actions.restarting),
    tile('logs', 'dashboard.buttons.logs', 'dashboard.tooltips.viewLogs', '#8B5CF6', <IconTerminal {...tileIcon} />, () => void run.openLogs()),
    tile('terminal', 'dashboard.buttons.terminal', 'dashboard.tooltips.openTerminal', '#06B6D4', <IconTerminal2 {...tileIcon} />, () => void run.openTerminal(), needsRunning),
    tile('export-key', 'dashboard.buttons.exportKey', 'dashboard.tooltips.exportIdentity', '#10A5F5', <IconKey {...tileIcon} />, () => void run.exportKey(), needsRunning),
    tile('import-key', 'dashboard.buttons.importKey', 'dashboard.tooltips.importIdentity', '#8B5CF6', <IconFileImport {...tileIcon} />, open.importKey, needsRunning),
    tile('memory', 'dashboard.buttons.configureMemory', 'dashboard.tooltips.configureMemory', '#22C55E', <IconServerBolt {...tileIcon} />, () => void run.memory.open(), blocked, actions.changingMemory),
    tile('stats', 'dashboard.buttons.stats', 'dashboard.tooltips.viewStats', '#059669', <IconChartBar {...tileIcon} />, () => void run.openBrowser(DASHBOARD_NODES_URL, 'Failed to open stats webpage: ')),
    tile('node-ui', 'dashboard.buttons.nodeUi', 'dashboard.tooltips.openNodeUi', '#0EA5E9', <IconWorld {...tileIcon} />, () => void run.openBrowser(NODE_WEB_INTERFACE_URL, 'Failed to open node UI: '), needsRunning || !active),
    tile('settings', 'dashboard.buttons.settings', 'dashboard.tooltips.openSettings', '#6B7280', <IconSettings {...tileIcon} />, open.settings),
    tile('delete', 'dashboard.buttons.delete', 'dashboard.tooltips.deleteNode', '#DC2626', <IconTrash {...tileIcon} />, open.deleteNode, blocked, actions.deleting),
  ];

  return (
    <Grid justify="center" w="100%" columnGap="md" rowGap={8}>
      {tiles.map((tile) => (
        <Grid.Col key={tile.id} span={{ base: 6, sm: 2 }}>
          <Stack align="center" gap={4}>
            <Tooltip label={tile.tooltip} position="bottom" withArrow>
              <HoverActionIcon
                color={tile.color}
                size={60}
                radius="lg"
                aria-label={tile.label}
                data-tile={tile.id}
                disabled={tile.disabled}
                onClick={tile.onClick}
                style={{ opacity: tile.disabled ? 0.4 : 1, borderWidth: 1.5, transition: 'all 0.2s ease' }}
              >
                {tile.busy ? <Loader size="sm" color={tile.color} /> : tile.icon}
              </HoverActionIcon>
            </Tooltip>
            <Text size="sm" ta="center" c={tile.disabled ? 'dimmed' : 'white'}>
              {tile.busy ? t('common.loading') : tile.label}
            </Text>
          </Stack>
        </Grid.Col>
      ))}
    </Grid>
  );
}

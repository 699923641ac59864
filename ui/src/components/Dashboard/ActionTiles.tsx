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
import type { NodeView, TileId } from './nodeModel';
import type { NodeActions } from './useNodeActions';

interface Tile {
  id: TileId;
  label: string;
  tooltip: string;
  color: string;
  icon: ReactNode;
  onClick: () => void;
}

export interface TileOpeners {
  settings: () => void;
  importKey: () => void;
  deleteNode: () => void;
}

interface ActionTilesProps {
  view: NodeView;
  run: NodeActions;
  open: TileOpeners;
}

const tileIcon = { size: 20, stroke: 1.5 } as const;

export function ActionTiles({ view, run, open }: ActionTilesProps) {
  const { t } = useTranslation();
  const stop = view.startStop === 'stop';
  const tile = (id: TileId, label: string, tooltip: string, color: string, icon: ReactNode, onClick: () => void): Tile => ({
    id,
    label: t(label),
    tooltip: t(tooltip),
    color,
    icon,
    onClick,
  });

  const tiles: Tile[] = [
    tile(
      'start-stop',
      stop ? 'dashboard.buttons.stop' : 'dashboard.buttons.start',
      stop ? 'dashboard.tooltips.stopNode' : 'dashboard.tooltips.startNode',
      stop ? '#EF4444' : '#10B981',
      stop ? <IconPlayerStop {...tileIcon} /> : <IconPlayerPlay {...tileIcon} />,
      stop ? run.stopNode : run.startNode,
    ),
    tile('restart', 'dashboard.buttons.restart', 'dashboard.tooltips.restartNode', '#F59E0B', <IconReload {...tileIcon} />, run.restartNode),
    tile('logs', 'dashboard.buttons.logs', 'dashboard.tooltips.viewLogs', '#8B5CF6', <IconTerminal {...tileIcon} />, () => void run.openLogs()),
    tile('terminal', 'dashboard.buttons.terminal', 'dashboard.tooltips.openTerminal', '#06B6D4', <IconTerminal2 {...tileIcon} />, () => void run.openTerminal()),
    tile('export-key', 'dashboard.buttons.exportKey', 'dashboard.tooltips.exportIdentity', '#10A5F5', <IconKey {...tileIcon} />, () => void run.exportKey()),
    tile('import-key', 'dashboard.buttons.importKey', 'dashboard.tooltips.importIdentity', '#8B5CF6', <IconFileImport {...tileIcon} />, open.importKey),
    tile('memory', 'dashboard.buttons.configureMemory', 'dashboard.tooltips.configureMemory', '#22C55E', <IconServerBolt {...tileIcon} />, () => void run.memory.open()),
    tile('stats', 'dashboard.buttons.stats', 'dashboard.tooltips.viewStats', '#059669', <IconChartBar {...tileIcon} />, () => void run.openBrowser(DASHBOARD_NODES_URL, 'Failed to open stats webpage: ')),
    tile('node-ui', 'dashboard.buttons.nodeUi', 'dashboard.tooltips.openNodeUi', '#0EA5E9', <IconWorld {...tileIcon} />, () => void run.openBrowser(NODE_WEB_INTERFACE_URL, 'Failed to open node UI: ')),
    tile('settings', 'dashboard.buttons.settings', 'dashboard.tooltips.openSettings', '#6B7280', <IconSettings {...tileIcon} />, open.settings),
    tile('delete', 'dashboard.buttons.delete', 'dashboard.tooltips.deleteNode', '#DC2626', <IconTrash {...tileIcon} />, open.deleteNode),
  ];

  return (
    <Grid justify="center" w="100%" columnGap="md" rowGap={8}>
      {tiles.map((tile) => {
        const { held, busy } = view.tiles[tile.id];
        const disabled = held !== null;
        return (
          <Grid.Col key={tile.id} span={{ base: 6, sm: 2 }}>
            <Stack align="center" gap={4}>
              <Tooltip
                label={<TileTooltip text={tile.tooltip} held={held && t('dashboard.held.' + held)} />}
                position="bottom"
                withArrow
                multiline
                maw={240}
              >
                {/* A disabled button takes no pointer, so the tooltip listens on its wrapper. */}
                <span style={{ display: 'inline-block' }} data-tile-wrapper={tile.id}>
                  <HoverActionIcon
                    color={tile.color}
                    size={60}
                    radius="lg"
                    aria-label={tile.label}
                    data-tile={tile.id}
                    disabled={disabled}
                    onClick={tile.onClick}
                    style={{
                      opacity: disabled ? 0.4 : 1,
                      borderWidth: 1.5,
                      transition: 'all 0.2s ease',
                      pointerEvents: disabled ? 'none' : undefined,
                    }}
                  >
                    {busy ? <Loader size="sm" color={tile.color} /> : tile.icon}
                  </HoverActionIcon>
                </span>
              </Tooltip>
              <Text size="sm" ta="center" c={disabled ? 'dimmed' : 'white'}>
                {busy ? t('common.loading') : tile.label}
              </Text>
            </Stack>
          </Grid.Col>
        );
      })}
    </Grid>
  );
}

/** The tile's own tooltip and, for a held tile, why it is held. */
function TileTooltip({ text, held }: { text: string; held: string | null }) {
  if (!held) return text;
  return (
    <Stack gap={2} data-testid="held-reason">
      <Text size="sm">{text}</Text>
      <Text size="xs" c="dark.4">
        {held}
      </Text>
    </Stack>
  );
}

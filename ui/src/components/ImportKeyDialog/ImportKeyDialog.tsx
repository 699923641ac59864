// Copies an identity file, picked or dropped onto the window, into the node's instance.
import { Box, Loader, Modal, Stack, Text, UnstyledButton } from '@mantine/core';
import { IconFileImport, IconUpload } from '@tabler/icons-react';
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useBusy } from '../../hooks/useBusy';
import { onDragDrop, openDialog } from '../../platform';
import { storageService } from '../../services/storageService';
import { errorText } from '../../services/streaming';
import { wslService } from '../../services/wslService';
import { DialogFooter } from '../Dashboard/DialogFooter';
import { DialogTitle } from '../Dashboard/DialogTitle';
import { notifyFailure, notifySuccess, SUCCESS_CLOSE_MS } from '../Dashboard/notify';

export const DEFAULT_INSTANCE_NAME = 'tessnode';
export const IDENTITY_FILTER = { name: 'ident', extensions: ['ident'] };

/** Only identity files are taken, whatever the letter case of their extension. */
export function isIdentityFile(path: string): boolean {
  return path.toLowerCase().endsWith('.ident');
}

export interface ImportKeyDialogProps {
  opened: boolean;
  onClose: () => void;
  onImportSuccess: () => void;
}

const ICON_VIOLET = '#8B5CF6';

export function ImportKeyDialog({ opened, onClose, onImportSuccess }: ImportKeyDialogProps) {
  const { t, i18n } = useTranslation();
  // An outcome is told in the language shown when it comes, which may not be the one it began in.
  const say = (key: string) => i18n.t(key);
  // From the first pick or drop until the import has ended, further ones are ignored: a second
  // copy and its restart would run into the first. After a successful import the dialog stays
  // busy while it closes; it is free again when it opens next, unless an import is still under way
  // (the dialog can be closed and opened again meanwhile).
  const { busy, begin, end } = useBusy();
  const underWay = useRef(false);
  // The drop listener lives as long as the dialog is open; it must always call the latest import.
  const dropRef = useRef<(path: string) => void>(() => {});

  /** Runs one pick or drop to its end; `work` says whether the dialog is free at once afterwards. */
  const guarded = async (work: () => Promise<boolean>) => {
    if (!begin()) return;
    underWay.current = true;
    let free = true;
    try {
      free = await work();
    } finally {
      underWay.current = false;
      if (free) end();
    }
  };

  /** A picked or dropped file: only an identity file is copied. False after a successful copy. */
  const takeFile = async (path: string): Promise<boolean> => {
    if (!isIdentityFile(path)) {
      notifyFailure(say('importKeyDialog.invalidFileType'), say('importKeyDialog.invalidFileTypeMessage'), SUCCESS_CLOSE_MS);
      return true;
    }
    const instanceName = storageService.getNodeInstanceName() || DEFAULT_INSTANCE_NAME;
    try {
      const answer = await wslService.copyIdentityFileToWsl(instanceName, path);
      if (answer.success) {
        notifySuccess(
          say('dashboard.notifications.importSuccessful'),
          say('dashboard.notifications.importSuccessfulMessage'),
        );
        onClose();
        onImportSuccess();
        return false;
      }
      notifyFailure(say('dashboard.notifications.importFailed'), answer.message);
    } catch (error) {
      notifyFailure(say('dashboard.notifications.importError'), errorText(error));
    }
    return true;
  };
  dropRef.current = (path) => void guarded(() => takeFile(path));

  useEffect(() => {
    if (opened && !underWay.current) end();
  }, [opened, end]);

  useEffect(() => {
    if (!opened) return;
    let active = true;
    const pending = onDragDrop((payload) => {
      if (!active || payload.type !== 'drop' || !payload.paths?.length) return;
      dropRef.current(payload.paths[0]);
    });
    pending.catch((error: unknown) => console.error('Failed to listen for dropped files:', error));
    return () => {
      active = false;
      void pending.then((unlisten) => unlisten()).catch(() => undefined);
    };
  }, [opened]);

  const pickFile = () =>
    guarded(async () => {
      let selected: string | string[] | null;
      try {
        selected = await openDialog({ multiple: false, filters: [IDENTITY_FILTER] });
      } catch {
        notifyFailure(
          say('importKeyDialog.fileSelectionError'),
          say('importKeyDialog.fileSelectionErrorMessage'),
          SUCCESS_CLOSE_MS,
        );
        return true;
      }
      // The picker's filter can be got round by typing a name: the file is checked all the same.
      const path = Array.isArray(selected) ? selected[0] : selected;
      return path ? takeFile(path) : true;
    });

  return (
    <Modal
      opened={opened}
      onClose={onClose}
      centered
      size="md"
      title={<DialogTitle icon={<IconFileImport size={20} color={ICON_VIOLET} />}>{t('importKeyDialog.title')}</DialogTitle>}
    >
      <Stack gap="md">
        <Stack gap={4}>
          <Text size="sm">{t('importKeyDialog.description')}</Text>
          <Text size="sm" c="dimmed">
            {t('importKeyDialog.replacementNotice')}
          </Text>
        </Stack>
        <UnstyledButton
          w="100%"
          onClick={() => void pickFile()}
          disabled={busy}
          aria-busy={busy}
          data-testid="import-drop-zone"
        >
          <Box
            mih={200}
            p="md"
            style={{
              border: '2px dashed #666',
              borderRadius: 12,
              background: 'rgba(255, 255, 255, 0.05)',
              display: 'flex',
              flexDirection: 'column',
              alignItems: 'center',
              justifyContent: 'center',
              gap: 8,
              textAlign: 'center',
            }}
          >
            {busy ? <Loader size={48} color={ICON_VIOLET} /> : <IconUpload size={48} color="#666" stroke={1.5} />}
            <Text fw={500}>{t('importKeyDialog.clickToSelect')}</Text>
            <Text size="sm" c="dimmed">
              {t('importKeyDialog.supportedFormat')}
            </Text>
            <Text size="xs" c="dimmed">
              {t('importKeyDialog.dragDropHint')}
            </Text>
          </Box>
        </UnstyledButton>
        <DialogFooter onCancel={onClose} />
      </Stack>
    </Modal>
  );
}

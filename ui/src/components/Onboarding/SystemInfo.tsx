// The computer's operating-system values and the five requirement checks, run one after another.
import { Alert, Badge, Box, Divider, Group, Loader, Stack, Text, Title } from '@mantine/core';
import {
  IconAlertTriangle,
  IconCircleCheck,
  IconCircleX,
  IconHelpCircle,
  IconInfoCircle,
} from '@tabler/icons-react';
import { useCallback, useEffect, useImperativeHandle, useRef, useState, type Ref } from 'react';
import { useTranslation } from 'react-i18next';
import { alertColors } from '../../theme';
import { SYSTEM_REQUIREMENTS, isWsl2Supported } from '../../services/systemRequirements';
import { systemResourceService } from '../../services/systemResourceService';
import type { SystemPlatformInfo, WindowsVersionDetails } from '../../services/types';
import { wslService } from '../../services/wslService';

export interface SystemCheckSummary {
  isWindows: boolean;
  architectureSupported: boolean;
  virtualizationEnabled: boolean;
  wslAvailable: boolean;
  diskSpaceAvailable: boolean;
}

export interface SystemInfoHandle {
  refresh: () => Promise<void>;
  recheckRequirements: () => Promise<void>;
}

type Tri = boolean | null;

interface RequirementStates {
  windowsVersionSupported: Tri;
  architectureSupported: Tri;
  virtualizationEnabled: Tri;
  wslInstalled: Tri;
  diskSpaceAvailable: Tri;
}

const PENDING: RequirementStates = {
  windowsVersionSupported: null,
  architectureSupported: null,
  virtualizationEnabled: null,
  wslInstalled: null,
  diskSpaceAvailable: null,
};

type CheckingFlag = 'checkingArch' | 'checkingVirt' | 'checkingWsl' | 'checkingDisk';
const NOT_CHECKING: Record<CheckingFlag, boolean> = {
  checkingArch: false,
  checkingVirt: false,
  checkingWsl: false,
  checkingDisk: false,
};

const ROWS: Array<{ key: keyof RequirementStates; label: string; flag: CheckingFlag | null; passed: string; failed: string }> = [
  {
    key: 'windowsVersionSupported',
    label: 'systemInfo.windowsVersionSupport',
    flag: null,
    passed: 'systemInfo.windowsVersionSupported',
    failed: 'systemInfo.windowsVersionNotSupported',
  },
  {
    key: 'architectureSupported',
    label: 'systemInfo.systemArchitecture',
    flag: 'checkingArch',
    passed: 'systemInfo.architectureCompatible',
    failed: 'systemInfo.architectureNotCompatible',
  },
  {
    key: 'virtualizationEnabled',
    label: 'systemInfo.virtualizationSupport',
    flag: 'checkingVirt',
    passed: 'systemInfo.virtualizationEnabled',
    failed: 'systemInfo.virtualizationDisabled',
  },
  {
    key: 'wslInstalled',
    label: 'systemInfo.wslInstallation',
    flag: 'checkingWsl',
    passed: 'systemInfo.wslInstalled',
    failed: 'systemInfo.wslNotInstalled',
  },
  {
    key: 'diskSpaceAvailable',
    label: 'systemInfo.diskSpaceAvailable',
    flag: 'checkingDisk',
    passed: 'systemInfo.diskSufficient',
    failed: 'systemInfo.diskInsufficient',
  },
];

export interface SystemInfoProps {
  darkMode?: boolean;
  showRequirements?: boolean;
  onRequirementsChange?: (allMet: boolean) => void;
  onSystemChecksComplete?: (summary: SystemCheckSummary) => void;
  ref?: Ref<SystemInfoHandle>;
}

interface Loaded {
  info: SystemPlatformInfo;
  details: WindowsVersionDetails | null;
}

export function SystemInfo({
  darkMode = false,
  showRequirements = false,
  onRequirementsChange,
  onSystemChecksComplete,
  ref,
}: SystemInfoProps) {
  const { t } = useTranslation();
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loading, setLoading] = useState(true);
  const [requirements, setRequirements] = useState<RequirementStates>(PENDING);
  const [checkingFlags, setCheckingFlags] = useState(NOT_CHECKING);
  const values = useRef<Loaded | null>(null);
  const callbacks = useRef({ onRequirementsChange, onSystemChecksComplete });
  callbacks.current = { onRequirementsChange, onSystemChecksComplete };
  const alive = useRef(true);

  const checkSystemRequirements = useCallback(async (info: SystemPlatformInfo) => {
    console.log('=== checkSystemRequirements started ===');
    setRequirements(PENDING);
    const found = { ...PENDING };
    const record = (key: keyof RequirementStates, value: boolean) => {
      found[key] = value;
      setRequirements((r) => ({ ...r, [key]: value }));
    };
    const checkingOn = (flag: CheckingFlag, on: boolean) => setCheckingFlags((f) => ({ ...f, [flag]: on }));
    try {
      const isWindows = info.platform === 'windows';
      record('windowsVersionSupported', isWindows && isWsl2Supported(info.version));

      checkingOn('checkingArch', true);
      record('architectureSupported', (await wslService.checkArchitectureSupport()).success);
      checkingOn('checkingArch', false);

      checkingOn('checkingVirt', true);
      record('virtualizationEnabled', (await wslService.checkVirtualizationEnabled()).success);
      checkingOn('checkingVirt', false);

      checkingOn('checkingWsl', true);
      record('wslInstalled', (await wslService.checkWslAvailable()).success);
      checkingOn('checkingWsl', false);

      checkingOn('checkingDisk', true);
      const { MIN_DISK_SPACE_GB } = SYSTEM_REQUIREMENTS;
      const drives = await systemResourceService.getAllDrivesSpace(MIN_DISK_SPACE_GB);
      let diskOk: boolean;
      if (drives.success) {
        diskOk = drives.drives.some((d) => d.meetsRequirements);
      } else {
        const c = await systemResourceService.getDiskSpace();
        diskOk = c.success && c.freeGB >= MIN_DISK_SPACE_GB;
      }
      record('diskSpaceAvailable', diskOk);
      checkingOn('checkingDisk', false);

      const summary: SystemCheckSummary = {
        isWindows,
        architectureSupported: found.architectureSupported === true,
        virtualizationEnabled: found.virtualizationEnabled === true,
        wslAvailable: found.wslInstalled === true,
        diskSpaceAvailable: diskOk,
      };
      // The page may have moved on while the checks ran.
      if (!alive.current) return;
      callbacks.current.onRequirementsChange?.(
        summary.isWindows &&
          summary.architectureSupported &&
          summary.virtualizationEnabled &&
          summary.wslAvailable &&
          summary.diskSpaceAvailable,
      );
      callbacks.current.onSystemChecksComplete?.(summary);
    } catch (error) {
      console.error('Failed to check system requirements:', error);
    } finally {
      setCheckingFlags(NOT_CHECKING);
    }
  }, []);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const info = await wslService.getSystemInfo();
      const details = info.platform === 'windows' ? await wslService.getDetailedWindowsInfo() : null;
      values.current = { info, details };
      setLoaded(values.current);
      if (showRequirements) await checkSystemRequirements(info);
    } catch (error) {
      console.error('Failed to fetch system info:', error);
    } finally {
      setLoading(false);
    }
  }, [showRequirements, checkSystemRequirements]);

  const recheckRequirements = useCallback(async () => {
    if (!values.current || !showRequirements) {
      console.log('Not calling checkSystemRequirements - missing conditions');
      return;
    }
    await checkSystemRequirements(values.current.info);
  }, [showRequirements, checkSystemRequirements]);

  useImperativeHandle(ref, () => ({ refresh: load, recheckRequirements }), [load, recheckRequirements]);

  useEffect(() => {
    alive.current = true;
    void load();
    return () => {
      alive.current = false;
    };
    // Loaded once when shown; `refresh` loads again on request.
  }, []);

  const secondary = darkMode ? 'gray.5' : 'dimmed';
  const textColor = darkMode ? 'white' : undefined;
  const info = loaded?.info;
  const details = loaded?.details;
  const r = requirements;
  const wslOnlyMissing =
    r.wslInstalled === false &&
    r.windowsVersionSupported === true &&
    r.architectureSupported === true &&
    r.virtualizationEnabled === true;

  const alerts = [
    r.virtualizationEnabled === false && (
      <Alert key="virt" color={alertColors.warning} variant="light" icon={<IconAlertTriangle size={16} />}>
        {t('systemInfo.virtualizationBios')}
      </Alert>
    ),
    r.windowsVersionSupported === false && (
      <Alert key="version" color="red" variant="light" icon={<IconCircleX size={16} />}>
        {t('systemInfo.windowsVersionUnsupported')}
      </Alert>
    ),
    r.diskSpaceAvailable === false && (
      <Alert key="disk" color="red" variant="light" icon={<IconCircleX size={16} />}>
        {t('systemInfo.diskSpaceInsufficient', { minDiskGB: SYSTEM_REQUIREMENTS.MIN_DISK_SPACE_GB })}
      </Alert>
    ),
    r.architectureSupported === false && (
      <Alert key="arch" color="red" variant="light" icon={<IconCircleX size={16} />}>
        {t('systemInfo.architectureUnsupported')}
      </Alert>
    ),
    wslOnlyMissing && (
      <Alert key="wsl" color="blue" variant="light" icon={<IconInfoCircle size={16} />}>
        {t('systemInfo.wslNotInstalledInfo')}
      </Alert>
    ),
  ].filter(Boolean);

  return (
    <Box
      maw="100%"
      c={textColor}
      style={{ background: darkMode ? 'transparent' : undefined }}
      data-testid="system-info"
    >
      <Group gap="xs" mb="sm">
        <IconInfoCircle size={20} />
        <Title order={4} c={textColor}>
          {t('systemInfo.title')}
        </Title>
      </Group>

      {info ? (
        <Group gap="xs" wrap="wrap">
          {info.platform !== 'windows' ? (
            <>
              <Text size="sm" c={secondary}>
                {t('systemInfo.platform')}:
              </Text>
              <Badge color="gray" tt="none">
                {info.platform}
              </Badge>
            </>
          ) : (
            details && (
              <>
                <Text size="sm" c={secondary}>
                  {t('systemInfo.version')}:
                </Text>
                <Badge color={details.isWindows11 ? 'blue' : 'cyan'}>
                  {t(details.isWindows11 ? 'systemInfo.windows11' : 'systemInfo.windows10')}
                </Badge>
                <Badge color="gray" variant="light">
                  {t('systemInfo.build') + ' ' + details.buildNumber}
                </Badge>
              </>
            )
          )}
          <Text size="sm" c={secondary} ml="xs">
            {t('systemInfo.architecture')}:
          </Text>
          {/* As the system gives it: a badge would upper-case it. */}
          <Badge color="violet" tt="none" data-testid="arch-badge">
            {info.arch}
          </Badge>
        </Group>
      ) : loading ? (
        <Group gap="xs">
          <Loader size="sm" />
          <Text size="sm" c={secondary}>
            {t('systemInfo.loading')}
          </Text>
        </Group>
      ) : (
        <Text size="sm" c={secondary}>
          {t('systemInfo.notAvailable')}
        </Text>
      )}

      {showRequirements && (
        <>
          <Divider my="sm" />
          <Title order={5} mb="xs" c={textColor}>
            {t('systemInfo.requirements')}
          </Title>
          <Stack gap={6}>
            {ROWS.map((row) => {
              const value = r[row.key];
              const busy = row.flag !== null && checkingFlags[row.flag];
              return (
                // The label gives way (it wraps) so that the row never grows wider than the card.
                <Group key={row.key} justify="space-between" wrap="nowrap" data-testid={`requirement-${row.key}`}>
                  <Text size="sm" style={{ minWidth: 0, flex: '1 1 auto' }}>
                    {t(row.label)}:
                  </Text>
                  {busy ? (
                    <Group gap={6} wrap="nowrap" style={{ flex: 'none' }}>
                      <Loader size={14} />
                      <Text size="sm" c={secondary}>
                        {t('common.loading')}
                      </Text>
                    </Group>
                  ) : value === true ? (
                    <Group gap={6} wrap="nowrap" style={{ flex: 'none' }}>
                      <IconCircleCheck size={16} color="var(--mantine-color-green-5)" />
                      <Text size="sm" c="green">
                        {t(row.passed)}
                      </Text>
                    </Group>
                  ) : value === false ? (
                    <Group gap={6} wrap="nowrap" style={{ flex: 'none' }}>
                      <IconCircleX size={16} color="var(--mantine-color-red-5)" />
                      <Text size="sm" c="red">
                        {t(row.failed)}
                      </Text>
                    </Group>
                  ) : (
                    <Group gap={6} wrap="nowrap" style={{ flex: 'none' }}>
                      <IconHelpCircle size={16} color="var(--mantine-color-gray-5)" />
                      <Text size="sm" c={secondary}>
                        {t('systemInfo.unknown')}
                      </Text>
                    </Group>
                  )}
                </Group>
              );
            })}
          </Stack>
          {alerts.length > 0 && (
            <Stack gap="xs" mt="sm">
              {alerts}
            </Stack>
          )}
        </>
      )}
    </Box>
  );
}

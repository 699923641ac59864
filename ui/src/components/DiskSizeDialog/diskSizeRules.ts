// The size choices the dialog offers and when it lets the user go on. GB are the program's units.
import { SYSTEM_REQUIREMENTS } from '../../services/systemRequirements';
import type { DiskSpaceInfo, RamInfo } from '../../services/systemResourceService';

const { MIN_DISK_SPACE_GB, MIN_RAM_GB, DEFAULT_DISK_ALLOCATION_PERCENT, SYSTEM_RESERVED_RAM_GB } =
  SYSTEM_REQUIREMENTS;

export interface Bounds {
  min: number;
  max: number;
  step: number;
}

/** Without figures the choice stays within sizes that suit most computers. */
const UNREAD_DISK_MAX_GB = 500;
const UNREAD_RAM_MAX_GB = 12;

export const isRead = (figures: DiskSpaceInfo | RamInfo | null | undefined): boolean => figures?.success === true;

export function diskBounds(disk: DiskSpaceInfo | null): Bounds {
  const max = isRead(disk)
    ? Math.max(MIN_DISK_SPACE_GB, Math.floor(DEFAULT_DISK_ALLOCATION_PERCENT * disk!.freeGB))
    : UNREAD_DISK_MAX_GB;
  return { min: MIN_DISK_SPACE_GB, max, step: 10 };
}

export function ramBounds(ram: RamInfo | null): Bounds {
  if (!isRead(ram)) return { min: MIN_RAM_GB, max: UNREAD_RAM_MAX_GB, step: 1 };
  const total = ram!.totalRamGB;
  return {
    min: Math.max(MIN_RAM_GB, Math.ceil(0.5 * total)),
    max: Math.max(MIN_RAM_GB, total - SYSTEM_RESERVED_RAM_GB),
    step: 1,
  };
}

/** Three quarters of the RAM, but always leaving Windows its share. */
export function suggestedRam(totalRamGB: number): number {
  return Math.min(
    Math.max(MIN_RAM_GB, Math.ceil(0.75 * totalRamGB)),
    Math.max(MIN_RAM_GB, totalRamGB - SYSTEM_RESERVED_RAM_GB),
  );
}

const DRIVE_PREFIX = /^[A-Za-z]:/;

/** The root whose figures count for a location; empty for the default location. */
export function measuredRoot(location: string): string {
  if (location.trim() === '') return '';
  // A network path or a relative one lands on the system drive's figures.
  return DRIVE_PREFIX.test(location) ? location.slice(0, 2) + '\\' : 'C:\\';
}

export function driveLetter(location: string): string {
  return DRIVE_PREFIX.test(location) ? location[0].toUpperCase() : 'C';
}

export type ConfirmBlock =
  | { key: 'diskSizeDialog.driveAccessError' }
  | { key: 'diskSizeDialog.driveIneligible'; values: { drive: string; available: string; minDiskGB: number } }
  | { key: 'diskSizeDialog.insufficientSpace'; values: { required: number; available: string } }
  | { key: 'diskSizeDialog.requirementsNotMet' };

/** Why the user may not confirm yet, or null when the choice can be installed. */
export function confirmBlock(
  disk: DiskSpaceInfo | null,
  diskSize: number,
  ramSize: number,
  location: string,
): ConfirmBlock | null {
  if (!isRead(disk)) return { key: 'diskSizeDialog.driveAccessError' };
  const free = disk!.freeGB;
  if (free < MIN_DISK_SPACE_GB) {
    return {
      key: 'diskSizeDialog.driveIneligible',
      values: { drive: driveLetter(location), available: free.toFixed(1), minDiskGB: MIN_DISK_SPACE_GB },
    };
  }
  if (diskSize > free) {
    return { key: 'diskSizeDialog.insufficientSpace', values: { required: diskSize, available: free.toFixed(1) } };
  }
  if (diskSize < MIN_DISK_SPACE_GB || ramSize < MIN_RAM_GB) return { key: 'diskSizeDialog.requirementsNotMet' };
  return null;
}

import { describe, expect, it } from 'vitest';
import type { DiskSpaceInfo, RamInfo } from '../../services/systemResourceService';
import { confirmBlock, diskBounds, driveLetter, measuredRoot, ramBounds, suggestedRam } from './diskSizeRules';

const disk = (freeGB: number): DiskSpaceInfo => ({ success: true, freeGB, totalGB: 1000, freeBytes: 0, totalBytes: 0 });
const ram = (totalRamGB: number): RamInfo => ({ success: true, totalRamGB });
const unreadDisk: DiskSpaceInfo = { success: false, freeGB: 0, totalGB: 0, freeBytes: 0, totalBytes: 0, error: 'x' };

describe('size bounds', () => {
  it.each([
    // total RAM, minimum, maximum, chosen
    [15, 8, 11, 11],
    [8, 4, 4, 4],
    [6, 4, 4, 4],
    [32, 16, 28, 24],
  ])('RAM of %d GB: bounds %d to %d, chosen %d', (total, min, max, chosen) => {
    expect(ramBounds(ram(total))).toEqual({ min, max, step: 1 });
    expect(suggestedRam(total)).toBe(chosen);
  });

  it.each([
    [210.6, 202],
    [1000, 950],
    [150, 202],
  ])('free space of %d GB allows disk sizes from 202 up to %d', (free, max) => {
    expect(diskBounds(disk(free))).toEqual({ min: 202, max, step: 10 });
  });

  it('falls back to fixed bounds without figures', () => {
    expect(diskBounds(null)).toEqual({ min: 202, max: 500, step: 10 });
    expect(diskBounds(unreadDisk)).toEqual({ min: 202, max: 500, step: 10 });
    expect(ramBounds(null)).toEqual({ min: 4, max: 12, step: 1 });
    expect(ramBounds({ success: false, totalRamGB: 0 })).toEqual({ min: 4, max: 12, step: 1 });
  });
});

describe('location', () => {
  it.each([
    ['', '', 'C'],
    ['   ', '', 'C'],
    ['D:\\nodes', 'D:\\', 'D'],
    ['e:', 'e:\\', 'E'],
    ['\\\\server\\share', 'C:\\', 'C'],
    ['nodes\\here', 'C:\\', 'C'],
  ])('%j is measured on %j and shown as drive %s', (location, root, letter) => {
    expect(measuredRoot(location)).toBe(root);
    expect(driveLetter(location)).toBe(letter);
  });
});

describe('confirm rule', () => {
  it.each([
    // figures, disk size, RAM, location, the reason or null
    [null, 202, 8, '', 'diskSizeDialog.driveAccessError'],
    [unreadDisk, 202, 8, '', 'diskSizeDialog.driveAccessError'],
    [disk(180.4), 202, 8, 'D:\\nodes', 'diskSizeDialog.driveIneligible'],
    [disk(250), 260, 8, '', 'diskSizeDialog.insufficientSpace'],
    [disk(250), 150, 8, '', 'diskSizeDialog.requirementsNotMet'],
    [disk(250), 202, 3, '', 'diskSizeDialog.requirementsNotMet'],
    [disk(202), 202, 4, '', null],
    [disk(1000), 950, 24, '', null],
  ])('%j with %d GB disk and %d GB RAM: %s', (figures, size, ramSize, location, reason) => {
    expect(confirmBlock(figures, size, ramSize, location)?.key ?? null).toBe(reason);
  });

  it('names the drive and the free space with one decimal', () => {
    expect(confirmBlock(disk(180.4), 202, 8, 'd:\\nodes')).toEqual({
      key: 'diskSizeDialog.driveIneligible',
      values: { drive: 'D', available: '180.4', minDiskGB: 202 },
    });
    expect(confirmBlock(disk(250), 260, 8, '')).toEqual({
      key: 'diskSizeDialog.insufficientSpace',
      values: { required: 260, available: '250.0' },
    });
  });
});

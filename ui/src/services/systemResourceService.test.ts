import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { systemResourceService } from './systemResourceService';

const ok = (message: string) => ({ answer: { success: true, message, error_code: null, diagnostics: null } });
const refused = (message: string) => ({ answer: { success: false, message, error_code: -1, diagnostics: null } });

describe('systemResourceService', () => {
  it('reads the path report of drive C:', async () => {
    const fake = installFakeBridge().on(
      'get_disk_space_for_path',
      ok('{"free_gb": 250.12, "total_gb": 476.34, "free_bytes": 268564996096, "total_bytes": 511468097536}'),
    );
    expect(await systemResourceService.getDiskSpace()).toEqual({
      success: true,
      freeGB: 250.12,
      totalGB: 476.34,
      freeBytes: 268564996096,
      totalBytes: 511468097536,
    });
    expect(fake.callsOf('get_disk_space_for_path')).toEqual([{ drivePath: 'C:\\' }]);
  });

  it('turns the drive list into the page records and sends the minimum', async () => {
    const fake = installFakeBridge().on(
      'get_all_drives_space',
      ok('[{"drive":"C","free_gb":150.5,"meets_requirements":false,"path":"C:\\\\","total_gb":476.0},' +
        '{"drive":"D","free_gb":900.0,"meets_requirements":true,"path":"D:\\\\","total_gb":931.5}]'),
    );
    const result = await systemResourceService.getAllDrivesSpace(202);
    expect(fake.callsOf('get_all_drives_space')).toEqual([{ minDiskGb: 202 }]);
    expect(result).toEqual({
      success: true,
      drives: [
        { drive: 'C', path: 'C:\\', freeGB: 150.5, totalGB: 476, meetsRequirements: false },
        { drive: 'D', path: 'D:\\', freeGB: 900, totalGB: 931.5, meetsRequirements: true },
      ],
    });
  });

  it('accepts an empty drive list', async () => {
    installFakeBridge().on('get_all_drives_space', ok('[]'));
    expect(await systemResourceService.getAllDrivesSpace(202)).toEqual({ success: true, drives: [] });
  });

  it('reads the RAM report and writes the answer to the console', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    installFakeBridge().on('get_system_ram_gb', ok('{"total_ram_gb": 31}'));
    expect(await systemResourceService.getSystemRamGB()).toEqual({ success: true, totalRamGB: 31 });
    expect(log).toHaveBeenCalledWith('result', expect.objectContaining({ success: true }));
  });

  it('passes an unsuccessful answer on as the error with zero figures', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    installFakeBridge()
      .on('get_disk_space_for_path', refused('Failed to get disk space: access denied'))
      .on('get_all_drives_space', refused('no drives'))
      .on('get_system_ram_gb', refused('query failed'));
    expect(await systemResourceService.getDiskSpaceForPath('D:\\')).toEqual({
      success: false,
      freeGB: 0,
      totalGB: 0,
      freeBytes: 0,
      totalBytes: 0,
      error: 'Failed to get disk space: access denied',
    });
    expect(await systemResourceService.getAllDrivesSpace(202)).toEqual({ success: false, drives: [], error: 'no drives' });
    expect(await systemResourceService.getSystemRamGB()).toEqual({ success: false, totalRamGB: 0, error: 'query failed' });
  });

  it.each([
    ['a message that is not JSON', ok('Disk: 250 GB free')],
    ['a JSON value of the wrong shape', ok('null')],
    ['a rejected call', { reject: 'Command get_disk_space_for_path not found' }],
  ])('gives the failure form for %s', async (_label, script) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    installFakeBridge()
      .on('get_disk_space_for_path', script)
      .on('get_all_drives_space', script)
      .on('get_system_ram_gb', script);
    const disk = await systemResourceService.getDiskSpaceForPath('C:\\');
    const drives = await systemResourceService.getAllDrivesSpace(202);
    const ram = await systemResourceService.getSystemRamGB();
    expect(disk).toMatchObject({ success: false, freeGB: 0, totalGB: 0, freeBytes: 0, totalBytes: 0 });
    expect(disk.error).toMatch(/^Error getting disk space for path: ./);
    expect(drives).toMatchObject({ success: false, drives: [] });
    expect(drives.error).toMatch(/^Error getting all drives space: ./);
    expect(ram).toMatchObject({ success: false, totalRamGB: 0 });
    expect(ram.error).toMatch(/^Error getting system RAM: ./);
    expect(error.mock.calls.map((c) => c[0])).toEqual([
      'Error getting disk space for path:',
      'Error getting all drives space:',
      'Error getting system RAM:',
    ]);
  });
});

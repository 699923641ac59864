// Disk and RAM figures. The program sends them as JSON text inside the answer's `message`.
import { invoke } from '../platform';
import { errorText } from './streaming';
import type { CommandResult } from './types';

export interface DiskSpaceInfo {
  success: boolean;
  freeGB: number;
  totalGB: number;
  freeBytes: number;
  totalBytes: number;
  error?: string;
}

export interface DriveInfo {
  drive: string;
  path: string;
  freeGB: number;
  totalGB: number;
  meetsRequirements: boolean;
}

export interface DrivesSpaceInfo {
  success: boolean;
  drives: DriveInfo[];
  error?: string;
}

export interface RamInfo {
  success: boolean;
  totalRamGB: number;
  error?: string;
}

const NO_DISK = { freeGB: 0, totalGB: 0, freeBytes: 0, totalBytes: 0 };

function parseObject(text: string): Record<string, unknown> {
  const value: unknown = JSON.parse(text);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new Error('Unexpected report: ' + text);
  }
  return value as Record<string, unknown>;
}

async function getDiskSpaceForPath(drivePath: string): Promise<DiskSpaceInfo> {
  try {
    const answer = await invoke<CommandResult>('get_disk_space_for_path', { drivePath });
    if (!answer.success) return { success: false, ...NO_DISK, error: answer.message };
    const report = parseObject(answer.message);
    return {
      success: true,
      freeGB: report.free_gb as number,
      totalGB: report.total_gb as number,
      freeBytes: report.free_bytes as number,
      totalBytes: report.total_bytes as number,
    };
  } catch (error) {
    console.error('Error getting disk space for path:', error);
    return { success: false, ...NO_DISK, error: 'Error getting disk space for path: ' + errorText(error) };
  }
}

export const systemResourceService = {
  getDiskSpace(): Promise<DiskSpaceInfo> {
    return getDiskSpaceForPath('C:\\');
  },

  getDiskSpaceForPath,

  async getAllDrivesSpace(minDiskGb: number): Promise<DrivesSpaceInfo> {
    try {
      const answer = await invoke<CommandResult>('get_all_drives_space', { minDiskGb });
      if (!answer.success) return { success: false, drives: [], error: answer.message };
      const entries: unknown = JSON.parse(answer.message);
      if (!Array.isArray(entries)) throw new Error('Unexpected drive list: ' + answer.message);
      const drives = entries.map((entry: Record<string, unknown>) => ({
        drive: entry.drive as string,
        path: entry.path as string,
        freeGB: entry.free_gb as number,
        totalGB: entry.total_gb as number,
        meetsRequirements: entry.meets_requirements as boolean,
      }));
      return { success: true, drives };
    } catch (error) {
      console.error('Error getting all drives space:', error);
      return { success: false, drives: [], error: 'Error getting all drives space: ' + errorText(error) };
    }
  },

  async getSystemRamGB(): Promise<RamInfo> {
    try {
      const answer = await invoke<CommandResult>('get_system_ram_gb');
      console.log('result', answer);
      if (!answer.success) return { success: false, totalRamGB: 0, error: answer.message };
      return { success: true, totalRamGB: parseObject(answer.message).total_ram_gb as number };
    } catch (error) {
      console.error('Error getting system RAM:', error);
      return { success: false, totalRamGB: 0, error: 'Error getting system RAM: ' + errorText(error) };
    }
  },
};

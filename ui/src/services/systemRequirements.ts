// Thresholds shared by the requirements check, the installation and the dialogs. GB are the
// program's units (2^30 bytes).
export const SYSTEM_REQUIREMENTS = Object.freeze({
  MIN_DISK_SPACE_GB: 202,
  MIN_RAM_GB: 4,
  DEFAULT_DISK_ALLOCATION_PERCENT: 0.95,
  SYSTEM_RESERVED_RAM_GB: 4,
  DEFAULT_DISK_SIZE_GB: 202,
  DEFAULT_RAM_SIZE_GB: 8,
});

/** Windows 10 version 1903, the first build that runs WSL 2. */
export const WSL2_MIN_BUILD = 18362;
/** The first build named Windows 11. */
export const WINDOWS_11_MIN_BUILD = 22000;

export interface ParsedWindowsVersion {
  major: number;
  minor: number;
  build: number;
  valid: boolean;
}

export function parseWindowsVersion(version: string): ParsedWindowsVersion {
  const pieces = String(version).split('.');
  if (pieces.length < 3) return { major: 0, minor: 0, build: 0, valid: false };
  let valid = true;
  const [major, minor, build] = pieces.slice(0, 3).map((piece) => {
    const digits = /^[0-9]+/.exec(piece);
    if (!digits) {
      valid = false;
      return 0;
    }
    return parseInt(digits[0], 10);
  });
  return { major, minor, build, valid };
}

export function getWindowsFriendlyName(version: string): string {
  const v = parseWindowsVersion(version);
  if (v.valid && v.major === 10 && v.minor === 0) {
    const name = v.build >= WINDOWS_11_MIN_BUILD ? 'Windows 11' : 'Windows 10';
    return name + ' (Build ' + v.build + ')';
  }
  if (v.valid && v.major >= 11) return 'Windows ' + v.major + ' (Build ' + v.build + ')';
  return 'Windows (version ' + version + ')';
}

export function isWindows11Build(version: string): boolean {
  const v = parseWindowsVersion(version);
  if (!v.valid) return false;
  return (v.major === 10 && v.minor === 0 && v.build >= WINDOWS_11_MIN_BUILD) || v.major >= 11;
}

export function isWsl2Supported(version: string): boolean {
  const v = parseWindowsVersion(version);
  if (!v.valid) return false;
  return (v.major === 10 && v.minor === 0 && v.build >= WSL2_MIN_BUILD) || v.major >= 11;
}

export function getServiceStatusText(code: number): 'running' | 'stopped' {
  return code === 0 ? 'running' : 'stopped';
}

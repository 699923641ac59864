import { describe, expect, it } from 'vitest';
import {
  getServiceStatusText,
  getWindowsFriendlyName,
  isWindows11Build,
  isWsl2Supported,
  parseWindowsVersion,
} from './systemRequirements';

describe('Windows version functions', () => {
  it.each([
    // version, friendly name, Windows 11, WSL 2
    ['10.0.22000', 'Windows 11 (Build 22000)', true, true],
    ['10.0.21999', 'Windows 10 (Build 21999)', false, true],
    ['10.0.18362', 'Windows 10 (Build 18362)', false, true],
    ['10.0.18361', 'Windows 10 (Build 18361)', false, false],
    ['10.0.19045.3803', 'Windows 10 (Build 19045)', false, true],
    ['11.0.100', 'Windows 11 (Build 100)', true, true],
    ['12.3.7', 'Windows 12 (Build 7)', true, true],
    ['10.0', 'Windows (version 10.0)', false, false],
    ['10.0.abc', 'Windows (version 10.0.abc)', false, false],
    ['10.0.22631beta', 'Windows 11 (Build 22631)', true, true],
    ['6.1.7601', 'Windows (version 6.1.7601)', false, false],
    ['10.1.22000', 'Windows (version 10.1.22000)', false, false],
    ['', 'Windows (version )', false, false],
  ])('%s', (version, name, win11, wsl2) => {
    expect(getWindowsFriendlyName(version)).toBe(name);
    expect(isWindows11Build(version)).toBe(win11);
    expect(isWsl2Supported(version)).toBe(wsl2);
  });

  it('reads each piece from its leading digits only', () => {
    expect(parseWindowsVersion('10.0.22631.4460')).toEqual({ major: 10, minor: 0, build: 22631, valid: true });
    expect(parseWindowsVersion(' 10.0.1')).toEqual({ major: 0, minor: 0, build: 1, valid: false });
    expect(parseWindowsVersion('10.0')).toEqual({ major: 0, minor: 0, build: 0, valid: false });
  });

  it('calls only state 0 running', () => {
    expect([0, 3, 1, 4, 404, -1, 127].map(getServiceStatusText)).toEqual([
      'running',
      'stopped',
      'stopped',
      'stopped',
      'stopped',
      'stopped',
      'stopped',
    ]);
  });
});

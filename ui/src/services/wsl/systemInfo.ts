// The operating system's values as the shell hands them over at start, and what the page reads from them.
import { osInfo } from '../../platform';
import { errorText } from '../streaming';
import { getWindowsFriendlyName, isWindows11Build } from '../systemRequirements';
import type { CheckOutcome, SystemPlatformInfo, WindowsVersionDetails } from '../types';

export async function getSystemInfo(): Promise<SystemPlatformInfo> {
  try {
    const os = osInfo();
    if (!os) throw new Error('Operating system information is not available');
    return { platform: os.platform, version: os.version, arch: os.arch };
  } catch (error) {
    console.error('Failed to get system information:', error);
    throw error;
  }
}

export const systemInfoMethods = {
  getSystemInfo,

  async getWindowsVersionInfo(): Promise<string> {
    try {
      return getWindowsFriendlyName((await getSystemInfo()).version);
    } catch (error) {
      console.error('Failed to get Windows version info:', error);
      return 'Unknown Windows version';
    }
  },

  async isWindows11OrLater(): Promise<boolean> {
    try {
      return isWindows11Build((await getSystemInfo()).version);
    } catch (error) {
      console.error('Failed to check Windows version:', error);
      return false;
    }
  },

  async getDetailedWindowsInfo(): Promise<WindowsVersionDetails> {
    try {
      const { version } = await getSystemInfo();
      const pieces = version.split('.');
      return {
        friendlyName: getWindowsFriendlyName(version),
        fullVersion: version,
        isWindows11: isWindows11Build(version),
        buildNumber: pieces.length >= 3 ? pieces[2] : 'Unknown',
      };
    } catch (error) {
      console.error('Failed to get detailed Windows info:', error);
      return { friendlyName: 'Unknown Windows version', fullVersion: 'Unknown', isWindows11: false, buildNumber: 'Unknown' };
    }
  },

  async checkIsWindows(): Promise<CheckOutcome> {
    try {
      const { platform } = await getSystemInfo();
      return platform === 'windows'
        ? { success: true, message: 'Operating system is Windows' }
        : { success: false, message: 'Operating system is ' + platform + ', not Windows' };
    } catch (error) {
      console.error('Failed to check if OS is Windows:', error);
      return { success: false, message: 'Error checking operating system: ' + errorText(error) };
    }
  },

  async checkArchitectureSupport(): Promise<CheckOutcome> {
    try {
      const { arch } = await getSystemInfo();
      return arch === 'x86_64' || arch === 'aarch64'
        ? { success: true, message: 'System architecture (' + arch + ') supports WSL2' }
        : {
            success: false,
            message:
              'System architecture (' + arch + ') does not support WSL2. WSL2 requires x64 or ARM64 architecture.',
          };
    } catch (error) {
      console.error('Failed to check architecture support:', error);
      return { success: false, message: 'Error checking architecture support: ' + errorText(error) };
    }
  },
};

// Records exchanged with the program. Keys are the program's own (snake_case in payloads).

export interface WslDiagnostics {
  wsl_enabled: boolean;
  vm_platform_enabled: boolean;
  kernel_missing: boolean;
  fix_commands: { enable_wsl: string; enable_vm_platform: string } | null;
}

export interface CommandResult {
  success: boolean;
  message: string;
  error_code?: number | null;
  diagnostics?: WslDiagnostics | null;
}

export interface WslInstance {
  name: string;
  state: string;
  version: string;
  is_default: boolean;
}

export interface SystemPlatformInfo {
  platform: string;
  version: string;
  arch: string;
}

export interface WindowsVersionDetails {
  friendlyName: string;
  fullVersion: string;
  isWindows11: boolean;
  buildNumber: string;
}

export interface CheckOutcome {
  success: boolean;
  message: string;
}

export interface DiagnosticsOutcome {
  success: boolean;
  message: string;
  error_code: number | null;
  diagnostics: WslDiagnostics;
}

export interface ServiceStatusInfo {
  status_code: number;
  status_text: 'running' | 'stopped';
  is_active: boolean;
  last_checked: string;
}

export type DownloadOutcome = { success: true; filePath: string } | { success: false; error: string };

export interface ExitOutcome {
  success: boolean;
  exit_code: number;
}

export interface InstanceOutcome extends ExitOutcome {
  instance_name: string;
  message: string;
}

// Event payloads of the long operations.
export interface TndInstallStarted {
  instance_name: string;
}
export interface TndInstallComplete {
  success: boolean;
  exit_code: number;
  instance_name: string;
  node_token?: string;
  error?: string;
  logs_available?: boolean;
}
export interface DockerDataStarted {
  instance_name: string;
  size_gb: number;
}
export interface DockerDataComplete extends ExitOutcome {
  instance_name: string;
  size_gb: number;
}
export interface WslImportStarted {
  instance_name: string;
  rootfs_path: string;
}
export interface WslImportComplete extends ExitOutcome {
  instance_name: string;
  rootfs_path: string;
}
export interface TndCheckStarted {
  instance_names: string[];
  total: number;
}
export interface TndCheckProgress {
  current_instance: string;
  index: number;
  total: number;
}
export interface TndCheckResult {
  index: number;
  instance_name: string;
  status: number;
}
export interface TndCheckEntry {
  name: string;
  status: number;
}
export interface RootfsDownloadStarted {
  filename: string;
  target_path: string;
  url: string;
}
export interface RootfsDownloadComplete {
  success: boolean;
  error: string;
  file_path: string;
}

export type LineCallback = (line: string) => void;

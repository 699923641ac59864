// Plain commands: the instance list, names, the keep-alive, the terminal, the identity file,
// the memory setting, shutdown and the service state.
import { invoke } from '../../platform';
import { isWslNotAnswering } from '../serviceState';
import { debugLine } from '../streaming';
import { getServiceStatusText } from '../systemRequirements';
import type { CommandResult, ServiceStatusInfo, WslInstance } from '../types';
import { callOrFailure } from './common';

export const commandMethods = {
  async getWslInstances(): Promise<WslInstance[]> {
    try {
      const instances = await invoke<WslInstance[]>('get_wsl_instances');
      debugLine('getWslInstances returned:', instances);
      return instances;
    } catch (error) {
      console.error('Failed to get WSL instances:', error);
      throw error;
    }
  },

  restartComputer(): Promise<CommandResult> {
    return callOrFailure('restart_computer', undefined, 'Failed to restart computer:', 'Error executing command: ');
  },

  async findNextTessnodeName(): Promise<string> {
    try {
      return await invoke<string>('find_next_tessnode_name');
    } catch (error) {
      console.error('Error finding next tessnode name:', error);
      // Without WSL's list any name may be taken: the installation stops rather than guess.
      if (isWslNotAnswering(error)) throw error;
      return 'tessnode';
    }
  },

  async startBackgroundProcessOnInstance(instanceName: string): Promise<boolean> {
    try {
      const answer = await invoke<CommandResult>('start_background_process_on_instance', { instanceName });
      debugLine('startBackgroundProcessOnInstance result:', answer);
      return answer.success;
    } catch (error) {
      console.error('[ERROR] Error starting background process:', error);
      return false;
    }
  },

  openWslTerminal(instanceName: string, user = 'tess', workingDirectory = '/home/tess'): Promise<CommandResult> {
    return callOrFailure('open_wsl_terminal', { instanceName, user, workingDirectory }, 'Failed to open WSL terminal:', 'Error opening terminal: ');
  },

  exportTndIdentity(instanceName: string, hostDestinationPath: string): Promise<CommandResult> {
    return callOrFailure('export_tnd_identity', { instanceName, hostDestinationPath }, 'Failed to export TND identity:', 'Error exporting TND identity: ');
  },

  deleteNode(instanceName: string): Promise<CommandResult> {
    return callOrFailure('delete_wsl_instance', { instanceName }, 'Failed to delete WSL instance:', 'Error deleting WSL instance: ');
  },

  copyIdentityFileToWsl(instanceName: string, sourcePath: string): Promise<CommandResult> {
    return callOrFailure('copy_identity_file_to_wsl', { instanceName, sourcePath }, 'Failed to copy identity file to WSL:', 'Error copying identity file to WSL: ');
  },

  configureWslMemory(memoryGb: number, diskGb: number): Promise<CommandResult> {
    return callOrFailure('configure_wsl_memory', { memoryGb, diskGb }, 'Failed to configure WSL memory:', 'Error configuring WSL memory: ');
  },

  shutdownWsl(): Promise<CommandResult> {
    return callOrFailure('shutdown_wsl', undefined, 'Failed to shutdown WSL:', 'Error shutting down WSL: ');
  },

  async checkTndServiceStatus(instanceName: string): Promise<ServiceStatusInfo> {
    let code = -1;
    try {
      const answer = await invoke<CommandResult>('check_tnd_service_status', { instanceName });
      if (typeof answer?.error_code === 'number') code = answer.error_code;
    } catch (error) {
      console.error('Failed to check TND service status:', error);
    }
    return serviceStatusInfo(code);
  },
};

/** The node service state as the page shows it, checked now. */
export function serviceStatusInfo(code: number): ServiceStatusInfo {
  return {
    status_code: code,
    status_text: getServiceStatusText(code),
    is_active: code === 0,
    last_checked: new Date().toISOString(),
  };
}

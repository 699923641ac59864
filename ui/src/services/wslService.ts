// The page's way to WSL, its instances, the node service and the identity file. Methods never
// show anything; they hand results (or failure records) to the screens. Each family lives in
// services/wsl/ under its own name.
import { checkMethods } from './wsl/checks';
import { commandMethods, serviceStatusInfo } from './wsl/commands';
import { installationMethods } from './wsl/installation';
import { instanceMethods, runToCompletion } from './wsl/instances';
import { systemInfoMethods } from './wsl/systemInfo';

export type { RestartCallbacks, StartedStreamCallbacks, StreamCallbacks, TndCheckCallbacks } from './wsl/common';
export { runToCompletion, serviceStatusInfo };

export const wslService = {
  ...commandMethods,
  ...systemInfoMethods,
  ...checkMethods,
  ...installationMethods,
  ...instanceMethods,
};

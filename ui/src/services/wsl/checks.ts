// The requirement checks and repairs: WSL status, availability, diagnostics, virtualization,
// the kernel update and the WSL installation.
import { untilComplete, withListeners, errorText } from '../streaming';
import type { CheckOutcome, CommandResult, DiagnosticsOutcome, ExitOutcome, LineCallback } from '../types';
import { failure, logged, type CheckPayload, type ExitPayload, type StreamCallbacks } from './common';

async function updateWslKernelWithStreaming(callbacks: StreamCallbacks<ExitOutcome> = {}): Promise<void> {
  const p = await untilComplete<ExitPayload>(
    'update_wsl_kernel_with_streaming',
    [
      ['wsl_update_output', callbacks.onOutput],
      ['wsl_update_error', callbacks.onError],
    ],
    'wsl_update_complete',
  );
  const outcome = { success: p.success, exit_code: p.exit_code };
  callbacks.onComplete?.(outcome);
  if (!outcome.success) throw new Error('WSL kernel update failed with exit code: ' + outcome.exit_code);
}

async function runDiagnosticsWithStreaming(
  callbacks: Omit<StreamCallbacks<DiagnosticsOutcome>, 'onError'> = {},
): Promise<DiagnosticsOutcome> {
  const p = await untilComplete<DiagnosticsOutcome>(
    'run_diagnostics_with_streaming',
    [
      ['diagnostics_started', () => {}],
      ['diagnostics_output', callbacks.onOutput],
    ],
    'diagnostics_complete',
  );
  const outcome: DiagnosticsOutcome = {
    success: p.success,
    message: p.message,
    error_code: p.error_code ?? null,
    diagnostics: p.diagnostics,
  };
  callbacks.onComplete?.(outcome);
  return outcome;
}

async function checkOutcomeOf(
  command: string,
  listeners: Array<[string, LineCallback | undefined]>,
  completeEvent: string,
  onComplete?: (outcome: CheckOutcome) => void,
): Promise<CheckOutcome> {
  const p = await untilComplete<CheckPayload>(command, listeners, completeEvent);
  const outcome = { success: p.success, message: p.message };
  onComplete?.(outcome);
  return outcome;
}

function checkWslStatusWithStreaming(callbacks: StreamCallbacks<CheckOutcome> = {}): Promise<CheckOutcome> {
  return checkOutcomeOf(
    'check_wsl_status_with_streaming',
    [
      ['wsl_status_output', callbacks.onOutput],
      ['wsl_status_error', callbacks.onError],
    ],
    'wsl_status_complete',
    callbacks.onComplete,
  );
}

function checkWslAvailableWithStreaming(onComplete?: (outcome: CheckOutcome) => void): Promise<CheckOutcome> {
  return checkOutcomeOf('check_wsl_available', [], 'wsl_available_complete', onComplete);
}

function checkVirtualizationWithStreaming(onComplete?: (outcome: CheckOutcome) => void): Promise<CheckOutcome> {
  return checkOutcomeOf('check_virtualization_enabled', [], 'virtualization_complete', onComplete);
}
export const checkMethods = {
  updateWslKernelWithStreaming,
  runDiagnosticsWithStreaming,
  checkWslStatusWithStreaming,
  checkWslAvailableWithStreaming,
  checkVirtualizationWithStreaming,

  checkWslAvailable: () => logged('Failed to check WSL availability:', () => checkWslAvailableWithStreaming()),
  runWslDiagnostics: () => logged('Failed to run WSL diagnostics:', () => runDiagnosticsWithStreaming()),
  checkWslStatus: () => logged('Failed to check WSL status:', () => checkWslStatusWithStreaming()),
  checkVirtualizationEnabled: () =>
    logged('Failed to check virtualization status:', () => checkVirtualizationWithStreaming()),
  updateWslKernel: () => logged('Failed to update WSL kernel:', () => updateWslKernelWithStreaming()),

  async installWslWithStreaming(
    onOutput: LineCallback,
    onError: LineCallback,
    onComplete: (outcome: ExitOutcome) => void,
  ): Promise<CommandResult> {
    try {
      return await withListeners<CommandResult>(
        'install_wsl_with_streaming',
        undefined,
        [
          ['wsl_install_output', onOutput],
          ['wsl_install_error', onError],
        ],
        ['wsl_install_complete', (p: ExitPayload) => onComplete({ success: p.success, exit_code: p.exit_code })],
      );
    } catch (error) {
      console.error('Failed to install WSL:', error);
      return failure('Error executing command: ' + errorText(error));
    }
  },
};

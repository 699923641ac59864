// A scripted computer for the dashboard's tests: one WSL instance list, one node service state,
// and instance start/stop operations that finish through their completion events. A start (the
// keep-alive too) can take a few lists to show, as it can on a real computer, and a boot can set
// the service state, as an enabled, a failing or a disabled service leaves it, or run the service
// through the states systemd shows while it starts, with a query into the booting instance held
// until systemd is up, as WSL's init holds it.
import { act } from '@testing-library/react';
import { vi } from 'vitest';
import type { CommandArgs } from '../../platform/bridge';
import { installFakeBridge, started, type FakeBridge } from '../../test/fakeBridge';
import { SERVICE_STATE } from '../../services/serviceState';
import type { WslInstance } from '../../services/types';

/**
 * Moves fake time on, then runs a few more rounds so that events sent after an answer, and the
 * steps they trigger, have all been handled.
 */
export const advance = (ms = 0) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
  });

/** Long enough for a dialog's opening or closing transition. */
export const TRANSITION_MS = 500;

export const notificationTitles = () =>
  Array.from(document.querySelectorAll('.mantine-Notification-title')).map((n) => n.textContent);

export const ok = (message = 'done') => ({ success: true, message, error_code: null, diagnostics: null });
export const failed = (message: string, error_code: number | null = 1) => ({
  success: false,
  message,
  error_code,
  diagnostics: null,
});

export function wslInstance(name: string, state = 'Running'): WslInstance {
  return { name, state, version: '2', is_default: false };
}

export interface ComputerOptions {
  instances?: WslInstance[];
  serviceState?: number;
  totalRamGb?: number;
  /** Which list after a start first shows the instance running (1: the next); null: none. */
  startShowsOnList?: number | null;
  /** The service state a boot of a stopped instance leaves; by default a boot leaves it alone. */
  serviceAtBoot?: number;
  /** The service's states after a boot: [ms since the boot, state] from then on, in order. */
  afterBoot?: ReadonlyArray<readonly [number, number]>;
  /** When systemd is up after a boot; by default when the service has left its first state. */
  systemdUpMs?: number;
}

/** How long WSL's init holds a command for systemd at most. */
export const INIT_WAIT_MS = 10_000;
/** What the service query makes of a unit still starting ("activating"). */
export const ACTIVATING = SERVICE_STATE.STARTING;

/** A service that systemd starts at boot, which takes `ms` to come up. */
export const activatingFor = (ms: number) => [[0, ACTIVATING], [ms, 0]] as const;

export interface FakeComputer {
  fake: FakeBridge;
  instances: WslInstance[];
  serviceState: number;
  startShowsOnList: number | null;
  /** The page's log lines sent to the program. */
  logLines(): string[];
  /** How a start or terminate ends: its completion event after the answer, or none (still running). */
  finish(family: 'wsl_start' | 'wsl_terminate', outcome: { success: boolean; message: string } | 'pending'): void;
}

export function installComputer(options: ComputerOptions = {}): FakeComputer {
  const fake = installFakeBridge();
  const computer: FakeComputer = {
    fake,
    instances: options.instances ?? [wslInstance('tessnode')],
    serviceState: options.serviceState ?? 0,
    startShowsOnList: options.startShowsOnList === undefined ? 1 : options.startShowsOnList,
    logLines: () => fake.callsOf('log_frontend_message').map((a) => String(a.message)),
    finish(family, outcome) {
      const command = family === 'wsl_start' ? 'start_wsl_instance_with_streaming' : 'terminate_wsl_instance_with_streaming';
      fake.on(command, (args: CommandArgs, ctx) => {
        if (outcome !== 'pending') {
          const exit_code = outcome.success ? 0 : 1;
          if (outcome.success) {
            if (family === 'wsl_start') boot(String(args.name));
            else setState((i) => i.name === args.name, 'Stopped');
          }
          ctx.emitLater([[`${family}_complete`, { ...outcome, exit_code, instance_name: args.name }]]);
        }
        return started();
      });
    },
  };
  // Lists still to come before a start shows, per instance.
  const booting = new Map<string, number | null>();
  // The time of the last boot, while the service follows `afterBoot`.
  let bootedAt: number | null = null;
  const timeline = options.afterBoot;
  const systemdUp = Math.min(options.systemdUpMs ?? timeline?.[1]?.[0] ?? 0, INIT_WAIT_MS);
  const serviceNow = () => {
    if (!timeline || bootedAt === null) return computer.serviceState;
    const since = Date.now() - bootedAt;
    return timeline.filter(([from]) => from <= since).at(-1)?.[1] ?? computer.serviceState;
  };
  const setState = (which: (i: WslInstance) => boolean, state: string) => {
    computer.instances = computer.instances.map((i) => (which(i) ? { ...i, state } : i));
    computer.instances.filter(which).forEach((i) => booting.delete(i.name));
  };
  const boot = (name: string) => {
    if (computer.instances.some((i) => i.name === name && i.state === 'Running')) return;
    booting.set(name, computer.startShowsOnList);
    if (options.serviceAtBoot !== undefined) computer.serviceState = options.serviceAtBoot;
    if (timeline) bootedAt = Date.now();
  };
  const list = () => {
    for (const [name, left] of booting) {
      if (left === null) continue;
      if (left <= 1) setState((i) => i.name === name, 'Running');
      else booting.set(name, left - 1);
    }
    return computer.instances;
  };
  fake
    .on('get_wsl_instances', list)
    .on('check_tnd_service_status', async () => {
      const held = bootedAt === null ? 0 : bootedAt + systemdUp - Date.now();
      if (held > 0) await new Promise((resolve) => setTimeout(resolve, held));
      const state = serviceNow();
      return { success: state === 0, message: 'TND service state', error_code: state, diagnostics: null };
    })
    .on('start_background_process_on_instance', (args) => {
      boot(String(args.instanceName));
      return ok('Background process started');
    })
    .on('shutdown_wsl', () => {
      setState(() => true, 'Stopped');
      return ok('WSL shut down');
    })
    .on('log_frontend_message', { answer: null })
    .on('get_system_ram_gb', { answer: ok(`{"total_ram_gb": ${options.totalRamGb ?? 16}}`) })
    .on('plugin:path|resolve_directory', (args) =>
      args.directory === 'AppLog' ? 'C:\\Users\\me\\AppData\\Local\\com.tessary.node-desktop\\logs' : 'C:\\Users\\me\\AppData\\Local\\com.tessary.node-desktop',
    )
    .on('plugin:opener|open_path', { answer: null })
    .on('plugin:opener|open_url', { answer: null })
    .on('plugin:app|version', { answer: '0.1.0' })
    .on('plugin:autostart|is_enabled', { answer: true })
    .on('plugin:autostart|enable', { answer: null })
    .on('plugin:autostart|disable', { answer: null });
  computer.finish('wsl_start', { success: true, message: 'Successfully started and activated WSL instance' });
  computer.finish('wsl_terminate', { success: true, message: 'Successfully terminated WSL instance' });
  return computer;
}

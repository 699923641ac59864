import { notifications } from '@mantine/notifications';
import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { SERVICE_STATE, WSL_DID_NOT_ANSWER } from '../../services/serviceState';
import { STORAGE_KEYS } from '../../services/storageService';
import { renderPage } from '../../test/render';
import {
  Dashboard,
  FAILED_AGAIN_MS,
  LIST_AGAIN_MS,
  LOAD_LIMIT_MS,
  QUESTION_LIMIT_MS,
  REFRESH_INTERVAL_MS,
  SERVICE_LOOK_MS,
  SERVICE_WAIT_MS,
  SETTLE_MS,
  SHUTDOWN_LIMIT_MS,
  START_WAIT_MS,
} from './Dashboard';
import {
  ACTIVATING,
  activatingFor,
  advance,
  failed,
  INIT_WAIT_MS,
  installComputer,
  notificationTitles,
  ok,
  TRANSITION_MS,
  wslInstance,
  type ComputerOptions,
  type FakeComputer,
} from './fakeComputer';
import { memoryBounds, suggestedMemory } from './memory';
import { pageReload } from './pageReload';

let reload: MockInstance<() => void>;
let shown: MockInstance<typeof notifications.show>;

beforeEach(() => {
  vi.useFakeTimers();
  shown = vi.spyOn(notifications, 'show');
  localStorage.setItem('language', 'en');
  reload = vi.spyOn(pageReload, 'reload').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  act(() => notifications.clean());
  vi.useRealTimers();
});


async function showDashboard(computer: FakeComputer) {
  const view = renderPage(<Dashboard />);
  await advance();
  return { ...view, computer };
}

const commands = (c: FakeComputer) =>
  c.fake.callLog().filter((name) => !name.includes(':') && name !== 'log_frontend_message');

const badge = () => within(screen.getByTestId('dashboard')).getByText(/.*/, { selector: '.mantine-Badge-label' });
// By the tile's own label: a role query would work out the accessible name of every element on the
// page (through jsdom's slow computed styles) on each call.
const tile = (name: string) => screen.getByLabelText(name, { selector: 'button' });
const click = async (name: string) => {
  fireEvent.click(tile(name));
  await advance(TRANSITION_MS);
};
/** Every notification's title since the test began, also of those closed by themselves since. */
const told = () => shown.mock.calls.map(([n]) => String(n.title));
/**
 * Lets fake time pass a second at a time until one more notification has been shown, for `ms` at
 * most; answers the time that passed.
 */
const untilTold = async (ms: number) => {
  const before = told().length;
  let passed = 0;
  while (told().length === before && passed < ms) {
    await advance(1000);
    passed += 1000;
  }
  return passed;
};

describe('refresh', () => {
  it('starts the keep-alive once and checks the service twice on the first refresh, once later', async () => {
    const { computer } = await showDashboard(installComputer());
    expect(commands(computer)).toEqual([
      'get_wsl_instances',
      'start_background_process_on_instance',
      'get_wsl_instances',
      'check_tnd_service_status',
      'check_tnd_service_status',
    ]);
    expect(computer.fake.callsOf('start_background_process_on_instance')).toEqual([{ instanceName: 'tessnode' }]);
    expect(screen.getByTestId('instance-name')).toHaveTextContent('tessnode');
    expect(screen.getByText('Running')).toBeInTheDocument();

    computer.fake.calls.length = 0;
    await advance(REFRESH_INTERVAL_MS - 1);
    expect(commands(computer)).toEqual([]);
    await advance(1);
    expect(commands(computer)).toEqual(['get_wsl_instances', 'check_tnd_service_status']);
    await advance(REFRESH_INTERVAL_MS);
    expect(commands(computer)).toEqual(['get_wsl_instances', 'check_tnd_service_status', 'get_wsl_instances', 'check_tnd_service_status']);
  });

  it('shows the loading text with every tile that waits for it disabled until the first refresh ends', async () => {
    const computer = installComputer();
    let answer!: (value: unknown) => void;
    computer.fake.on('start_background_process_on_instance', () => new Promise((resolve) => (answer = resolve)));
    renderPage(<Dashboard />);
    await advance();
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    expect(tile('Start')).toBeDisabled();
    expect(tile('Delete')).toBeDisabled();
    expect(tile('Logs')).toBeEnabled();
    answer(ok());
    await advance();
    expect(screen.queryByText('Loading...')).not.toBeInTheDocument();
    expect(tile('Stop')).toBeEnabled();
  });

  it.each([
    ['TESSNODE2', 'tessnode2'],
    [null, 'tessnode'],
    ['', 'tessnode'],
  ])('with the stored name %j manages the instance %s', async (stored, expected) => {
    if (stored !== null) localStorage.setItem(STORAGE_KEYS.NODE_INSTANCE_NAME, stored);
    const computer = installComputer({ instances: [wslInstance('tessnode1'), wslInstance('tessnode'), wslInstance('tessnode2')] });
    await showDashboard(computer);
    expect(screen.getByTestId('instance-name')).toHaveTextContent(expected);
    expect(computer.fake.callsOf('check_tnd_service_status')[0]).toEqual({ instanceName: expected });
  });

  it('returns to the onboarding when the first refresh finds no instance of the wanted name', async () => {
    localStorage.setItem(STORAGE_KEYS.ONBOARDING_COMPLETE, 'true');
    localStorage.setItem(STORAGE_KEYS.NODE_INSTANCE_NAME, 'tessnode3');
    const computer = installComputer({ instances: [wslInstance('tessnode')] });
    await showDashboard(computer);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(STORAGE_KEYS.ONBOARDING_COMPLETE)).toBe('false');
    expect(localStorage.getItem(STORAGE_KEYS.NODE_INSTANCE_NAME)).toBeNull();
    expect(commands(computer)).toEqual(['get_wsl_instances']);
    await advance(REFRESH_INTERVAL_MS);
    expect(commands(computer)).toEqual(['get_wsl_instances']);
  });

  it('stays on a periodic refresh that finds no instance and offers the way back to the onboarding', async () => {
    const { computer } = await showDashboard(installComputer());
    computer.instances = [];
    await advance(REFRESH_INTERVAL_MS);
    expect(reload).not.toHaveBeenCalled();
    expect(screen.getByText('Node not found')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Stop' })).not.toBeInTheDocument();

    computer.instances = [wslInstance('tessnode')];
    await advance(REFRESH_INTERVAL_MS);
    expect(tile('Stop')).toBeEnabled();
    computer.instances = [];
    await advance(REFRESH_INTERVAL_MS);
    fireEvent.click(screen.getByRole('button', { name: 'Start Onboarding' }));
    expect(reload).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(STORAGE_KEYS.ONBOARDING_COMPLETE)).toBe('false');
  });

  it('logs a failed instance list on a full refresh only', async () => {
    const computer = installComputer();
    computer.fake.on('get_wsl_instances', { reject: 'wsl.exe not found' });
    await showDashboard(computer);
    expect(computer.logLines()).toEqual(['Failed to fetch WSL instances. Make sure WSL is installed.']);
    expect(computer.fake.callsOf('log_frontend_message')[0].category).toBe('general');
    expect(reload).not.toHaveBeenCalled();
    expect(screen.getByText('Setting up...')).toBeInTheDocument();
    await advance(REFRESH_INTERVAL_MS);
    expect(computer.logLines()).toHaveLength(1);
  });

  it('leaves the shown instance and state alone while an action runs', async () => {
    const { computer } = await showDashboard(installComputer({ serviceState: 3 }));
    computer.finish('wsl_start', 'pending');
    await click('Start');
    expect(screen.getAllByText('Loading...')).toHaveLength(1);
    computer.fake.calls.length = 0;
    computer.instances = [wslInstance('tessnode', 'Stopped')];
    computer.serviceState = 1;
    await advance(REFRESH_INTERVAL_MS);
    expect(commands(computer)).toEqual(['get_wsl_instances']);
    expect(badge()).toHaveTextContent('Starting');
    expect(tile('Restart')).toBeDisabled();
  });
});

// The service is asked only of an instance listed as running: the question boots a stopped one.
describe('refresh of an instance that is not listed as running', () => {
  const LIST = 'get_wsl_instances';
  const CHECK = 'check_tnd_service_status';
  const times = (n: number, name: string) => Array<string>(n).fill(name);
  // The list right after the start and one a second for the rest of the wait.
  const WHOLE_WAIT = 1 + START_WAIT_MS / LIST_AGAIN_MS;

  // How the dashboard starts the instance; the calls are counted from there.
  const byKeepAlive = async (shows: number | null) => {
    const computer = installComputer({ instances: [wslInstance('tessnode', 'Stopped')], startShowsOnList: shows });
    renderPage(<Dashboard />);
    return computer;
  };
  const byStart = async (shows: number | null) => {
    const { computer } = await showDashboard(installComputer({ serviceState: 3, startShowsOnList: shows }));
    computer.instances = [wslInstance('tessnode', 'Stopped')];
    await advance(REFRESH_INTERVAL_MS);
    computer.fake.calls.length = 0;
    fireEvent.click(tile('Start'));
    return computer;
  };
  const byRestart = async (shows: number | null) => {
    const { computer } = await showDashboard(installComputer({ startShowsOnList: shows }));
    computer.fake.calls.length = 0;
    fireEvent.click(tile('Restart'));
    return computer;
  };
  const byMemoryChange = async (shows: number | null) => {
    const { computer } = await showDashboard(installComputer({ startShowsOnList: shows }));
    computer.fake.on('configure_wsl_memory', { answer: ok() });
    await click('Configure Memory');
    computer.fake.calls.length = 0;
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    return computer;
  };
  // trigger, its own calls, the service checks once it shows as running
  const triggers = [
    ['keep-alive', byKeepAlive, [LIST, 'start_background_process_on_instance'], 2],
    ['Start', byStart, ['start_wsl_instance_with_streaming'], 1],
    ['Restart', byRestart, ['terminate_wsl_instance_with_streaming', 'start_wsl_instance_with_streaming'], 1],
    ['memory change', byMemoryChange, ['configure_wsl_memory', 'shutdown_wsl', 'start_wsl_instance_with_streaming'], 1],
  ] as const;
  const cases = triggers.flatMap(([name, run, sent, checks]) =>
    [1, 3, null].map((shows) => [name, shows, run, sent, checks] as const),
  );

  it.each(cases)('after the %s, listed running on list %s: lists again until then', async (_, shows, run, sent, checks) => {
    const computer = await run(shows);
    // The service comes up with the instance.
    computer.serviceState = 0;
    await advance(SETTLE_MS + START_WAIT_MS + LIST_AGAIN_MS);
    if (shows === null) {
      expect(commands(computer)).toEqual([...sent, ...times(WHOLE_WAIT, LIST)]);
      expect(badge()).toHaveTextContent('Stopped');
      expect(tile('Start')).toBeEnabled();
    } else {
      expect(commands(computer)).toEqual([...sent, ...times(shows, LIST), ...times(checks, CHECK)]);
      expect(badge()).toHaveTextContent('Running');
      expect(tile('Stop')).toBeEnabled();
    }
  });

  // how the instance came to stop, and the calls of two refresh periods from then
  it.each([
    ['Stop', ['terminate_wsl_instance_with_streaming', LIST, LIST, LIST]],
    ['shutdown from outside', [LIST, LIST]],
  ])('stays stopped after a %s, across the refreshes', async (how, calls) => {
    const { computer } = await showDashboard(installComputer());
    computer.fake.calls.length = 0;
    if (how === 'Stop') fireEvent.click(tile('Stop'));
    else computer.instances = [wslInstance('tessnode', 'Stopped')];
    await advance(2 * REFRESH_INTERVAL_MS);
    expect(commands(computer)).toEqual(calls);
    expect(computer.instances[0].state).toBe('Stopped');
    expect(badge()).toHaveTextContent('Stopped');
    expect(tile('Start')).toBeEnabled();
    expect(tile('Terminal')).toBeDisabled();
  });
});

describe('tiles', () => {
  const ALL = ['Start', 'Restart', 'Logs', 'Terminal', 'Export Key', 'Import Key', 'Configure Memory', 'Stats', 'Node Dashboard', 'Settings', 'Delete'];
  // instance state, service state, badge, first tile, disabled tiles
  const cases: Array<[string, number, string, string, string[]]> = [
    ['Running', 0, 'Running', 'Stop', []],
    // The start/stop tile follows the service, not the instance.
    ['Running', 3, 'Stopped', 'Start', ['Node Dashboard']],
    ['Running', 1, 'Error', 'Start', ['Node Dashboard']],
    ['Stopped', 3, 'Stopped', 'Start', ['Restart', 'Terminal', 'Export Key', 'Import Key', 'Node Dashboard']],
    // A stopped instance's service is not asked (asking would boot it): it counts as stopped.
    ['Stopped', 0, 'Stopped', 'Start', ['Restart', 'Terminal', 'Export Key', 'Import Key', 'Node Dashboard']],
  ];

  it.each(cases)('instance %s, service %i: badge %s, tile %s, disabled %j', async (state, code, badge, first, disabled) => {
    // Found so by a periodic refresh: at load the keep-alive would start a stopped instance.
    const { computer } = await showDashboard(installComputer());
    computer.instances = [wslInstance('tessnode', state)];
    computer.serviceState = code;
    await advance(REFRESH_INTERVAL_MS);
    expect(within(screen.getByTestId('dashboard')).getByText(badge, { selector: '.mantine-Badge-label' })).toBeInTheDocument();
    const names = [first, ...ALL.slice(1)];
    const off = names.filter((name) => tile(name).hasAttribute('disabled'));
    expect(off).toEqual(disabled);
  });
});

describe('start, stop and restart', () => {
  it('starts the node, asks for the new state a second later and then tells the user', async () => {
    const { computer } = await showDashboard(installComputer({ serviceState: 3 }));
    computer.instances = [wslInstance('tessnode', 'Stopped')];
    await advance(REFRESH_INTERVAL_MS);
    computer.serviceState = 0;
    computer.fake.calls.length = 0;
    fireEvent.click(tile('Start'));
    expect(screen.getAllByText('Loading...')).toHaveLength(1);
    expect(tile('Terminal')).toBeDisabled();
    await advance();
    expect(computer.fake.callsOf('start_wsl_instance_with_streaming')).toEqual([{ name: 'tessnode' }]);
    // WSL has started it: the node is on its way up, and what works in a running instance works.
    expect(badge()).toHaveTextContent('Starting');
    expect(tile('Stop')).toBeEnabled();
    expect(tile('Terminal')).toBeEnabled();
    await advance(999);
    expect(commands(computer)).not.toContain('get_wsl_instances');
    expect(notificationTitles()).toEqual([]);
    await advance(1);
    expect(commands(computer).filter((c) => c === 'get_wsl_instances')).toHaveLength(1);
    expect(notificationTitles()).toEqual(['Node Started']);
    expect(screen.getByText('Node has been started successfully')).toBeInTheDocument();
    expect(computer.fake.callsOf('start_background_process_on_instance')).toHaveLength(0);
    expect(tile('Stop')).toBeEnabled();
    expect(tile('Terminal')).toBeEnabled();
  });

  // family, tile, the completion's message, log line, notification title and message
  it.each([
    ['wsl_start', 'Start', '', 'Start instance failed: ', 'Start Failed', 'Failed to start the node'],
    ['wsl_start', 'Start', 'no such instance', 'Start instance failed: no such instance', 'Start Failed', 'no such instance'],
    ['wsl_terminate', 'Stop', '', 'Stop instance failed: ', 'Stop Failed', 'Stop Failed'],
    // Start over a running instance whose service does not run terminates it first.
    ['wsl_terminate', 'Start', 'exit code 1', 'Start instance failed: exit code 1', 'Start Failed', 'exit code 1'],
  ] as const)('a failed %s completion with the message %j', async (family, button, message, line, title, text) => {
    const computer = installComputer({ serviceState: button === 'Stop' ? 0 : 3 });
    computer.finish(family, { success: false, message });
    await showDashboard(computer);
    await click(button);
    expect(computer.logLines()).toEqual([line]);
    expect(notificationTitles()).toEqual([title]);
    expect(document.querySelector('.mantine-Notification-description')).toHaveTextContent(text);
    expect(tile(button)).toBeEnabled();
  });

  // A launcher whose worker could not start answers success false and sends no completion; every
  // way into it must end there instead of waiting, and free the tiles.
  const NOT_STARTED = failed('Failed to start background thread', null);
  it.each([
    ['Start', 'start_wsl_instance_with_streaming', 3, [], 'Start instance failed: Failed to start background thread', ['Start Failed']],
    ['Stop', 'terminate_wsl_instance_with_streaming', 0, [], 'Stop instance failed: Failed to start background thread', ['Stop Failed']],
    ['Apply', 'start_wsl_instance_with_streaming', 3, ['Configure Memory'], 'Start instance failed: Failed to start background thread', ['Success', 'Start Failed']],
    ['Restart', 'terminate_wsl_instance_with_streaming', 0, [], 'Restart instance failed: Failed to stop instance: Failed to start background thread', ['Restart Failed']],
  ] as const)('%s through a %s that did not start ends as failed', async (button, command, serviceState, before, line, titles) => {
    const computer = installComputer({ serviceState });
    computer.fake
      .on(command, { answer: NOT_STARTED })
      .on('configure_wsl_memory', { answer: ok() })
      .on('shutdown_wsl', { answer: ok() });
    await showDashboard(computer);
    for (const step of before) await click(step);
    if (button === 'Apply') fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    else fireEvent.click(tile(button));
    await advance(TRANSITION_MS);
    expect(computer.logLines()[0]).toBe(line);
    expect(notificationTitles()).toEqual(titles);
    expect(screen.queryByText('Loading...')).not.toBeInTheDocument();
    expect(tile('Delete')).toBeEnabled();
    expect(tile('Configure Memory')).toBeEnabled();
    expect(computer.fake.listenerCount()).toBe(0);
  });

  // Start is offered whenever the service does not run. Over a running instance it boots the
  // instance again, since a boot is what starts an enabled service; it says started only when a
  // look after it finds the service running.
  describe('Start, and what the looks after it find', () => {
    const TERMINATE = 'terminate_wsl_instance_with_streaming';
    const START = 'start_wsl_instance_with_streaming';
    const NOT_STARTED = 'The instance is running, but the node service did not start. Open the Terminal or the Logs to see why.';
      const colour = () => document.querySelector('.mantine-Notification-root')?.getAttribute('style') ?? '';

    // instance, service state before, after a boot, commands sent, notification, badge afterwards
    it.each([
      ['Running', 3, 0, [TERMINATE, START], 'Node Started', 'Running'], // stopped in a terminal
      ['Running', 1, 1, [TERMINATE, START], 'Node Service Not Started', 'Error'],
      ['Running', 3, 3, [TERMINATE, START], 'Node Service Not Started', 'Stopped'], // not enabled
      ['Stopped', 3, 0, [START], 'Node Started', 'Running'],
      ['Stopped', 3, 3, [START], 'Node Service Not Started', 'Stopped'],
    ] as const)('instance %s, service %i, %i after a boot: sends %j, tells %j, shows %s', async (state, before, afterBoot, sent, title, shown) => {
      const { computer } = await showDashboard(installComputer({ serviceState: before, serviceAtBoot: afterBoot }));
      if (state === 'Stopped') {
        // Found so by a periodic refresh: at load the keep-alive would boot it.
        computer.instances = [wslInstance('tessnode', 'Stopped')];
        await advance(REFRESH_INTERVAL_MS);
      }
      computer.fake.calls.length = 0;
      fireEvent.click(tile('Start'));
      // A service that is not active is asked again until the time a start may take is over.
      await untilTold(SETTLE_MS + SERVICE_WAIT_MS);
      const all = commands(computer);
      expect(all.slice(0, sent.length)).toEqual(sent);
      expect(new Set(all.slice(sent.length))).toEqual(new Set(['get_wsl_instances', 'check_tnd_service_status']));
      expect(notificationTitles()).toEqual([title]);
      const started = title === 'Node Started';
      expect(screen.getByText(started ? 'Node has been started successfully' : NOT_STARTED)).toBeInTheDocument();
      expect(colour()).toContain(started ? 'green' : 'red');
      expect(computer.logLines()).toEqual(started ? [] : ['Start instance failed: the node service did not start']);
      expect(badge()).toHaveTextContent(shown);
      expect(tile(started ? 'Stop' : 'Start')).toBeEnabled();
    });

    // what the looks after the start meet, by when it has been told (the notification closes by
    // itself 5 s after), and the log line
    it.each([
      [
        'the list fails at every look until the limit',
        (c: FakeComputer) => void c.fake.on('get_wsl_instances', { reject: 'wsl.exe not found' }),
        SETTLE_MS + SERVICE_WAIT_MS,
        'Start instance failed: the looks at the node kept failing',
      ],
      [
        'the instance is still not listed running after the wait',
        (c: FakeComputer) => void (c.startShowsOnList = null),
        SETTLE_MS + START_WAIT_MS + LIST_AGAIN_MS,
        'Start instance failed: the instance is not listed as running',
      ],
    ])('says the start failed when %s', async (_, after, until, line) => {
      const { computer } = await showDashboard(installComputer({ serviceState: 3, serviceAtBoot: 0 }));
      computer.instances = [wslInstance('tessnode', 'Stopped')];
      await advance(REFRESH_INTERVAL_MS);
      after(computer);
      fireEvent.click(tile('Start'));
      await advance(until);
      expect(notificationTitles()).toEqual(['Start Failed']);
      expect(screen.getByText('Failed to start the node')).toBeInTheDocument();
      expect(computer.logLines().at(-1)).toBe(line);
      expect(computer.fake.callsOf('check_tnd_service_status')).toHaveLength(2);
      expect(tile('Start')).toBeEnabled();
    });

  });

  it('reports a rejected start or stop call', async () => {
    const computer = installComputer({ serviceState: 3 });
    computer.fake.on('start_wsl_instance_with_streaming', { reject: 'invalid args' });
    await showDashboard(computer);
    await click('Start');
    expect(computer.logLines()).toEqual(['Failed to start Tessary Node']);
    expect(notificationTitles()).toEqual(['Start Failed']);
    expect(tile('Start')).toBeEnabled();

    // The terminate before the refused start went through; the node runs again by the next refresh.
    computer.instances = [wslInstance('tessnode')];
    computer.serviceState = 0;
    computer.fake.on('terminate_wsl_instance_with_streaming', { reject: 'invalid args' });
    await advance(REFRESH_INTERVAL_MS);
    await click('Stop');
    expect(computer.logLines()).toEqual(['Failed to start Tessary Node', 'Failed to stop Tessary Node']);
  });

  it('restarts by stopping and starting, and tells so once the service runs', async () => {
    const { computer } = await showDashboard(installComputer());
    await click('Restart');
    expect(commands(computer).slice(-2)).toEqual(['terminate_wsl_instance_with_streaming', 'start_wsl_instance_with_streaming']);
    expect(notificationTitles()).toEqual([]);
    await advance(SETTLE_MS);
    expect(commands(computer).slice(-2)).toEqual(['get_wsl_instances', 'check_tnd_service_status']);
    expect(notificationTitles()).toEqual(['Node Restarted']);
    expect(tile('Restart')).toBeEnabled();
  });

  it('tells of a failed restart once', async () => {
    const computer = installComputer();
    computer.finish('wsl_start', { success: false, message: 'exit code 1' });
    await showDashboard(computer);
    await click('Restart');
    expect(computer.logLines()).toEqual(['Restart instance failed: Failed to restart instance: exit code 1']);
    expect(notificationTitles()).toEqual(['Restart Failed']);
    // The stop went through, so the instance shows as stopped until the next refresh.
    expect(screen.queryByText('Loading...')).not.toBeInTheDocument();
    expect(tile('Restart')).toBeDisabled();
    expect(tile('Delete')).toBeEnabled();
  });
});

// A node service may need a while after a boot, and WSL's init holds a command for systemd only
// up to 10 s: a start is told of once the service's outcome is known, and holds every other
// action until then.
describe('a start whose service takes its time', () => {
  const TERMINATE = 'terminate_wsl_instance_with_streaming';
  const HELD_TILES = ['Restart', 'Import Key', 'Configure Memory', 'Delete'];
  const RUNNING_TILES = ['Stop', 'Terminal', 'Export Key', 'Node Dashboard'];
  const busy = (name: string) => tile(name).querySelector('.mantine-Loader-root') !== null;

  /** The dashboard over `options`, its instance listed `state` (stopped: by a periodic refresh). */
  const shownWith = async (options: ComputerOptions, state: 'Running' | 'Stopped') => {
    const { computer } = await showDashboard(installComputer(options));
    if (state === 'Stopped') {
      computer.instances = [wslInstance('tessnode', 'Stopped')];
      await advance(REFRESH_INTERVAL_MS);
    }
    computer.fake.calls.length = 0;
    return computer;
  };
  const applyMemory = async (c: FakeComputer) => {
    c.fake.on('configure_wsl_memory', { answer: ok() });
    await click('Configure Memory');
    c.fake.calls.length = 0;
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
  };

  // action, the instance before, how it is pressed, the tile with its busy look meanwhile, what is
  // told before and at the end (success; the service not started; the instance gone), terminates
  const actions = [
    ['Start', 'Stopped', () => void fireEvent.click(tile('Start')), null, [], ['Node Started', 'Node Service Not Started', 'Start Failed'], 0],
    ['Restart', 'Running', () => void fireEvent.click(tile('Restart')), 'Restart', [], ['Node Restarted', 'Node Service Not Started', 'Restart Failed'], 1],
    ['Apply', 'Running', applyMemory, null, ['Success'], ['Node Started', 'Node Service Not Started', 'Start Failed'], 0],
  ] as const;

  const table = actions.flatMap(([name, ...rest]) => [3, 8, 20, 60].map((seconds) => [name, seconds, ...rest] as const));
  it.each(table)(
    '%s over a service that needs %i s: starting until it runs, then told once',
    async (_, seconds, state, press, busyTile, before, [success], terminates) => {
      const needs = seconds * 1000;
      const computer = await shownWith({ afterBoot: activatingFor(needs) }, state);
      await press(computer);
      await advance(needs - 1);
      expect(badge()).toHaveTextContent('Starting');
      expect(told()).toEqual(before);
      if (busyTile) expect(busy(busyTile)).toBe(true);
      expect(screen.queryAllByText('Loading...')).toHaveLength(busyTile ? 1 : 0);
      for (const name of HELD_TILES) expect(tile(name)).toBeDisabled();
      for (const name of RUNNING_TILES) expect(tile(name)).toBeEnabled();
      expect(screen.queryByLabelText('Start', { selector: 'button' })).not.toBeInTheDocument();
      // Pressed again meanwhile: nothing happens.
      const sent = commands(computer);
      fireEvent.click(tile('Restart'));
      fireEvent.click(tile('Configure Memory'));
      await advance();
      expect(commands(computer)).toEqual(sent);

      await advance(1 + SERVICE_LOOK_MS);
      expect(told()).toEqual([...before, success]);
      expect(badge()).toHaveTextContent('Running');
      expect(tile('Stop')).toBeEnabled();
      expect(tile('Restart')).toBeEnabled();
      expect(computer.fake.callsOf(TERMINATE)).toHaveLength(terminates);
      // Told once: the next refresh finds the same and says nothing.
      await advance(REFRESH_INTERVAL_MS);
      expect(told()).toEqual([...before, success]);
    },
  );

  // the service after a boot, what it is, which of the three texts is told, and the time from the
  // press within which it is told (not before the first, by the second)
  const outcomes = [
    ['not enabled', { afterBoot: [[0, 3]] }, 1, [SERVICE_WAIT_MS - SERVICE_LOOK_MS, SERVICE_WAIT_MS + SERVICE_LOOK_MS]],
    ['failing at every start', { afterBoot: [[0, 1]] }, 1, [FAILED_AGAIN_MS, FAILED_AGAIN_MS + SETTLE_MS + SERVICE_LOOK_MS]],
    // systemd tries again 10 s after the first failure (RestartSec), and the second try comes up.
    [
      'failing once and restarted by systemd',
      { afterBoot: [[0, ACTIVATING], [1000, 1], [11_000, ACTIVATING], [13_000, 0]], systemdUpMs: 1000 },
      0,
      [13_000, 13_000 + SERVICE_LOOK_MS],
    ],
    ['whose instance stops meanwhile', { afterBoot: activatingFor(60_000) }, 2, [20_000, 20_000 + SERVICE_LOOK_MS]],
  ] as const;
  const outcomeTable = actions.flatMap((action) => outcomes.map((outcome) => [action[0], ...outcome, action] as const));
  it.each(outcomeTable)('%s over a service %s: tells the outcome once it is known', async (_, _what, options, which, [from, by], action) => {
    const [, state, press, , before, texts] = action;
    const computer = await shownWith(options, state);
    await press(computer);
    if (which === 2) setTimeout(() => (computer.instances = [wslInstance('tessnode', 'Stopped')]), from);
    await advance();
    const passed = await untilTold(by);
    expect(told()).toEqual([...before, texts[which]]);
    expect(passed).toBeGreaterThanOrEqual(from);
    expect(tile(which === 0 ? 'Stop' : 'Start')).toBeEnabled();
    expect(computer.fake.callsOf('check_tnd_service_status').length).toBeLessThanOrEqual(1 + SERVICE_WAIT_MS / SERVICE_LOOK_MS);
  });

  it('holds Restart, Start and the other actions during the wait for the list, and tells the start once', async () => {
    const computer = await shownWith({ afterBoot: activatingFor(20_000), startShowsOnList: 4 }, 'Stopped');
    fireEvent.click(tile('Start'));
    await advance(SETTLE_MS + 2 * LIST_AGAIN_MS);
    expect(commands(computer)).toEqual(['start_wsl_instance_with_streaming', 'get_wsl_instances', 'get_wsl_instances', 'get_wsl_instances']);
    for (const name of ['Restart', 'Configure Memory', 'Delete', 'Import Key']) fireEvent.click(tile(name));
    await advance(TRANSITION_MS);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(badge()).toHaveTextContent('Starting');
    expect(tile('Stop')).toBeEnabled();
    await untilTold(SERVICE_WAIT_MS);
    expect(told()).toEqual(['Node Started']);
    expect(commands(computer).filter((c) => !c.startsWith('get_wsl') && c !== 'check_tnd_service_status')).toEqual([
      'start_wsl_instance_with_streaming',
    ]);
  });

  // A look can fail and the next one answer: one failure is not the verdict.
  it.each([
    ['list', 'get_wsl_instances', { reject: 'wsl.exe not found' }],
    ['service question', 'check_tnd_service_status', { reject: 'denied' }],
    ['service question', 'check_tnd_service_status', { answer: failed(WSL_DID_NOT_ANSWER, SERVICE_STATE.NOT_ANSWERING) }],
  ] as const)('tries a failed %s again within the limit', async (_, command, failure) => {
    const computer = await shownWith({ afterBoot: activatingFor(20_000) }, 'Stopped');
    fireEvent.click(tile('Start'));
    // The first look is under way: its question waits for systemd.
    await advance(SETTLE_MS + 1);
    const answers = computer.fake.callsOf(command).length;
    const restore = computer.fake.responderOf(command);
    let failures = 0;
    computer.fake.on(command, (args, ctx) => {
      if (failures++ > 0) return restore(args, ctx);
      if ('reject' in failure) throw failure.reject;
      return failure.answer;
    });
    await advance(SERVICE_WAIT_MS);
    expect(failures).toBeGreaterThan(1);
    expect(computer.fake.callsOf(command).length).toBeGreaterThan(answers + 1);
    expect(told().filter((title) => title !== 'WSL Not Answering')).toEqual(['Node Started']);
    expect(badge()).toHaveTextContent('Running');
  });

  // WSL's word is the list: the shown state runs ahead of it after a start.
  it('takes the way of Start from the instance as last listed, not as shown', async () => {
    const computer = await shownWith({ serviceAtBoot: 0 }, 'Stopped');
    // The start goes through; every list after it fails, so the instance is shown running unlisted.
    computer.fake.on('get_wsl_instances', { reject: 'wsl.exe not responding' });
    fireEvent.click(tile('Start'));
    await untilTold(SETTLE_MS + SERVICE_WAIT_MS);
    expect(told()).toEqual(['Start Failed']);
    expect(tile('Restart')).toBeEnabled();
    await click('Start');
    expect(computer.fake.callsOf(TERMINATE)).toEqual([]);
    expect(computer.fake.callsOf('start_wsl_instance_with_streaming')).toHaveLength(2);
  });
});

describe('memory', () => {
  // total RAM (null: not read), lower bound, upper bound, choice when the dialog opens
  it.each([
    [15, 8, 11, 11],
    [8, 4, 4, 4],
    [6, 4, 4, 4],
    [32, 16, 28, 24],
    [null, 4, 12, null],
  ])('with %s GB the dialog offers %i to %i GB and suggests %s', (total, min, max, choice) => {
    expect(memoryBounds(total)).toEqual({ min, max });
    if (total !== null) expect(suggestedMemory(total)).toBe(choice);
  });

  it('opens with the suggested size and keeps the last one when the RAM cannot be read', async () => {
    const { computer } = await showDashboard(installComputer({ totalRamGb: 32 }));
    await click('Configure Memory');
    expect(screen.getByRole('textbox', { name: 'Select RAM size' })).toHaveValue('24 GB');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await advance(TRANSITION_MS);
    computer.fake.on('get_system_ram_gb', { answer: failed('Failed to get system RAM information', -1) });
    await click('Configure Memory');
    expect(computer.fake.callsOf('get_system_ram_gb')).toHaveLength(2);
    expect(screen.getByRole('textbox', { name: 'Select RAM size' })).toHaveValue('24 GB');
  });

  it('applies 12 GB, shuts WSL down and starts the node again', async () => {
    const { computer } = await showDashboard(installComputer({ totalRamGb: 16 }));
    computer.fake.on('configure_wsl_memory', { answer: ok() });
    await click('Configure Memory');
    computer.fake.calls.length = 0;
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    await advance();
    expect(commands(computer)).toEqual(['configure_wsl_memory', 'shutdown_wsl', 'start_wsl_instance_with_streaming']);
    expect(computer.fake.callsOf('configure_wsl_memory')).toEqual([{ memoryGb: 12, diskGb: 0 }]);
    expect(screen.getByText('Memory set to 12GB')).toBeInTheDocument();
    expect(notificationTitles()).toEqual(['Success']);
    await advance(SETTLE_MS);
    expect(notificationTitles()).toEqual(['Success', 'Node Started']);
  });

  it('leaves the node running when WSL does not shut down, and says when the limit applies', async () => {
    const { computer } = await showDashboard(installComputer());
    computer.fake.on('configure_wsl_memory', { answer: ok() }).on('shutdown_wsl', { answer: failed('Exit code: 1') });
    await click('Configure Memory');
    computer.fake.calls.length = 0;
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    await advance(SETTLE_MS + TRANSITION_MS);
    expect(commands(computer)).toEqual(['configure_wsl_memory', 'shutdown_wsl']);
    expect(notificationTitles()).toEqual(['Success', 'WSL Not Restarted']);
    expect(screen.getByText(/The new memory limit applies from WSL's next start\./)).toBeInTheDocument();
    expect(computer.logLines()).toEqual(['WSL shutdown failed: Exit code: 1']);
    expect(badge()).toHaveTextContent('Running');
    expect(tile('Stop')).toBeEnabled();
    expect(tile('Configure Memory')).toBeEnabled();
  });

  it('applies exactly the size the field shows: a typed size above the range is cut at once', async () => {
    const { computer } = await showDashboard(installComputer({ totalRamGb: 32 }));
    computer.fake.on('configure_wsl_memory', { answer: ok() }).on('shutdown_wsl', { answer: ok() });
    await click('Configure Memory');
    const field = screen.getByRole('textbox', { name: 'Select RAM size' });
    fireEvent.change(field, { target: { value: '30 GB' } });
    await advance();
    expect(field).toHaveValue('28 GB');
    expect(screen.getByRole('slider', { name: 'Select RAM size' })).toHaveAttribute('aria-valuenow', '28');
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    await advance();
    expect(computer.fake.callsOf('configure_wsl_memory')).toEqual([{ memoryGb: 28, diskGb: 0 }]);
    expect(screen.getByText('Memory set to 28GB')).toBeInTheDocument();
  });

  it('shows a range of one size as a full, fixed slider', async () => {
    await showDashboard(installComputer({ totalRamGb: 6 }));
    await click('Configure Memory');
    const slider = screen.getByRole('slider', { name: 'Select RAM size' });
    expect(slider).toHaveAttribute('aria-valuenow', '4');
    expect(slider).toHaveAttribute('aria-valuemax', '4');
    expect(slider).toHaveAttribute('aria-disabled', 'true');
  });

  it('keeps the dialog open when the setting is refused', async () => {
    const { computer } = await showDashboard(installComputer());
    computer.fake.on('configure_wsl_memory', { answer: failed('Exit code: 1') });
    await click('Configure Memory');
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    await advance();
    expect(notificationTitles()).toEqual(['Error']);
    expect(screen.getByRole('button', { name: 'Apply' })).toBeInTheDocument();
    expect(commands(computer)).not.toContain('shutdown_wsl');
  });
});

describe('opening things', () => {
  const LOCAL = 'C:\\Users\\me\\AppData\\Local\\com.tessary.node-desktop';
  // tile, commands after the click with their arguments, log line when the last one is rejected
  const cases: Array<[string, Array<[string, unknown]>, string]> = [
    ['Logs', [['plugin:path|resolve_directory', { directory: 'AppLog' }], ['plugin:opener|open_path', { path: `${LOCAL}\\logs` }]], 'Failed to open logs folder: denied'],
    ['Terminal', [['open_wsl_terminal', { instanceName: 'tessnode', user: 'tess', workingDirectory: '/home/tess' }]], 'Failed to open terminal: Error opening terminal: denied'],
    ['Stats', [['plugin:opener|open_url', { url: 'https://app.tessary.net/hostings?type=nodes' }]], 'Failed to open stats webpage: denied'],
    ['Node Dashboard', [['plugin:opener|open_url', { url: 'http://localhost:18888/' }]], 'Failed to open node UI: denied'],
  ];

  it.each(cases)('%s calls what it opens and logs a failure quietly', async (name, expected, failure) => {
    const computer = installComputer();
    computer.fake.on('open_wsl_terminal', { answer: ok() });
    await showDashboard(computer);
    computer.fake.calls.length = 0;
    await click(name);
    expect(computer.fake.calls.map((c) => [c.cmd, c.args])).toEqual(expected);

    const last = expected.at(-1)![0];
    computer.fake.on(last, { reject: 'denied' });
    await click(name);
    expect(computer.logLines()).toEqual([failure]);
    expect(notificationTitles()).toEqual([]);
  });

  it('logs a terminal that the program could not open', async () => {
    const computer = installComputer();
    computer.fake.on('open_wsl_terminal', { answer: failed('wt.exe not found') });
    await showDashboard(computer);
    await click('Terminal');
    expect(computer.logLines()).toEqual(['Failed to open terminal: wt.exe not found']);
  });

  it('exports the key into the local data folder and opens it', async () => {
    const computer = installComputer();
    computer.fake.on('export_tnd_identity', { answer: ok() });
    await showDashboard(computer);
    computer.fake.calls.length = 0;
    await click('Export Key');
    expect(computer.fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['plugin:path|resolve_directory', { directory: 'AppLocalData' }],
      ['export_tnd_identity', { instanceName: 'tessnode', hostDestinationPath: LOCAL }],
      ['plugin:opener|open_path', { path: LOCAL }],
    ]);
    expect(notificationTitles()).toEqual(['Export Successful']);

    computer.fake.on('export_tnd_identity', { answer: failed('identity file not found') });
    await click('Export Key');
    expect(notificationTitles()).toEqual(['Export Successful', 'Export Failed']);
    expect(screen.getByText('identity file not found')).toBeInTheDocument();
  });
});

describe('delete', () => {
  it('asks first, then deletes the instance and returns to the onboarding', async () => {
    const { computer } = await showDashboard(installComputer());
    computer.fake.on('delete_wsl_instance', { answer: ok() });
    await click('Delete');
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText(/Are you sure you want to delete the Tessary Node\?/)).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await advance(TRANSITION_MS);
    expect(computer.fake.callsOf('delete_wsl_instance')).toEqual([]);

    await click('Delete');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await advance();
    expect(computer.fake.callsOf('delete_wsl_instance')).toEqual([{ instanceName: 'tessnode' }]);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(STORAGE_KEYS.ONBOARDING_COMPLETE)).toBe('false');
  });

  it('stays and tells why when the instance cannot be removed', async () => {
    const { computer } = await showDashboard(installComputer());
    computer.fake.on('delete_wsl_instance', { answer: failed('The distribution is in use') });
    await click('Delete');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await advance(TRANSITION_MS);
    expect(reload).not.toHaveBeenCalled();
    expect(notificationTitles()).toEqual(['Delete Failed']);
    expect(screen.getByText('The distribution is in use')).toBeInTheDocument();
    expect(tile('Delete')).toBeEnabled();
  });
});

describe('import', () => {
  it('restarts the node without its own notification after a successful import', async () => {
    const { computer } = await showDashboard(installComputer());
    computer.fake.on('copy_identity_file_to_wsl', { answer: ok() });
    await click('Import Key');
    act(() => computer.fake.emit('window://drag-drop', { type: 'drop', paths: ['C:\\keys\\node.ident'] }));
    await advance();
    expect(computer.fake.callsOf('copy_identity_file_to_wsl')).toEqual([{ instanceName: 'tessnode', sourcePath: 'C:\\keys\\node.ident' }]);
    expect(commands(computer).slice(-2)).toEqual(['terminate_wsl_instance_with_streaming', 'start_wsl_instance_with_streaming']);
    expect(notificationTitles()).toEqual(['Import Successful']);
  });
});

describe('one run per press', () => {
  const DROP = 'window://drag-drop';
  const dropKey = (computer: FakeComputer) =>
    act(() => computer.fake.emit(DROP, { type: 'drop', paths: ['C:\\keys\\node.ident'] }));
  const count = (computer: FakeComputer) => {
    const counts: Record<string, number> = {};
    for (const name of commands(computer)) counts[name] = (counts[name] ?? 0) + 1;
    return counts;
  };

  // what is pressed twice, the command held until both presses are in, the commands sent, the notifications
  it.each([
    [
      'a second drop in Import Key',
      async (c: FakeComputer) => {
        await click('Import Key');
        dropKey(c);
        await advance();
        dropKey(c);
      },
      'copy_identity_file_to_wsl',
      { copy_identity_file_to_wsl: 1, terminate_wsl_instance_with_streaming: 1, start_wsl_instance_with_streaming: 1 },
      ['Import Successful'],
    ],
    [
      "Configure Memory's Apply",
      async () => {
        await click('Configure Memory');
        const apply = screen.getByRole('button', { name: 'Apply' });
        fireEvent.click(apply);
        fireEvent.click(apply);
      },
      'configure_wsl_memory',
      { get_system_ram_gb: 1, configure_wsl_memory: 1, shutdown_wsl: 1, start_wsl_instance_with_streaming: 1 },
      ['Success', 'Node Started'],
    ],
  ] as const)('%s runs once', async (_, pressTwice, held, sent, notices) => {
    const { computer } = await showDashboard(installComputer());
    let answer!: (value: unknown) => void;
    computer.fake.on(held, () => new Promise((resolve) => (answer = resolve)));
    computer.fake.calls.length = 0;
    await pressTwice(computer);
    await advance();
    answer(ok());
    await advance(TRANSITION_MS);
    expect(count(computer)).toEqual(sent);
    // A start is told of once the refresh after it has seen the service.
    await advance(SETTLE_MS);
    expect(notificationTitles()).toEqual(notices);
  });

  it('counts the memory change as busy until its start takes over', async () => {
    const { computer } = await showDashboard(installComputer());
    let shutDown!: (value: unknown) => void;
    computer.fake
      .on('configure_wsl_memory', { answer: ok() })
      .on('shutdown_wsl', () => new Promise((resolve) => (shutDown = resolve)));
    computer.finish('wsl_start', 'pending');
    await click('Configure Memory');
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    await advance(TRANSITION_MS);
    // The shutdown runs: every tile that waits for an action is disabled, Stop among them.
    const waiting = ['Stop', 'Restart', 'Terminal', 'Export Key', 'Import Key', 'Node Dashboard', 'Delete'];
    for (const name of waiting) expect(tile(name)).toBeDisabled();
    expect(screen.getAllByText('Loading...')).toHaveLength(1);
    computer.fake.calls.length = 0;
    computer.instances = [wslInstance('tessnode', 'Stopped')];
    await advance(REFRESH_INTERVAL_MS);
    expect(commands(computer)).toEqual(['get_wsl_instances']);
    // From the press: the instance goes down with WSL.
    expect(badge()).toHaveTextContent('Starting');

    shutDown(ok());
    await advance();
    expect(commands(computer)).toEqual(['get_wsl_instances', 'start_wsl_instance_with_streaming']);
    for (const name of [...waiting, 'Configure Memory']) expect(tile(name)).toBeDisabled();
  });

  it('does not start the import restart while another action runs', async () => {
    const { computer } = await showDashboard(installComputer());
    let copied!: (value: unknown) => void;
    computer.fake.on('copy_identity_file_to_wsl', () => new Promise((resolve) => (copied = resolve)));
    computer.finish('wsl_terminate', 'pending');
    await click('Import Key');
    dropKey(computer);
    await advance();
    // Stands for any action that began meanwhile.
    fireEvent.click(tile('Stop'));
    await advance();
    computer.fake.calls.length = 0;
    copied(ok());
    await advance(TRANSITION_MS);
    expect(commands(computer)).toEqual([]);
  });
});

/** The badge's texts as fake time passes a second at a time for `ms`, each once, in order. */
async function badgesFor(ms: number): Promise<string[]> {
  const seen: string[] = [];
  for (let passed = 0; passed < ms; passed += 1000) {
    await advance(1000);
    const shown = screen.queryByTestId('status-badge')?.textContent;
    if (shown && seen.at(-1) !== shown) seen.push(shown);
  }
  return seen;
}

// Wherever the dashboard meets a node on its way up, it is Starting, and looked at as after a start.
describe('a node on its way up', () => {
  const TERMINATE = 'terminate_wsl_instance_with_streaming';

  // how the dashboard meets it, the instance, how long its service needs from the dashboard's load
  it.each([
    ['its load boots it with the keep-alive', 'Stopped', 20_000],
    ['its load boots it with the keep-alive', 'Stopped', 60_000],
    // Opened again after quitting during a start: the instance runs, its service does not yet.
    ['it is opened again over it', 'Running', 45_000],
  ] as const)('%s (instance %s, a service that needs %i ms): Starting until it runs', async (_, state, needs) => {
    const booting = state === 'Stopped';
    const computer = installComputer({
      instances: [wslInstance('tessnode', state)],
      ...(booting ? { afterBoot: activatingFor(needs) } : { serviceState: ACTIVATING }),
    });
    if (!booting) setTimeout(() => (computer.serviceState = 0), needs);
    renderPage(<Dashboard />);
    const seen = await badgesFor(needs + SERVICE_LOOK_MS + SETTLE_MS);
    expect(seen).toEqual(['Starting', 'Running']);
    expect(told()).toEqual([]);
    expect(computer.fake.callsOf(TERMINATE)).toEqual([]);
    expect(computer.fake.callsOf('start_background_process_on_instance')).toHaveLength(1);
    expect(tile('Stop')).toBeEnabled();
  });

  it('offers Stop, not Start, while it comes up, and holds what would take it down', async () => {
    const computer = installComputer({ instances: [wslInstance('tessnode', 'Stopped')], afterBoot: activatingFor(60_000) });
    renderPage(<Dashboard />);
    await advance(INIT_WAIT_MS + SETTLE_MS);
    expect(badge()).toHaveTextContent('Starting');
    expect(screen.queryByLabelText('Start', { selector: 'button' })).not.toBeInTheDocument();
    for (const name of ['Stop', 'Terminal', 'Export Key', 'Node Dashboard', 'Logs']) expect(tile(name)).toBeEnabled();
    for (const name of ['Restart', 'Import Key', 'Configure Memory', 'Delete']) expect(tile(name)).toBeDisabled();
    expect(computer.fake.callsOf(TERMINATE)).toEqual([]);
  });

  it('is met by the 30 s refresh: Starting, looked at every few seconds, Running without a word', async () => {
    const { computer } = await showDashboard(installComputer());
    computer.serviceState = ACTIVATING;
    await advance(REFRESH_INTERVAL_MS);
    expect(badge()).toHaveTextContent('Starting');
    computer.fake.calls.length = 0;
    await advance(2 * SERVICE_LOOK_MS);
    expect(commands(computer)).toEqual(['get_wsl_instances', 'check_tnd_service_status', 'get_wsl_instances', 'check_tnd_service_status']);
    computer.serviceState = 0;
    await advance(SERVICE_LOOK_MS);
    expect(badge()).toHaveTextContent('Running');
    expect(told()).toEqual([]);
  });

  it('shows what the last look found when the limit passes, and gives the actions back', async () => {
    // Booted by the load, never enabled: systemd leaves it inactive.
    const computer = installComputer({ instances: [wslInstance('tessnode', 'Stopped')], afterBoot: [[0, 3]] });
    renderPage(<Dashboard />);
    const seen = await badgesFor(SERVICE_WAIT_MS + SERVICE_LOOK_MS);
    expect(seen).toEqual(['Starting', 'Stopped']);
    expect(told()).toEqual([]);
    expect(tile('Start')).toBeEnabled();
    expect(tile('Restart')).toBeEnabled();
    expect(computer.fake.callsOf('check_tnd_service_status').length).toBeLessThanOrEqual(2 + SERVICE_WAIT_MS / SERVICE_LOOK_MS);
  });
});

describe('Stop during a start\'s wait', () => {
  it('ends the wait, stops the node and tells nothing more of the start', async () => {
    const { computer } = await showDashboard(installComputer({ serviceState: 3, afterBoot: activatingFor(60_000) }));
    computer.instances = [wslInstance('tessnode', 'Stopped')];
    await advance(REFRESH_INTERVAL_MS);
    fireEvent.click(tile('Start'));
    await advance(SETTLE_MS + SERVICE_LOOK_MS);
    expect(badge()).toHaveTextContent('Starting');
    fireEvent.click(tile('Stop'));
    await advance();
    expect(computer.fake.callsOf('terminate_wsl_instance_with_streaming')).toEqual([{ name: 'tessnode' }]);
    await advance(SERVICE_WAIT_MS);
    expect(told()).toEqual(['Node Stopped']);
    expect(badge()).toHaveTextContent('Stopped');
    expect(tile('Start')).toBeEnabled();
  });
});

describe('no wait without end', () => {
  const never = () => new Promise(() => {});

  it('ends the load whose list never answers; the refresh asks again only once the question is given up', async () => {
    const computer = installComputer();
    computer.fake.on('get_wsl_instances', never);
    renderPage(<Dashboard />);
    await advance(LOAD_LIMIT_MS - 1);
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    await advance(1);
    expect(screen.queryByText('Loading...')).not.toBeInTheDocument();
    await advance(QUESTION_LIMIT_MS - LOAD_LIMIT_MS - 1);
    expect(commands(computer)).toEqual(['get_wsl_instances']);
    await advance(1);
    expect(told()).toEqual(['WSL Not Answering']);
    await advance(REFRESH_INTERVAL_MS);
    expect(commands(computer)).toEqual(['get_wsl_instances', 'get_wsl_instances']);
  });

  it("ends a start's looks by the limit while a question is out, and gives the actions back", async () => {
    const { computer } = await showDashboard(installComputer({ serviceState: 3, serviceAtBoot: 0 }));
    computer.instances = [wslInstance('tessnode', 'Stopped')];
    await advance(REFRESH_INTERVAL_MS);
    computer.fake.on('check_tnd_service_status', never);
    fireEvent.click(tile('Start'));
    const passed = await untilTold(SETTLE_MS + SERVICE_WAIT_MS);
    expect(passed).toBeLessThanOrEqual(SERVICE_WAIT_MS);
    expect(told()).toEqual(['Start Failed']);
    for (const name of ['Start', 'Restart', 'Configure Memory', 'Delete']) expect(tile(name)).toBeEnabled();
    // The question still out is not asked again, by the refresh either.
    await advance(REFRESH_INTERVAL_MS);
    expect(computer.fake.callsOf('check_tnd_service_status')).toHaveLength(3);
  });

  it('tells a memory change whose shutdown never answers as WSL not restarted, and gives the actions back', async () => {
    const { computer } = await showDashboard(installComputer());
    computer.fake.on('configure_wsl_memory', { answer: ok() }).on('shutdown_wsl', never);
    await click('Configure Memory');
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    await advance(SHUTDOWN_LIMIT_MS - 1);
    expect(tile('Stop')).toBeDisabled();
    await advance(1);
    expect(told()).toEqual(['Success', 'WSL Not Restarted']);
    expect(computer.logLines()).toEqual([`WSL shutdown failed: no answer within ${SHUTDOWN_LIMIT_MS / 1000} s`]);
    expect(badge()).toHaveTextContent('Running');
    for (const name of ['Stop', 'Restart', 'Configure Memory', 'Delete']) expect(tile(name)).toBeEnabled();
    expect(computer.fake.callsOf('start_wsl_instance_with_streaming')).toEqual([]);
  });
});

describe('WSL not answering', () => {
  const NOT_ANSWERED = failed(WSL_DID_NOT_ANSWER, SERVICE_STATE.NOT_ANSWERING);

  it('is said once over many looks, and withdrawn once WSL answers', async () => {
    const { computer } = await showDashboard(installComputer());
    computer.fake.on('check_tnd_service_status', { answer: NOT_ANSWERED });
    await advance(3 * REFRESH_INTERVAL_MS);
    expect(told()).toEqual(['WSL Not Answering']);
    expect(screen.getByText(/WSL does not answer, so the node's state cannot be read\./)).toBeInTheDocument();
    // The last state known stays.
    expect(badge()).toHaveTextContent('Running');
    computer.fake.on('check_tnd_service_status', { answer: { ...ok(), error_code: 0 } });
    await advance(REFRESH_INTERVAL_MS + TRANSITION_MS);
    expect(screen.queryByText('WSL Not Answering')).not.toBeInTheDocument();
    expect(told()).toEqual(['WSL Not Answering']);
  });

  it('is said for a list the program rejects as not answered, beside the failure line of the load', async () => {
    const computer = installComputer();
    computer.fake.on('get_wsl_instances', { reject: WSL_DID_NOT_ANSWER });
    await showDashboard(computer);
    expect(told()).toEqual(['WSL Not Answering']);
    expect(computer.logLines()).toEqual(['Failed to fetch WSL instances. Make sure WSL is installed.']);
    await advance(2 * REFRESH_INTERVAL_MS);
    expect(told()).toEqual(['WSL Not Answering']);
    computer.fake.on('get_wsl_instances', { answer: [wslInstance('tessnode')] });
    await advance(REFRESH_INTERVAL_MS + TRANSITION_MS);
    expect(screen.queryByText('WSL Not Answering')).not.toBeInTheDocument();
    expect(screen.getByTestId('instance-name')).toHaveTextContent('tessnode');
  });
});

describe('held tiles', () => {
  const reason = async (name: string) => {
    fireEvent.mouseEnter(tile(name).parentElement!);
    await advance(TRANSITION_MS);
    const text = screen.queryByTestId('held-reason')?.textContent ?? null;
    fireEvent.mouseLeave(tile(name).parentElement!);
    await advance(TRANSITION_MS);
    return text;
  };

  it('say why they are held, in the language shown', async () => {
    installComputer({ instances: [wslInstance('tessnode', 'Stopped')], afterBoot: activatingFor(60_000) });
    const { i18n } = renderPage(<Dashboard />);
    await advance(INIT_WAIT_MS + SETTLE_MS);
    expect(await reason('Restart')).toBe('Restart nodeNot available while the node is starting.');
    expect(await reason('Terminal')).toBeNull();
    await act(() => i18n.changeLanguage('de'));
    expect(await reason('Löschen')).toMatch(/Nicht verfügbar, solange der Node startet\.$/);
    await act(() => i18n.changeLanguage('zh'));
    expect(await reason('导入密钥')).toMatch(/节点启动期间不可用。$/);
  });

  it.each([
    ['Stopped', 3, 'Terminal', "Available while the node's instance is running."],
    ['Running', 3, 'Node Dashboard', 'Available while the node service is running.'],
  ])('instance %s, service %i: %s says %j', async (state, code, name, text) => {
    const { computer } = await showDashboard(installComputer());
    computer.instances = [wslInstance('tessnode', state)];
    computer.serviceState = code;
    await advance(REFRESH_INTERVAL_MS);
    expect(await reason(name)).toMatch(new RegExp(text.replace(/[.]/g, '\\.') + '$'));
  });

  it('name every reason in all three languages', () => {
    const { i18n } = renderPage(<div />);
    for (const language of ['en', 'de', 'zh']) {
      for (const held of ['loading', 'starting', 'busy', 'notRunning', 'serviceNotRunning']) {
        const k = 'dashboard.held.' + held;
        expect(i18n.getFixedT(language)(k), `${language} ${k}`).not.toBe(k);
      }
    }
  });
});

describe('told as it is when told', () => {
  it('tells the outcome of a wait in the language shown at its end', async () => {
    const { i18n, computer } = await showDashboard(installComputer({ serviceState: 3, afterBoot: activatingFor(20_000) }));
    computer.instances = [wslInstance('tessnode', 'Stopped')];
    await advance(REFRESH_INTERVAL_MS);
    fireEvent.click(tile('Start'));
    await advance(SETTLE_MS);
    await act(() => i18n.changeLanguage('de'));
    await untilTold(SERVICE_WAIT_MS);
    expect(told()).toEqual(['Node gestartet']);
  });

  // The step that takes the instance down is held: the badge already says what comes.
  let shutDown: (value: unknown) => void;
  it.each([
    [
      'Restart',
      async (c: FakeComputer) => {
        c.finish('wsl_terminate', 'pending');
        fireEvent.click(tile('Restart'));
      },
      () => ['wsl_terminate_complete', { success: true, message: 'terminated', exit_code: 0, instance_name: 'tessnode' }] as const,
    ],
    [
      'Apply',
      async (c: FakeComputer) => {
        c.fake.on('configure_wsl_memory', { answer: ok() }).on('shutdown_wsl', () => new Promise((resolve) => (shutDown = resolve)));
        await click('Configure Memory');
        fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
      },
      null,
    ],
  ])('reads Starting from the press of %s until the node runs again', async (_, press, completion) => {
    const { computer } = await showDashboard(installComputer({ afterBoot: activatingFor(8000) }));
    await press(computer);
    await advance();
    expect(badge()).toHaveTextContent('Starting');
    computer.instances = [wslInstance('tessnode', 'Stopped')];
    if (completion) act(() => computer.fake.emit(...completion()));
    else shutDown(ok());
    expect(await badgesFor(8000 + SERVICE_LOOK_MS + SETTLE_MS)).toEqual(['Starting', 'Running']);
  });

  it('runs the restart of a key import that ended during a restart\'s wait after the wait', async () => {
    const { computer } = await showDashboard(installComputer({ afterBoot: activatingFor(20_000) }));
    let copied!: (value: unknown) => void;
    computer.fake.on('copy_identity_file_to_wsl', () => new Promise((resolve) => (copied = resolve)));
    await click('Import Key');
    act(() => computer.fake.emit('window://drag-drop', { type: 'drop', paths: ['C:\\keys\\node.ident'] }));
    await advance();
    // Closed while the copy runs, and the node restarted meanwhile.
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await advance(TRANSITION_MS);
    await click('Restart');
    copied(ok());
    await advance();
    expect(told()).toEqual(['Import Successful']);
    expect(computer.fake.callsOf('terminate_wsl_instance_with_streaming')).toHaveLength(1);
    await untilTold(SERVICE_WAIT_MS);
    expect(told()).toEqual(['Import Successful', 'Node Restarted']);
    await advance();
    expect(computer.fake.callsOf('terminate_wsl_instance_with_streaming')).toHaveLength(2);
  });

  it('says so when the restart of a key import did not run, the node having been stopped meanwhile', async () => {
    const { computer } = await showDashboard(installComputer({ afterBoot: activatingFor(20_000) }));
    let copied!: (value: unknown) => void;
    computer.fake.on('copy_identity_file_to_wsl', () => new Promise((resolve) => (copied = resolve)));
    await click('Import Key');
    act(() => computer.fake.emit('window://drag-drop', { type: 'drop', paths: ['C:\\keys\\node.ident'] }));
    await advance();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await advance(TRANSITION_MS);
    computer.finish('wsl_terminate', 'pending');
    fireEvent.click(tile('Stop'));
    copied(ok());
    await advance();
    computer.finish('wsl_terminate', { success: true, message: 'Successfully terminated WSL instance' });
    computer.fake.emit('wsl_terminate_complete', { success: true, message: 'terminated', exit_code: 0, instance_name: 'tessnode' });
    await advance(SETTLE_MS);
    expect(told()).toEqual(['Import Successful', 'Node Stopped', 'Node Not Restarted']);
    expect(computer.fake.callsOf('start_wsl_instance_with_streaming')).toEqual([]);
  });
});

import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { DiskSpaceInfo } from '../../services/systemResourceService';
import { installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { renderPage } from '../../test/render';
import { diskReport, ramReport } from '../../test/scriptedComputer';
import { DiskSizeDialog } from './DiskSizeDialog';


const C_DRIVE: DiskSpaceInfo = { success: true, freeGB: 250.5, totalGB: 476.3, freeBytes: 0, totalBytes: 0 };

beforeEach(() => {
  localStorage.setItem('language', 'en');
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

/** The dialog with its values held the way the wizard holds them. */
function Harness({ spy }: { spy: (what: string, value: unknown) => void }) {
  const [opened, setOpened] = useState(true);
  const [disk, setDisk] = useState(202);
  const [ram, setRam] = useState(8);
  const [path, setPath] = useState('');
  return (
    <>
      <button onClick={() => setOpened(true)}>reopen</button>
      <DiskSizeDialog
        opened={opened}
        onClose={() => {
          spy('close', null);
          setOpened(false);
        }}
        onConfirm={() => spy('confirm', null)}
        diskInfo={C_DRIVE}
        selectedDiskSize={disk}
        selectedRamSize={ram}
        selectedVhdxPath={path}
        onDiskSizeChange={(v) => {
          spy('disk', v);
          setDisk(v);
        }}
        onRamSizeChange={(v) => {
          spy('ram', v);
          setRam(v);
        }}
        onVhdxPathChange={(v) => {
          spy('path', v);
          setPath(v);
        }}
      />
    </>
  );
}

function open(fake: FakeBridge) {
  const spy = vi.fn();
  renderPage(<Harness spy={spy} />);
  return { spy, fake, location: () => screen.getByRole('textbox', { name: /Installation Location/ }) };
}

describe('DiskSizeDialog', () => {
  it('uses the wizard figures for the default location and proposes RAM from the total once', async () => {
    const fake = installFakeBridge().on('get_system_ram_gb', { answer: ramReport(32) });
    const { spy } = open(fake);
    await screen.findByText('32.0GB total');
    expect(screen.getByTestId('drive-usage')).toHaveTextContent('Drive C:250.5GB free / 476.3GB total');
    expect(spy).toHaveBeenCalledWith('ram', 24);
    expect(screen.getByText(/Current allocation will use 81% of your free space\./)).toBeInTheDocument();
    expect(screen.getByText(/75% of your total RAM\. \(24GB of 32GB\)/)).toBeInTheDocument();
    const confirm = screen.getByRole('button', { name: 'Install with 202GB disk and 24GB RAM' });
    expect(confirm).toBeEnabled();
    fireEvent.click(confirm);
    expect(spy).toHaveBeenCalledWith('confirm', null);
    expect(fake.callLog()).toEqual(['get_system_ram_gb']);

    // A later opening keeps the figure and the user's choice.
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'reopen', hidden: true }));
    await screen.findByText('32.0GB total');
    expect(fake.callLog()).toEqual(['get_system_ram_gb']);
    expect(spy.mock.calls.filter(([what]) => what === 'ram')).toHaveLength(1);
  });

  it('measures the drive of a typed location and refuses a drive with too little space', async () => {
    const fake = installFakeBridge()
      .on('get_system_ram_gb', { answer: ramReport(16) })
      .on('get_disk_space_for_path', (args) =>
        args.drivePath === 'D:\\' ? diskReport(180.4, 465.7) : args.drivePath === 'F:\\' ? diskReport(99.94) : diskReport(300),
      );
    const { location } = open(fake);
    fireEvent.change(location(), { target: { value: 'D:\\nodes' } });
    expect(await screen.findByTestId('confirm-block')).toHaveTextContent(
      'Drive D is not eligible for installation. Only 180.4GB available, but 202GB minimum required. Please select a different drive.',
    );
    expect(screen.getByTestId('drive-usage')).toHaveTextContent('Drive D:180.4GB free / 465.7GB total');
    // The low-space warning is for drives below 120 GB free.
    expect(screen.queryByText(/limited free space/)).not.toBeInTheDocument();
    expect(screen.getByTestId('disk-confirm')).toBeDisabled();

    fireEvent.change(location(), { target: { value: '\\\\server\\share' } });
    // The block goes as soon as the new drive is being measured; the figures come after.
    await waitFor(() => expect(screen.getByTestId('drive-usage')).toHaveTextContent('Drive C:300.0GB free'));
    expect(screen.queryByTestId('confirm-block')).not.toBeInTheDocument();
    expect(fake.callsOf('get_disk_space_for_path')).toEqual([{ drivePath: 'D:\\' }, { drivePath: 'C:\\' }]);
    expect(screen.getByTestId('disk-confirm')).toBeEnabled();

    fireEvent.change(location(), { target: { value: 'F:\\' } });
    expect(await screen.findByText(/limited free space \(99\.9GB\)/)).toBeInTheDocument();
    expect(screen.getByTestId('confirm-block')).toHaveTextContent(/Drive F is not eligible.*Only 99\.9GB available/);
  });

  it('shows why figures are missing and keeps confirm disabled', async () => {
    const fake = installFakeBridge()
      .on('get_system_ram_gb', { reject: 'no RAM' })
      .on('get_disk_space_for_path', { answer: { success: false, message: 'The device is not ready.' } });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { location } = open(fake);
    await screen.findByText('Unable to detect system RAM. Default values will be used.');
    fireEvent.change(location(), { target: { value: 'Q:\\' } });
    expect(await screen.findByText('The device is not ready.')).toBeInTheDocument();
    expect(screen.getByTestId('confirm-block')).toHaveTextContent(
      'Unable to access the selected drive. Please check the path.',
    );
    expect(screen.getByTestId('disk-confirm')).toBeDisabled();
    // Without the RAM figure the RAM choice keeps its fixed range.
    const ramField = screen.getByRole('textbox', { name: /RAM allocation/ });
    expect(ramField).toHaveValue('8 GB');
  });

  it.each([
    [6, true],
    [8, false],
  ])('warns about low RAM for a total of %d GB: %s', async (total, warned) => {
    open(installFakeBridge().on('get_system_ram_gb', { answer: ramReport(total) }));
    await screen.findByText(`${total}.0GB total`);
    expect(screen.queryByText(/You have limited RAM/) !== null).toBe(warned);
  });

  it('takes a folder from the picker and ignores a cancelled or failing one', async () => {
    let answer: unknown = 'E:\\Tessnode';
    const fake = installFakeBridge()
      .on('get_system_ram_gb', { answer: ramReport(16) })
      .on('get_disk_space_for_path', { answer: diskReport(900) })
      .on('plugin:dialog|open', () => {
        if (answer === 'fail') throw 'dialog broke';
        return answer;
      });
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { spy, location } = open(fake);
    const picker = screen.getByRole('button', { name: 'Select Installation Folder' });
    fireEvent.click(picker);
    await waitFor(() => expect(location()).toHaveValue('E:\\Tessnode'));
    expect(fake.callsOf('plugin:dialog|open')[0]).toEqual({
      options: { directory: true, title: 'Select Installation Folder' },
    });
    await waitFor(() => expect(fake.callsOf('get_disk_space_for_path')).toEqual([{ drivePath: 'E:\\' }]));

    answer = null;
    fireEvent.click(picker);
    answer = 'fail';
    await act(async () => {
      fireEvent.click(picker);
    });
    await waitFor(() => expect(consoleError).toHaveBeenCalledWith('Failed to open folder dialog:', 'dialog broke'));
    expect(spy.mock.calls.filter(([what]) => what === 'path')).toEqual([['path', 'E:\\Tessnode']]);
  });
});

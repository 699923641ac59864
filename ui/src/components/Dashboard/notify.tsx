// The dashboard's notifications: bottom right, closing by themselves (successes sooner than failures).
import { notifications } from '@mantine/notifications';
import { IconAlertTriangle, IconCheck, IconX } from '@tabler/icons-react';
import type { ReactNode } from 'react';

export const SUCCESS_CLOSE_MS = 3000;
export const FAILURE_CLOSE_MS = 5000;

interface Notice {
  title: string;
  message: string;
  color: 'green' | 'red' | 'orange';
  icon?: ReactNode;
  autoClose: number;
}

function show({ title, message, color, icon, autoClose }: Notice): void {
  notifications.show({ title, message, color, icon, autoClose, position: 'bottom-right' });
}

export function notifySuccess(
  title: string,
  message: string,
  icon: ReactNode = <IconCheck size={18} />,
  autoClose = SUCCESS_CLOSE_MS,
): void {
  show({ title, message, color: 'green', icon, autoClose });
}

export function notifyFailure(title: string, message: string, autoClose = FAILURE_CLOSE_MS): void {
  show({ title, message, color: 'red', icon: <IconX size={18} />, autoClose });
}

export function notifyStopped(title: string, message: string, icon: ReactNode): void {
  show({ title, message, color: 'orange', icon, autoClose: SUCCESS_CLOSE_MS });
}

/** Something asked for did not happen, and nothing failed: read as long as a failure. */
export function notifyWarning(title: string, message: string): void {
  show({ title, message, color: 'orange', icon: <IconAlertTriangle size={18} />, autoClose: FAILURE_CLOSE_MS });
}

/** Stays until withdrawn (or closed by the user): a state that lasts, said once. */
export function notifyLasting(id: string, title: string, message: string): void {
  notifications.show({
    id,
    title,
    message,
    color: 'orange',
    icon: <IconAlertTriangle size={18} />,
    autoClose: false,
    position: 'bottom-right',
  });
}

export function withdraw(id: string): void {
  notifications.hide(id);
}

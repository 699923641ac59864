// Texts for keys the screens ask for that the three main tables do not hold.
import type { TextTable } from './types';

export const supplement: Record<'en' | 'de' | 'zh', TextTable> = {
  en: {
    onboarding: { startOnboarding: 'Start Onboarding' },
    dashboard: {
      notifications: {
        startFailedMessage: 'Failed to start the node',
        restartFailedMessage: 'Failed to restart the node',
      },
    },
  },
  de: {
    onboarding: { startOnboarding: 'Einrichtung starten' },
    dashboard: {
      notifications: {
        startFailedMessage: 'Der Node konnte nicht gestartet werden',
        restartFailedMessage: 'Der Node konnte nicht neu gestartet werden',
      },
    },
  },
  zh: {
    onboarding: { startOnboarding: '开始设置' },
    dashboard: {
      notifications: {
        startFailedMessage: '节点启动失败',
        restartFailedMessage: '节点重启失败',
      },
    },
  },
};

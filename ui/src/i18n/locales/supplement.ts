// Texts for keys the screens ask for that the three main tables do not hold.
import type { TextTable } from './types';

export const supplement: Record<'en' | 'de' | 'zh', TextTable> = {
  en: {
    nodeInstallation: {
      wslNotAnswering:
        'WSL did not respond in time, so the node service could not be checked. Nothing has been installed or changed. Please try again. If WSL still does not answer, restart your computer and then open this application again.',
      stepTakingLong:
        'This is taking longer than usual, but it is still running. Please keep the application open until it finishes.',
    },
    onboarding: { startOnboarding: 'Start Onboarding' },
    dashboard: {
      status: { starting: 'Starting' },
      notifications: {
        startFailedMessage: 'Failed to start the node',
        restartFailedMessage: 'Failed to restart the node',
        serviceNotStarted: 'Node Service Not Started',
        serviceNotStartedMessage:
          'The instance is running, but the node service did not start. Open the Terminal or the Logs to see why.',
        wslNotRestarted: 'WSL Not Restarted',
        wslNotRestartedMessage:
          "WSL could not be shut down, so the node runs on as it was. The new memory limit applies from WSL's next start.",
        wslNotAnswering: 'WSL Not Answering',
        wslNotAnsweringMessage:
          "WSL does not answer, so the node's state cannot be read. The dashboard keeps trying. If this lasts, restart the computer.",
        importRestartNotRun: 'Node Not Restarted',
        importRestartNotRunMessage:
          'The key was imported, but the node was not running, so it was not restarted. The node uses the new key from its next start.',
      },
      held: {
        loading: 'Available once the dashboard has loaded.',
        starting: 'Not available while the node is starting.',
        busy: 'Not available until the current action has finished.',
        notRunning: "Available while the node's instance is running.",
        serviceNotRunning: 'Available while the node service is running.',
      },
    },
  },
  de: {
    nodeInstallation: {
      wslNotAnswering:
        'WSL hat nicht rechtzeitig geantwortet, daher konnte der Node-Dienst nicht geprüft werden. Es wurde nichts installiert oder geändert. Bitte versuchen Sie es erneut. Wenn WSL weiterhin nicht antwortet, starten Sie Ihren Computer neu und öffnen Sie diese Anwendung danach erneut.',
      stepTakingLong:
        'Das dauert länger als üblich, läuft aber noch. Bitte lassen Sie die Anwendung geöffnet, bis der Schritt abgeschlossen ist.',
    },
    onboarding: { startOnboarding: 'Einrichtung starten' },
    dashboard: {
      status: { starting: 'Startet' },
      notifications: {
        startFailedMessage: 'Der Node konnte nicht gestartet werden',
        restartFailedMessage: 'Der Node konnte nicht neu gestartet werden',
        serviceNotStarted: 'Node-Dienst nicht gestartet',
        serviceNotStartedMessage:
          'Die Instanz läuft, aber der Node-Dienst ist nicht gestartet. Öffnen Sie das Terminal oder die Protokolle, um den Grund zu sehen.',
        wslNotRestarted: 'WSL nicht neu gestartet',
        wslNotRestartedMessage:
          'WSL konnte nicht heruntergefahren werden, daher läuft der Node unverändert weiter. Das neue Speicherlimit gilt ab dem nächsten Start von WSL.',
        wslNotAnswering: 'WSL antwortet nicht',
        wslNotAnsweringMessage:
          'WSL antwortet nicht, daher kann der Zustand des Nodes nicht gelesen werden. Das Dashboard versucht es weiter. Hält dies an, starten Sie den Computer neu.',
        importRestartNotRun: 'Node nicht neu gestartet',
        importRestartNotRunMessage:
          'Der Schlüssel wurde importiert, aber der Node lief nicht und wurde daher nicht neu gestartet. Der Node verwendet den neuen Schlüssel ab seinem nächsten Start.',
      },
      held: {
        loading: 'Verfügbar, sobald das Dashboard geladen ist.',
        starting: 'Nicht verfügbar, solange der Node startet.',
        busy: 'Nicht verfügbar, bis die laufende Aktion beendet ist.',
        notRunning: 'Verfügbar, solange die Instanz des Nodes läuft.',
        serviceNotRunning: 'Verfügbar, solange der Node-Dienst läuft.',
      },
    },
  },
  zh: {
    nodeInstallation: {
      wslNotAnswering:
        'WSL 未能及时响应，因此无法检查节点服务。未安装或更改任何内容。请重试。如果 WSL 仍无响应，请重启计算机，然后再次打开此应用程序。',
      stepTakingLong: '此步骤耗时比平常更长，但仍在运行。请保持应用程序打开，直到其完成。',
    },
    onboarding: { startOnboarding: '开始设置' },
    dashboard: {
      status: { starting: '启动中' },
      notifications: {
        startFailedMessage: '节点启动失败',
        restartFailedMessage: '节点重启失败',
        serviceNotStarted: '节点服务未启动',
        serviceNotStartedMessage: '实例正在运行，但节点服务未启动。请打开终端或日志查看原因。',
        wslNotRestarted: 'WSL 未重启',
        wslNotRestartedMessage: '无法关闭 WSL，节点将保持原样继续运行。新的内存限制将在 WSL 下次启动时生效。',
        wslNotAnswering: 'WSL 无响应',
        wslNotAnsweringMessage: 'WSL 没有响应，因此无法读取节点的状态。仪表盘会继续尝试。如果持续如此，请重新启动计算机。',
        importRestartNotRun: '节点未重启',
        importRestartNotRunMessage: '密钥已导入，但节点未在运行，因此未重启。节点将在下次启动时使用新密钥。',
      },
      held: {
        loading: '仪表盘加载完成后可用。',
        starting: '节点启动期间不可用。',
        busy: '当前操作完成前不可用。',
        notRunning: '节点实例运行时可用。',
        serviceNotRunning: '节点服务运行时可用。',
      },
    },
  },
};

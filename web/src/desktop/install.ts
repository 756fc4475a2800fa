// The desktop wiring of the main window: tray, close button, exit, launch at login and the
// global search shortcut, bound to this window's stores and the shell.
import { type BootSeams, defaultSeams } from "../app/seams";
import { folderWatchActivity } from "../folder-watch/activity";
import { settingsStore } from "../settings";
import { autostart, invoke, shortcut, tray, windows } from "../shell-api";
import { cancelTaskWithConfirm, taskQueue } from "../tasks";
import { userRoutesStore } from "../workflows/user-routes";
import { openFeedbackSurvey, openWebsite } from "../workspace/home/feedback";
import { requestHomeSearchFocus } from "../workspace/home/search-shortcut";
import {
  requestNavigateHome,
  requestOpenSettings,
  requestOpenTasks,
  requestOpenTool,
  requestOpenUserRoute,
  requestOpenWorkflows,
} from "../workspace/navigation";
import { askCloseAction } from "./CloseDialog";
import { createCloseRequestHandler } from "./close-request";
import { exitApplication } from "./exit";
import { createLaunchAtLogin } from "./login";
import { createMainWindow } from "./main-window";
import { createGlobalSearchShortcut } from "./search-shortcut";
import { createTray } from "./tray";
import { createTrayActions } from "./tray-actions";

const warn = (what: string) => (e: unknown) => console.warn(`[desktop] ${what}`, e);

export function installDesktopSeams(seams: BootSeams = defaultSeams): void {
  const main = windows.getCurrentWindow();
  // Seams are read when called: the mascot and the update page fill theirs later.
  const exit = () =>
    exitApplication({
      seams,
      invoke: (command) => invoke(command),
      destroyMain: () => main.destroy(),
      storage: window.localStorage,
    });

  const trayIcon = createTray({
    tray,
    queue: taskQueue,
    settings: settingsStore,
    routes: userRoutesStore,
    folderWatch: folderWatchActivity,
    act: (action, time) => act(action, time),
  });
  const mainWindow = createMainWindow({
    window: main,
    seams,
    ensureSystemTray: trayIcon.ensureSystemTray,
  });
  const act = createTrayActions({
    showMainWindow: mainWindow.showMainWindow,
    navigation: {
      home: requestNavigateHome,
      tasks: requestOpenTasks,
      workflows: requestOpenWorkflows,
      tool: requestOpenTool,
      route: requestOpenUserRoute,
      settings: (focus) => requestOpenSettings({ focus }),
    },
    settings: settingsStore,
    cancelTaskWithConfirm,
    openWebsite: () => openWebsite(),
    openFeedbackSurvey: () => openFeedbackSurvey(),
    exitApplication: () => seams.exitApplication(),
    refreshTrayMenu: trayIcon.refreshTrayMenu,
  });
  const onCloseRequest = createCloseRequestHandler({
    settings: settingsStore,
    ask: askCloseAction,
    hideToTray: mainWindow.hideToTray,
    exit: () => seams.exitApplication(),
  });
  const login = createLaunchAtLogin({ autostart, settings: settingsStore });
  const searchShortcut = createGlobalSearchShortcut({ shortcut, settings: settingsStore });

  let listeningToShortcut: Promise<unknown> | null = null;
  const onShortcut = ({ accelerator, time }: { accelerator: string; time: number }) => {
    if (accelerator !== searchShortcut.registered()) return;
    mainWindow
      .showMainWindow(time)
      .catch(warn("显示主窗口失败"))
      .then(() => requestHomeSearchFocus());
  };

  // Neither the tray nor the close handling may stop the start: without them the window still
  // works, and closes as the desktop closes it.
  let closeHandled = false;
  seams.registerWindowLifecycle = async () => {
    await trayIcon.ensureSystemTray().catch(warn("托盘创建失败"));
    if (closeHandled) return;
    try {
      await main.onCloseRequested((e) => {
        e.preventDefault();
        onCloseRequest().catch(warn("关闭处理失败"));
      });
      closeHandled = true;
    } catch (e) {
      warn("无法接管关闭按钮")(e);
    }
  };
  seams.ensureSystemTray = trayIcon.ensureSystemTray;
  seams.refreshTrayMenu = trayIcon.refreshTrayMenu;
  seams.bindTrayTaskLines = trayIcon.bindTrayTaskLines;
  seams.showMainWindow = () => mainWindow.showMainWindow();
  seams.exitApplication = exit;
  seams.setLaunchAtLogin = login.setLaunchAtLogin;
  seams.syncLaunchAtLoginFromOs = async () => {
    await login.syncLaunchAtLoginFromOs();
  };
  // Scripted checks (the end-to-end suites) stand in for the later parts' seams through this.
  const qb = (globalThis as { __qb?: { seams?: BootSeams } }).__qb;
  if (qb) qb.seams = seams;
  seams.syncGlobalSearchShortcut = async () => {
    listeningToShortcut ??= shortcut.onPressed(onShortcut).catch((e: unknown) => {
      listeningToShortcut = null;
      throw e;
    });
    await listeningToShortcut;
    await searchShortcut.syncGlobalSearchShortcut();
  };
}

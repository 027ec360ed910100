// Keys of the desktop shell's own components that the page calls. The native
// side's permission table uses the same strings.
export const PLATFORM = {
  appVersion: 'plugin:app|version',
  eventListen: 'plugin:event|listen',
  eventUnlisten: 'plugin:event|unlisten',
  openUrl: 'plugin:opener|open_url',
  updaterCheck: 'plugin:updater|check',
  updaterDownloadAndInstall: 'plugin:updater|download_and_install',
  resourceClose: 'plugin:resources|close',
} as const;

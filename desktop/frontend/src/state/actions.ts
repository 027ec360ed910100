import type { TargetRow } from '../bridge/validators';
import type { OperationState } from './state';

// What a target's actions depend on, derived from the facts the native side
// reports, and the labels of the action row.

/** Command-line tools and web agents are launched, not configured. */
export function isLaunchType(target: TargetRow): boolean {
  return target.action?.kind === 'cli' || target.action?.kind === 'web_agent';
}

export function isReadyToLaunch(target: TargetRow): boolean {
  return target.support_state === 'supported' && target.installed === true && target.launchable === true;
}

export function isConfigured(target: TargetRow): boolean {
  return (
    target.support_state === 'supported' &&
    target.installed === true &&
    !isLaunchType(target) &&
    target.configured === true
  );
}

/** Not installed, and nothing works until it is. */
export function needsInstall(target: TargetRow): boolean {
  return target.installed !== true && target.requires_install === true;
}

/** The state "missing" of a supported, not installed target that requires installation. */
export function isMissing(target: TargetRow): boolean {
  return target.support_state === 'supported' && needsInstall(target);
}

const BUSY = new Set(['installing', 'configuring', 'diagnosing', 'opening']);

export function isBusy(op: OperationState | undefined): boolean {
  return op !== undefined && BUSY.has(op.kind);
}

/** Whether the row offers the primary action at all. */
export function hasPrimaryAction(target: TargetRow): boolean {
  return target.action?.kind !== 'template' && target.support_state !== 'unsupported';
}

/** The primary button's label key for the target and its operation. */
export function primaryLabel(target: TargetRow, op: OperationState | undefined): string {
  const failed = op?.kind === 'failed';
  if (isReadyToLaunch(target)) return failed ? 'action.retry' : 'action.configure';
  const missing = isMissing(target);
  const openLike = isLaunchType(target) || isConfigured(target);
  if (isBusy(op)) {
    if (op?.kind === 'installing') return 'action.installing';
    if (missing) return 'action.openingInstall';
    return openLike ? 'action.opening' : 'action.configuring';
  }
  if (failed) return isConfigured(target) ? 'action.open' : 'action.retry';
  if (missing) return 'action.install';
  return openLike ? 'action.open' : 'action.configure';
}

/**
 * The line under the row of a target still missing: the terminal variants for
 * launch-type targets that install themselves. Until an installation was
 * started it says what Install does, not how to finish one.
 */
export function missingHint(target: TargetRow, installing: boolean, started: boolean): string {
  const terminal = isLaunchType(target) && target.installs_itself === true;
  if (installing) return terminal ? 'action.waitingForTerminalInstall' : 'action.waitingForDesktopInstall';
  if (!started) return terminal ? 'action.installInTerminalHint' : 'action.notInstalledHint';
  return terminal ? 'action.finishTerminalInstall' : 'action.refreshAfterInstall';
}

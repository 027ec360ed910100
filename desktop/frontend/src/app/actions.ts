import { errorCode } from '../bridge/errors';
import type { TerminalRunEnded } from '../bridge/events';
import type { TargetLinkKind } from '../bridge/links';
import type { Unlisten } from '../bridge/transport';
import type { TargetRow } from '../bridge/validators';
import { cliLanguage, messageRef, type TextRef, textRef } from '../i18n';
import { isConfigured, isLaunchType, needsInstall } from '../state/actions';
import type { ProjectLocation } from '../state/projects';
import type { OperationState, Tone } from '../state/state';
import type { AppContext } from './context';
import type { Polling } from './polling';
import type { Workspace } from './workspace';

/** How a primary action that starts an installation ends. */
interface InstallStep {
  run: () => Promise<void>;
  /** The installation finishes outside the app: wait for the list to report it. */
  wait: boolean;
  key: string;
  /** It runs in a terminal, which reports how it ended. */
  inTerminal?: true;
}

/**
 * What a target's buttons do: the primary action, open, the official link,
 * the install wait's cancel, the project picker and the import consent.
 * Every action notes the sign-in generation first; an answer that arrives
 * after a sign-out or a new sign-in changes nothing and records nothing.
 */
export class ActionEffects {
  /**
   * Terminal runs whose command has not answered yet ("install:<id>",
   * "open:<id>"), with the end that the terminal reported first, if any: a
   * command that fails at once can end before the answer arrives.
   */
  private readonly unanswered = new Map<string, TerminalRunEnded | null>();
  // The sign-in generation each kind of run of a target was last started
  // under: the end of a run of an earlier sign-in is not this one's news.
  private readonly runGenerations = new Map<string, number>();

  constructor(
    private readonly ctx: AppContext,
    private readonly polling: Polling,
    private readonly workspace: Workspace,
  ) {}

  /** Hears how the tools' terminal runs end, from now on. */
  listenForRunEnds(): Promise<Unlisten> {
    return this.ctx.bridge.listenTerminalRunEnded((end) => this.onRunEnded(end));
  }

  /**
   * An installation that failed in its terminal fails at once with its
   * status; one that succeeded has the list looked at now. A tool that
   * failed in its terminal is a problem of its own; one that ended well, or
   * whose window was closed, is not news.
   */
  onRunEnded(end: TerminalRunEnded): void {
    const key = `${end.kind}:${end.target_id}`;
    if (this.unanswered.has(key)) {
      this.unanswered.set(key, end);
      return;
    }
    const generation = this.runGenerations.get(key);
    if (generation === undefined || !this.ctx.session.isCurrent(generation)) return;
    const target = this.ctx.store.state.targets.find((x) => x.id === end.target_id);
    if (!target) return;
    if (end.kind === 'install') {
      if (!this.polling.installWait.has(target.id)) return;
      if (end.status === 0) {
        void this.polling.loadTargets(true);
        return;
      }
      this.polling.installWait.delete(target.id);
      if (end.status === null) {
        this.setOperation(target.id, { kind: 'failed', code: 'install_closed' });
        this.note('operation.installClosed', target, 'bad');
      } else {
        this.setOperation(target.id, { kind: 'failed', code: 'install_exited', status: end.status });
        this.note('operation.installEnded', target, 'bad', undefined, end.status);
      }
      return;
    }
    if (end.status === null || end.status === 0) return;
    const op = this.ctx.store.state.operations[target.id];
    if (op === undefined || op.kind === 'ready' || op.kind === 'idle' || op.kind === 'failed')
      this.setOperation(target.id, { kind: 'failed', code: 'terminal_exited', status: end.status });
    this.note('operation.terminalEnded', target, 'bad', undefined, end.status);
  }

  /**
   * Runs an action that starts a terminal run of `kind`; an end reported
   * before the action's answer was handled is applied after it.
   */
  private async awaitingRunEnd(kind: TerminalRunEnded['kind'] | null, id: string, action: () => Promise<void>) {
    if (kind === null) return action();
    const key = `${kind}:${id}`;
    this.runGenerations.set(key, this.ctx.session.generation);
    this.unanswered.set(key, null);
    try {
      await action();
    } finally {
      const early = this.unanswered.get(key);
      this.unanswered.delete(key);
      if (early) this.onRunEnded(early);
    }
  }

  private setOperation(id: string, state: OperationState): void {
    this.ctx.store.dispatch({ type: 'operation', id, state });
  }

  private note(key: string, target: TargetRow, tone: Tone, code?: string, status?: number): void {
    const values: Record<string, TextRef | number> = { name: textRef(target.label_key) };
    if (code !== undefined) values.reason = messageRef(code);
    if (status !== undefined) values.status = status;
    this.ctx.record(key, values, tone, target.id);
  }

  /**
   * Runs `work` under the current sign-in generation: `done` or `failed`
   * runs only when the generation is still current when it answers.
   */
  private async guarded(work: () => Promise<void>, done: () => void, failed: (code: string) => void): Promise<void> {
    const { session } = this.ctx;
    const generation = session.generation;
    let code: string | null = null;
    try {
      await work();
    } catch (failure) {
      code = errorCode(failure);
    }
    if (!session.isCurrent(generation)) return;
    if (code === null) done();
    else failed(code);
  }

  private openLink(kind: TargetLinkKind, key: string): Promise<void> {
    return this.ctx.bridge.openTargetLink(kind, key);
  }

  /** The detail pane's primary button, a quick launch of a target not ready, or a launch from the project picker. */
  async primary(target: TargetRow, project: ProjectLocation | null = null): Promise<void> {
    const action = target.action;
    if (!action || action.kind === 'template') return;
    if (needsInstall(target)) return this.install(target);
    if (action.kind === 'cli' && project === null) {
      this.openPicker(target.id);
      return;
    }
    if (action.kind === 'guide') {
      this.setOperation(target.id, { kind: isConfigured(target) ? 'opening' : 'configuring' });
      return this.guarded(
        () => this.openLink('guide', action.slug),
        () => {
          this.setOperation(target.id, { kind: 'idle' });
          this.note('operation.guideOpened', target, 'ok');
        },
        (code) => this.fail(target, 'operation.failed', code),
      );
    }
    if (action.kind === 'unsupported') return;
    if (action.kind === 'manual_provider') {
      this.setOperation(target.id, { kind: 'opening' });
      return this.guarded(
        () => this.ctx.bridge.openInstalledTarget(target.id),
        () => {
          this.setOperation(target.id, { kind: 'idle' });
          this.note('operation.started', target, 'ok');
        },
        (code) => this.fail(target, 'operation.failed', code),
      );
    }
    if (action.kind === 'provider_import') {
      this.ctx.store.dispatch({ type: 'consent', id: target.id });
      return;
    }
    return this.connect(target, project);
  }

  private fail(target: TargetRow, key: string, code: string): void {
    this.setOperation(target.id, { kind: 'failed', code });
    this.note(key, target, 'bad', code);
  }

  /** The installation step: a terminal, a checked download, or a page to follow. */
  private installStep(target: TargetRow): InstallStep {
    const { bridge, store } = this.ctx;
    const action = target.action;
    const terminal = store.state.terminalId;
    const selfInstalling = target.installs_itself === true;
    const download = (installer: string): InstallStep => ({
      run: () => bridge.desktopClientInstall(installer),
      wait: true,
      key: 'operation.installDownloaded',
    });
    const language = cliLanguage();
    if (action?.kind === 'cli' && selfInstalling)
      return {
        run: () => bridge.installCliTool(action.tool, terminal, language),
        wait: true,
        key: 'operation.installStarted',
        inTerminal: true,
      };
    if (action?.kind === 'web_agent' && selfInstalling)
      return {
        run: () => bridge.installWebAgent(action.agent, terminal, language),
        wait: true,
        key: 'operation.installStarted',
        inTerminal: true,
      };
    if (action?.kind === 'provider_import' && action.client === 'chatbox') return download('chatbox');
    if (action?.kind === 'manual_provider') return download(action.installer);
    if (action?.kind === 'desktop_config' && action.installer !== null) return download(action.installer);
    if (action?.kind === 'guide')
      return { run: () => this.openLink('vendor', action.slug), wait: false, key: 'operation.installOpened' };
    return { run: () => this.openLink('install', target.id), wait: false, key: 'operation.installOpened' };
  }

  private install(target: TargetRow): Promise<void> {
    const step = this.installStep(target);
    this.setOperation(target.id, { kind: 'configuring' });
    return this.awaitingRunEnd(step.inTerminal ? 'install' : null, target.id, () =>
      this.guarded(
        step.run,
        () => {
          if (step.wait) this.polling.waitForInstall(target.id);
          this.ctx.store.dispatch({ type: 'install_started', id: target.id });
          this.note(step.key, target, 'info');
          this.setOperation(target.id, { kind: this.polling.installWait.has(target.id) ? 'installing' : 'idle' });
        },
        (code) => this.fail(target, 'operation.installFailed', code),
      ),
    );
  }

  /** Launches a tool or agent, opens or configures a desktop client, or starts the editor hand-off. */
  private connect(target: TargetRow, project: ProjectLocation | null): Promise<void> {
    const { bridge, store } = this.ctx;
    const action = target.action!;
    const launchType = isLaunchType(target);
    const openDesktop = action.kind === 'desktop_config' && isConfigured(target) && target.launchable !== true;
    let run: () => Promise<unknown>;
    if (action.kind === 'desktop_config') {
      const client = action.client;
      run = openDesktop ? () => bridge.desktopOpen(client) : () => bridge.desktopConfigure(client);
    } else if (action.kind === 'cli') {
      const tool = action.tool;
      const terminal = store.state.terminalId;
      const language = cliLanguage();
      run = () => bridge.configureAndOpenCli(tool, project?.path ?? null, terminal, language);
    } else if (action.kind === 'web_agent') {
      const agent = action.agent;
      run = () => bridge.webAgentOpen(agent);
    } else if (action.kind === 'deep_link' && action.adapter === 'vscode') {
      run = () => bridge.vscodeHandoffStart();
    } else {
      return Promise.resolve();
    }
    this.setOperation(target.id, { kind: openDesktop || launchType ? 'opening' : 'configuring' });
    return this.awaitingRunEnd(action.kind === 'cli' ? 'open' : null, target.id, () =>
      this.guarded(
        async () => {
          await run();
        },
        () => {
          this.setOperation(target.id, { kind: 'ready' });
          if (!launchType) void this.polling.loadTargets(false);
          if (action.kind === 'cli') void this.polling.pollSessions();
          // A terminal or a program was started; whether the tool in it then
          // works is for it to show. Only a web agent's page is known opened.
          // A tool started in a terminal is not done yet: how its run ends is
          // an entry of its own.
          const key =
            action.kind === 'cli'
              ? 'operation.terminalStarted'
              : action.kind === 'web_agent'
                ? 'operation.opened'
                : openDesktop
                  ? 'operation.started'
                  : 'operation.ready';
          this.note(key, target, action.kind === 'cli' ? 'info' : 'ok');
        },
        (code) => this.fail(target, 'operation.failed', code),
      ),
    );
  }

  /** The open button of a target ready to launch. */
  open(target: TargetRow): Promise<void> {
    const { bridge } = this.ctx;
    const action = target.action;
    this.setOperation(target.id, { kind: 'opening' });
    return this.guarded(
      () =>
        action?.kind === 'desktop_config' ? bridge.desktopOpen(action.client) : bridge.openInstalledTarget(target.id),
      () => {
        this.setOperation(target.id, { kind: 'idle' });
        this.note('operation.started', target, 'ok');
      },
      (code) => this.fail(target, 'operation.openFailed', code),
    );
  }

  cancelInstallWait(id: string): void {
    this.polling.cancelInstallWait(id);
  }

  /** The target's official source or download page. */
  openOfficial(target: TargetRow): Promise<void> {
    return this.guarded(
      () => this.openLink('official', target.id),
      () => this.note('operation.officialOpened', target, 'info'),
      () => this.note('operation.officialFailed', target, 'bad'),
    );
  }

  openPicker(id: string): void {
    this.ctx.store.dispatch({ type: 'project_picker', id });
  }

  closePicker(): void {
    this.ctx.store.dispatch({ type: 'project_picker', id: null });
  }

  /** A location chosen in the picker moves to the front, and the tool starts there. */
  launchIn(target: TargetRow, path: string): Promise<void> {
    this.workspace.moveProjectFirst(path);
    this.closePicker();
    const project = this.ctx.store.state.projects.find((p) => p.path === path);
    return project ? this.primary(target, project) : Promise.resolve();
  }

  closeConsent(): void {
    this.ctx.store.dispatch({ type: 'consent', id: null });
  }

  /** Confirms the import consent dialog: a one-time grant, then the import link with it. */
  confirmConsent(): Promise<void> {
    const { bridge, store } = this.ctx;
    const target = store.state.targets.find((x) => x.id === store.state.consentTargetId);
    const action = target?.action;
    if (!target || action?.kind !== 'provider_import') return Promise.resolve();
    if (store.state.operations[target.id]?.kind === 'configuring') return Promise.resolve();
    this.setOperation(target.id, { kind: 'configuring' });
    return this.guarded(
      async () => {
        const grant = await bridge.providerImportConsentCreate(action.client);
        await bridge.providerImportOpen(action.client, grant.token);
      },
      () => {
        this.setOperation(target.id, { kind: 'ready' });
        this.closeConsent();
        this.note('operation.providerImportOpened', target, 'ok');
      },
      (code) => {
        this.closeConsent();
        this.fail(target, 'operation.failed', code);
      },
    );
  }
}

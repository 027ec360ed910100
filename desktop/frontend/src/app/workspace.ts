import { errorCode } from '../bridge/errors';
import { messageRef } from '../i18n';
import { type ProjectLocation, putFirst, removeProject } from '../state/projects';
import { KEYS, readKey, writeKey } from '../state/storage';
import { pickTerminal } from '../state/terminals';
import type { AppContext } from './context';

/** The keys this module keeps in local storage. */
export interface KeyStore {
  read(key: string): string | null;
  write(key: string, value: string): void;
}

export const pageKeys: KeyStore = { read: readKey, write: writeKey };

/** The terminals tools open in, and the project folders they start in. */
export class Workspace {
  constructor(
    private readonly ctx: AppContext,
    private readonly keys: KeyStore = pageKeys,
  ) {}

  /** Loads the list and chooses a terminal; a failure leaves none. */
  loadTerminals(): Promise<void> {
    const { bridge, store } = this.ctx;
    return bridge.listTerminals().then(
      (terminals) => {
        const stored = this.keys.read(KEYS.terminal);
        const chosen = pickTerminal(terminals, stored);
        if (chosen !== null && chosen !== stored) this.keys.write(KEYS.terminal, chosen);
        store.dispatch({ type: 'terminals', terminals, chosen });
      },
      () => store.dispatch({ type: 'terminals', terminals: [], chosen: null }),
    );
  }

  chooseTerminal(id: string): void {
    this.keys.write(KEYS.terminal, id);
    this.ctx.store.dispatch({ type: 'terminal_chosen', id });
  }

  /** Installs one terminal at a time, then reloads the list and chooses again. */
  installTerminal(id: string): void {
    const { bridge, store } = this.ctx;
    if (store.state.terminalInstalling !== null) return;
    store.dispatch({ type: 'terminal_install', id });
    bridge.installTerminal(id).then(
      () => this.loadTerminals().then(() => store.dispatch({ type: 'terminal_install_done', id, ok: true })),
      () => store.dispatch({ type: 'terminal_install_done', id, ok: false }),
    );
  }

  private setProjects(projects: ProjectLocation[]): void {
    this.keys.write(KEYS.projects, JSON.stringify(projects));
    this.ctx.store.dispatch({ type: 'projects', projects });
  }

  /**
   * Asks the native side for a folder; a cancel changes nothing. A refusal
   * is logged, and kept for the project picker to say.
   */
  addProject(): Promise<void> {
    const { bridge, store, record } = this.ctx;
    store.dispatch({ type: 'project_refused', code: null });
    return bridge.pickProjectDirectory(store.state.projects[0]?.path ?? null).then(
      (picked) => {
        if (picked === null) return;
        const project = { path: picked.path, name: picked.name, isGit: picked.is_git === true };
        this.setProjects(putFirst(store.state.projects, project));
      },
      (failure) => {
        const code = errorCode(failure);
        record('project.addFailed', { reason: messageRef(code) }, 'bad');
        store.dispatch({ type: 'project_refused', code });
      },
    );
  }

  /** A location used to start a tool moves to the front. */
  moveProjectFirst(path: string): void {
    const projects = this.ctx.store.state.projects;
    const project = projects.find((p) => p.path === path);
    if (project) this.setProjects(putFirst(projects, project));
  }

  removeProject(path: string): void {
    this.setProjects(removeProject(this.ctx.store.state.projects, path));
  }
}

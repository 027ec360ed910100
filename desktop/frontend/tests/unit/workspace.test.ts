import { describe, expect, it } from 'vitest';
import { type KeyStore, Workspace } from '../../src/app/workspace';
import { valueText } from '../../src/i18n';
import { KEYS } from '../../src/state/storage';
import { type Answer, FakeNative, fail, fakeContext, ok, settle } from './support/fakes';

const terminal = (id: string, installed: boolean) => ({ id, name: id, installed, installable: !installed });

function setup(answers: Record<string, Answer | Answer[] | 'hold'>, stored: Record<string, string> = {}) {
  const native = new FakeNative(answers);
  const f = fakeContext(native);
  const keys = new Map(Object.entries(stored));
  const keyStore: KeyStore = { read: (k) => keys.get(k) ?? null, write: (k, v) => void keys.set(k, v) };
  return { ...f, native, keys, workspace: new Workspace(f.ctx, keyStore) };
}

describe('terminals', () => {
  it('a stored terminal no longer installed is replaced and the choice saved; a failed list leaves none', async () => {
    const p = setup(
      { list_terminals: [ok([terminal('system_default', true), terminal('kitty', false)]), fail('unavailable')] },
      { [KEYS.terminal]: 'kitty' },
    );
    await p.workspace.loadTerminals();
    expect([p.store.state.terminalId, p.keys.get(KEYS.terminal)]).toEqual(['system_default', 'system_default']);
    await p.workspace.loadTerminals();
    expect([p.store.state.terminals, p.store.state.terminalId]).toEqual([[], null]);
  });

  it('installs one terminal at a time and remembers the ones that failed until they are tried again', async () => {
    const p = setup({ install_terminal: 'hold', list_terminals: ok([terminal('kitty', true)]) });
    p.workspace.installTerminal('kitty');
    p.workspace.installTerminal('alacritty');
    expect([p.native.count('install_terminal'), p.store.state.terminalInstalling]).toEqual([1, 'kitty']);
    await p.native.release('install_terminal', fail('install_timeout'));
    expect([p.store.state.terminalInstalling, p.store.state.terminalInstallFailed]).toEqual([null, ['kitty']]);
    p.workspace.installTerminal('kitty');
    expect(p.store.state.terminalInstallFailed).toEqual([]);
    await p.native.release('install_terminal', ok());
    expect([p.native.count('list_terminals'), p.store.state.terminalId, p.store.state.terminalInstalling]).toEqual([
      1,
      'kitty',
      null,
    ]);
  });
});

describe('project folders', () => {
  it('a pick goes first and is saved; a cancel changes nothing; a failure is recorded with its reason', async () => {
    const p = setup({
      pick_project_directory: [ok({ path: '/w/a', name: 'a', is_git: true }), ok(null), fail('open_failed')],
    });
    await p.workspace.addProject();
    await p.workspace.addProject();
    await p.workspace.addProject();
    await settle();
    expect(p.store.state.projects).toEqual([{ path: '/w/a', name: 'a', isGit: true }]);
    expect(JSON.parse(p.keys.get(KEYS.projects)!)).toEqual(p.store.state.projects);
    expect(
      p.native.calls.filter((c) => c.cmd === 'pick_project_directory').map((c) => c.args.defaultDirectory),
    ).toEqual([null, '/w/a', '/w/a']);
    expect(p.store.state.activity.map((e) => [e.key, valueText(e.values!.reason!)])).toEqual([
      ['project.addFailed', 'It could not be opened.'],
    ]);
    p.workspace.removeProject('/w/a');
    expect(p.keys.get(KEYS.projects)).toBe('[]');
  });

  it('keeps why a folder was refused for the picker, until the next choice or the picker closes', async () => {
    const p = setup({
      pick_project_directory: [fail('project_in_git_folder'), ok({ path: '/w/a', name: 'a', is_git: true })],
    });
    p.store.dispatch({ type: 'project_picker', id: 'codex_cli' });
    await p.workspace.addProject();
    expect(p.store.state.projectRefused).toBe('project_in_git_folder');
    expect(valueText(p.store.state.activity[0]!.values!.reason!)).toBe(
      "This folder is inside a .git folder, where git keeps its own files. Choose the project's own folder.",
    );
    await p.workspace.addProject();
    expect(p.store.state.projectRefused).toBeNull();
    expect(p.store.state.projects.map((x) => x.path)).toEqual(['/w/a']);
    p.store.dispatch({ type: 'project_refused', code: 'project_in_git_folder' });
    p.store.dispatch({ type: 'project_picker', id: null });
    expect(p.store.state.projectRefused).toBeNull();
  });
});

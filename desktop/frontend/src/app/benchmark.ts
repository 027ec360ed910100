import { errorCode } from '../bridge/errors';
import type { Unlisten } from '../bridge/transport';
import { messageRef } from '../i18n';
import { benchmarkRunEnd } from '../state/activity';
import { canRun, canUpload } from '../state/benchmark';
import type { AppState } from '../state/state';
import type { AppContext } from './context';

/** A run id the native side accepts: "run-" and a random UUID, or a time-based id without one. */
export function newRunId(now: number, uuid: (() => string) | undefined, counter: number): string {
  if (uuid) return `run-${uuid()}`;
  return `run-${now.toString(36)}-${counter.toString(36)}`;
}

function pageUuid(): (() => string) | undefined {
  const c = globalThis.crypto;
  return typeof c?.randomUUID === 'function' ? () => c.randomUUID() : undefined;
}

/**
 * The benchmark: its model catalogue, the repository choice, the run with its
 * live progress and clock, stop, and the upload of a finished run.
 */
export class BenchmarkEffects {
  private wasShown = false;
  private runs = 0;
  private stopTicking: (() => void) | null = null;

  constructor(
    private readonly ctx: AppContext,
    private readonly uuid: (() => string) | undefined = pageUuid(),
  ) {}

  /** Loads the catalogue when the view is shown with a harness available and none loaded. */
  onState(state: AppState): void {
    const shown = state.view === 'benchmark' && state.auth.kind === 'signed_in';
    const entered = shown && !this.wasShown;
    this.wasShown = shown;
    const b = state.benchmark;
    if (!shown || b.harnesses.length === 0 || b.catalog !== null || b.catalogLoading) return;
    // A failed load is tried again when the view is shown anew or on request.
    if (b.catalogError === null || entered) this.loadCatalog();
  }

  loadCatalog(): void {
    const { store, bridge, session } = this.ctx;
    if (store.state.benchmark.catalogLoading) return;
    const generation = session.generation;
    store.dispatch({ type: 'benchmark_catalog_loading' });
    bridge.benchmarkCatalog().then(
      (catalog) => {
        if (session.isCurrent(generation)) store.dispatch({ type: 'benchmark_catalog_loaded', catalog });
      },
      (failure) => {
        if (session.isCurrent(generation))
          store.dispatch({ type: 'benchmark_catalog_failed', code: errorCode(failure) });
      },
    );
  }

  /** Asks for the project folder; a cancel changes nothing. */
  chooseRepository(): Promise<void> {
    const { store, bridge } = this.ctx;
    return bridge.pickProjectDirectory(store.state.benchmark.repository).then(
      (picked) => {
        if (picked !== null)
          store.dispatch({ type: 'benchmark_repository', path: picked.path, isGit: picked.is_git === true });
      },
      (failure) => store.dispatch({ type: 'benchmark_form_error', error: { code: errorCode(failure) } }),
    );
  }

  /** Runs the form's benchmark, following its progress until the outcome arrives. */
  async run(): Promise<void> {
    const { store, bridge, clock, session } = this.ctx;
    const b = store.state.benchmark;
    if (!canRun(b)) return;
    const runId = newRunId(clock.now(), this.uuid, ++this.runs);
    const request = {
      run_id: runId,
      repository: b.repository as string,
      task: b.task,
      candidates: b.candidates.map((c) => ({ harness: c.harness, model: c.model })),
      timeout_seconds: b.timeout,
    };
    const generation = session.generation;
    store.dispatch({ type: 'benchmark_run_start', runId, now: clock.now() });
    this.ctx.record('activity.benchmarkStarted', { count: request.candidates.length });
    this.stopTicking = clock.every(1000, () => store.dispatch({ type: 'benchmark_tick', now: clock.now() }));
    let unlisten: Unlisten | null = null;
    try {
      unlisten = await bridge.listenBenchmarkProgress((record) =>
        store.dispatch({ type: 'benchmark_progress', record, now: clock.now() }),
      );
    } catch {
      // The run goes on without live rows.
    }
    try {
      const outcome = await bridge.benchmarkRun(request);
      const current = session.isCurrent(generation);
      if (current) this.recordEnd(outcome, null);
      store.dispatch({ type: 'benchmark_run_done', outcome: current ? outcome : null, code: null });
    } catch (failure) {
      const code = session.isCurrent(generation) ? errorCode(failure) : null;
      if (code !== null) this.recordEnd(null, code);
      store.dispatch({ type: 'benchmark_run_done', outcome: null, code });
    } finally {
      this.stopTicking?.();
      this.stopTicking = null;
      unlisten?.().catch(() => undefined);
    }
  }

  /** The run's end in the log, before the run's state is cleared (it knows whether the user stopped it). */
  private recordEnd(outcome: Parameters<typeof benchmarkRunEnd>[0], code: string | null): void {
    const line = benchmarkRunEnd(outcome, code, this.ctx.store.state.benchmark.stopping);
    const values = line.code === undefined ? line.values : { ...line.values, reason: messageRef(line.code) };
    this.ctx.record(line.key, values, line.tone);
  }

  stop(): void {
    const { store, bridge } = this.ctx;
    const b = store.state.benchmark;
    if (!b.running || b.stopping) return;
    store.dispatch({ type: 'benchmark_stopping', on: true });
    bridge.benchmarkCancel().catch((failure) => {
      store.dispatch({ type: 'benchmark_stopping', on: false, code: errorCode(failure) });
    });
  }

  upload(): void {
    const { store, bridge } = this.ctx;
    const b = store.state.benchmark;
    if (!canUpload(b) || b.shown === null) return;
    const runId = b.shown.outcome.run_id;
    store.dispatch({ type: 'benchmark_upload_start' });
    bridge.benchmarkUpload(runId).then(
      () => {
        store.dispatch({ type: 'benchmark_upload_done', runId, code: null });
        this.ctx.record('activity.benchmarkUploaded', {}, 'ok');
      },
      (failure) => {
        const code = errorCode(failure);
        store.dispatch({ type: 'benchmark_upload_done', runId, code });
        this.ctx.record('activity.benchmarkUploadFailed', { reason: messageRef(code) }, 'bad');
      },
    );
  }
}

import { useEffect, useRef } from 'preact/hooks';
import type { Controller } from '../app/controller';
import type { BenchmarkResult } from '../bridge/benchmark';
import type { BenchmarkHarness } from '../bridge/sets';
import { formatDuration, formatTokens, messageFor, t } from '../i18n';
import {
  agentFinished,
  type BenchmarkState,
  completedCount,
  diffSummary,
  disabledControls,
  type FormError,
  formatCost,
  HARNESS_INFO,
  LONG_SILENCE_MS,
  MAX_TASK_UNITS,
  modelListTruncated,
  modelProvider,
  modelsFor,
  PROMPT_PRESETS,
  type ProgressRow,
  rankResults,
  recentEntry,
  rowElapsed,
  rowRemaining,
  rowSilence,
  TIMEOUT_CHOICES,
  totalTokens,
} from '../state/benchmark';
import { targetMark } from '../state/targets';
import { ListBox } from './ListBox';
import './benchmark.css';

/** A harness drawn with the icon of its tool's target. */
function HarnessIcon({ harness }: { harness: BenchmarkHarness }) {
  const { icon, name } = HARNESS_INFO[harness];
  return (
    <span class="bm-icon" data-icon={icon} aria-hidden="true">
      {targetMark(icon, name)}
    </span>
  );
}

function ModelName({ model }: { model: string }) {
  return (
    <span class="bm-model">
      <span class="bm-provider" data-provider={modelProvider(model)} aria-hidden="true" />
      {model}
    </span>
  );
}

const statusText = (status: string) => t(`benchmark.status.${status}`);
const phaseText = (phase: string) => t(`benchmark.phase.${phase}`);
const kindText = (kind: string) => t(`benchmark.activity.${kind}`);
const stateText = (state: string) => t(`benchmark.activity.status.${state}`);

function errorText(error: FormError): string {
  return 'key' in error ? t(error.key) : messageFor(error.code);
}

/** Changes as the tables show them; "at least" when the statistics were cut short. */
function changesText(files: number, additions: number, deletions: number, truncated: boolean): string {
  const summary = diffSummary(files, additions, deletions);
  return truncated ? t('benchmark.progress.atLeastChanges', { changes: summary }) : summary;
}

function Candidates({ controller }: { controller: Controller }) {
  const { store } = controller;
  const b = store.state.benchmark;
  const off = disabledControls(b);
  return (
    <section class="bm-card" aria-labelledby="bm-candidates">
      <div class="row">
        <h2 id="bm-candidates">{t('benchmark.candidates')}</h2>
        <span class="spacer" />
        <button
          type="button"
          data-testid="bm-add"
          disabled={off.add}
          onClick={() => store.dispatch({ type: 'benchmark_candidate_add' })}
        >
          {t('benchmark.addCandidate')}
        </button>
      </div>
      <ol class="bm-candidates">
        {b.candidates.map((c, i) => {
          const models = modelsFor(b, c.harness);
          const modelShown = b.catalogLoading
            ? t('benchmark.loadingModels')
            : c.model !== ''
              ? c.model
              : t('benchmark.noModels');
          return (
            // biome-ignore lint/suspicious/noArrayIndexKey: a row is its position in the list
            <li key={i} data-testid={`bm-candidate-${i}`}>
              <span class="bm-index">{i + 1}</span>
              <ListBox
                id={`bm-harness-${i}`}
                label={t('benchmark.harness')}
                value={c.harness}
                disabled={off.harness}
                options={b.harnesses.map((h) => ({
                  value: h,
                  label: (
                    <>
                      <HarnessIcon harness={h} /> {HARNESS_INFO[h].name}
                    </>
                  ),
                }))}
                display={
                  <>
                    <HarnessIcon harness={c.harness} /> {HARNESS_INFO[c.harness].name}
                  </>
                }
                onChoose={(h) =>
                  store.dispatch({ type: 'benchmark_candidate_harness', index: i, harness: h as BenchmarkHarness })
                }
              />
              <ListBox
                id={`bm-model-${i}`}
                label={t('benchmark.model')}
                value={c.model}
                disabled={off.model(c.harness)}
                options={models.map((m) => ({ value: m, label: <ModelName model={m} /> }))}
                display={c.model !== '' && !b.catalogLoading ? <ModelName model={c.model} /> : modelShown}
                onChoose={(model) => store.dispatch({ type: 'benchmark_candidate_model', index: i, model })}
              />
              <button
                type="button"
                data-testid={`bm-remove-${i}`}
                disabled={off.remove}
                onClick={() => store.dispatch({ type: 'benchmark_candidate_remove', index: i })}
              >
                {t('benchmark.removeCandidate')}
              </button>
            </li>
          );
        })}
      </ol>
      {b.harnesses.length === 0 && (
        <p class="bm-warning" data-testid="bm-install-harness">
          {t('benchmark.installHarness')}
        </p>
      )}
      {modelListTruncated(b) && <p class="bm-warning">{t('benchmark.modelListTruncated')}</p>}
      {b.catalogError !== null && (
        <p class="error" role="alert" data-testid="bm-catalog-error">
          {messageFor(b.catalogError)}{' '}
          <button type="button" disabled={b.catalogLoading} onClick={() => controller.benchmark.loadCatalog()}>
            {t('benchmark.retryModels')}
          </button>
        </p>
      )}
    </section>
  );
}

function ActivityLine({ row, elapsed, silence }: { row: ProgressRow; elapsed: number; silence: number | null }) {
  if (!row.activity.supported) return <span class="dim">{t('benchmark.progress.activityUnavailable')}</span>;
  const entry = recentEntry(row);
  const quiet =
    silence !== null && silence >= LONG_SILENCE_MS ? (
      <span class="bm-silent" data-testid="bm-silent">
        {' '}
        · {t('benchmark.progress.silentFor', { time: formatDuration(silence) })}
      </span>
    ) : null;
  if (!entry) {
    // A finished row waits for nothing more.
    if (row.result) return <span>{t('benchmark.progress.noActivity')}</span>;
    return (
      <span>
        {t('benchmark.progress.waitingForActivity')}
        {quiet}
      </span>
    );
  }
  const when =
    entry.status === 'running'
      ? t('benchmark.activity.runningFor', { time: formatDuration(Math.max(0, elapsed - entry.started_ms)) })
      : silence !== null
        ? t('benchmark.progress.lastActivityAgo', { time: formatDuration(silence) })
        : '';
  return (
    <span>
      {kindText(entry.kind)} ({stateText(entry.status)}){when && ` · ${when}`}
      {quiet}
    </span>
  );
}

const COUNTERS = ['analysis', 'reads', 'searches', 'edits', 'commands', 'tools'] as const;

function ActivityDetails({ row, elapsed }: { row: ProgressRow; elapsed: number }) {
  const counts = COUNTERS.filter((counter) => row.activity.counts[counter] > 0).map((counter) =>
    t(`benchmark.activity.count.${counter}`, { count: String(row.activity.counts[counter]) }),
  );
  return (
    <details class="bm-details">
      <summary>{t('benchmark.progress.activityDetails')}</summary>
      <p>{counts.length ? counts.join(' · ') : '—'}</p>
      <ul>
        {[...row.activity.entries].reverse().map((e, i) => (
          // biome-ignore lint/suspicious/noArrayIndexKey: entries have no identity of their own
          <li key={i}>
            {stateText(e.status)} · {kindText(e.kind)} · {e.detail ?? '—'} ·{' '}
            {e.status === 'running'
              ? formatDuration(Math.max(0, elapsed - e.started_ms))
              : t('benchmark.progress.lastActivityAgo', { time: formatDuration(Math.max(0, elapsed - e.updated_ms)) })}
          </li>
        ))}
      </ul>
    </details>
  );
}

/** One labelled figure of a progress row. */
function Figure({ label, testId, children }: { label: string; testId: string; children: string }) {
  return (
    <div class="bm-figure">
      <dt class="dim">{t(label)}</dt>
      <dd data-testid={testId}>{children}</dd>
    </div>
  );
}

function rowStatus(row: ProgressRow): string {
  return row.result ? statusText(row.result.status) : phaseText(row.phase);
}

function ProgressPanel({ b }: { b: BenchmarkState }) {
  return (
    <section class="bm-card bm-progress" data-testid="bm-progress" aria-labelledby="bm-progress-title">
      <h2 id="bm-progress-title">{t('benchmark.progress.title')}</h2>
      <p class="dim">{t('benchmark.progress.upperBoundHint')}</p>
      <p data-testid="bm-completed">
        {t('benchmark.progress.completedCount', {
          completed: String(completedCount(b.progress)),
          total: String(b.progress.length),
        })}
      </p>
      <ul class="bm-rows">
        {b.progress.map((row) => {
          const elapsed = rowElapsed(row, b.now, b.timeout);
          const remaining = rowRemaining(row, b.now, b.timeout);
          const silence = rowSilence(row, b.now, b.timeout);
          // A finished row has no "yet": its agent will make no more changes.
          const changes =
            row.changed_files > 0
              ? changesText(row.changed_files, row.additions, row.deletions, row.diff_truncated)
              : row.diff_truncated
                ? t('benchmark.progress.atLeastChanges', { changes: diffSummary(0, 0, 0) })
                : t(row.result ? 'benchmark.progress.noChanges' : 'benchmark.progress.noChangesYet');
          return (
            <li key={row.candidate_index} data-testid={`bm-row-${row.candidate_index}`} data-phase={row.phase}>
              <div class="row">
                <HarnessIcon harness={row.harness} />
                <strong>{HARNESS_INFO[row.harness].name}</strong>
                <ModelName model={row.model} />
                <span class="spacer" />
                <span class="bm-phase" data-testid="bm-status">
                  {rowStatus(row)}
                </span>
              </div>
              <dl class="bm-times">
                <Figure label="benchmark.progress.elapsed" testId="bm-elapsed">
                  {formatDuration(elapsed)}
                </Figure>
                <Figure label="benchmark.progress.remaining" testId="bm-remaining">
                  {remaining === null ? '—' : formatDuration(remaining)}
                </Figure>
                <Figure label="benchmark.progress.changes" testId="bm-changes">
                  {changes}
                </Figure>
              </dl>
              <div class="bm-activity" data-testid="bm-activity">
                <ActivityLine row={row} elapsed={elapsed} silence={silence} />
              </div>
              {row.activity.supported && <ActivityDetails row={row} elapsed={elapsed} />}
            </li>
          );
        })}
      </ul>
      <p class="dim">{t(b.stopping ? 'benchmark.progress.stoppingHint' : 'benchmark.progress.stopRetainsResults')}</p>
      <p class="sr-only" aria-live="polite">
        {b.progress.map((row) => `${HARNESS_INFO[row.harness].name} ${row.model}: ${rowStatus(row)}`).join('. ')}
      </p>
    </section>
  );
}

function Bar({ score }: { score: number }) {
  const width = Math.max(0, Math.min(100, score));
  return (
    <span class="bm-bar" aria-hidden="true">
      <span style={{ width: `${width}%` }} />
    </span>
  );
}

/** A figure and the bar of its score; "—" without the figure, no bar without a score. */
function Cell({ text, score, testId }: { text: string | null; score: number | null; testId: string }) {
  if (text === null) return <td data-testid={testId}>—</td>;
  if (score === null) return <td data-testid={testId}>{text}</td>;
  return (
    <td data-testid={testId} data-score={score}>
      {text}
      <Bar score={score} />
    </td>
  );
}

function Comparison({ results }: { results: BenchmarkResult[] }) {
  const ranking = rankResults(results);
  return (
    <table class="bm-table bm-comparison" data-testid="bm-comparison" aria-label={t('benchmark.comparison')}>
      <thead>
        <tr>
          <th scope="col">{t('benchmark.combination')}</th>
          <th scope="col">{t('benchmark.correctness')}</th>
          <th scope="col">{t('benchmark.speed')}</th>
          <th scope="col">{t('benchmark.tokens')}</th>
          <th scope="col">{t('benchmark.cost')}</th>
          <th scope="col">{t('benchmark.overall')}</th>
        </tr>
      </thead>
      <tbody>
        {results.map((r, i) => {
          const rank = ranking[i]!;
          const total = totalTokens(r);
          return (
            // biome-ignore lint/suspicious/noArrayIndexKey: results keep their order
            <tr key={i} data-testid={`bm-rank-${i}`}>
              <th scope="row" class="bm-combination">
                <HarnessIcon harness={r.harness} /> {HARNESS_INFO[r.harness].name} · <ModelName model={r.model} />
              </th>
              <Cell
                testId="correctness"
                text={rank.correctness === null ? null : `${rank.correctness}/100`}
                score={rank.correctness}
              />
              <Cell testId="speed" text={formatDuration(r.duration_ms)} score={rank.speed} />
              <Cell testId="tokens" text={total === null ? null : formatTokens(total)} score={rank.tokens} />
              <Cell testId="cost" text={r.cost_usd === null ? null : formatCost(r.cost_usd)} score={rank.cost} />
              <Cell testId="overall" text={rank.overall === null ? null : `${rank.overall}/100`} score={rank.overall} />
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

/** Why an agent failed: the last lines it wrote. */
function FailureReason({ lines }: { lines: string[] | null }) {
  if (lines === null) {
    return (
      <span class="dim bm-reason" data-testid="bm-failure">
        {' '}
        {t('benchmark.resultInsight.agentSilent')}
      </span>
    );
  }
  return (
    <div class="bm-reason" data-testid="bm-failure">
      <span class="dim">{t('benchmark.resultInsight.agentOutput')}</span>
      <pre>{lines.join('\n')}</pre>
    </div>
  );
}

function tokensText(r: BenchmarkResult): string {
  if (r.input_tokens === null && r.output_tokens === null) return '—';
  const side = (n: number | null) => (n === null ? '—' : formatTokens(n));
  return `${side(r.input_tokens)} / ${side(r.output_tokens)}`;
}

function Results({
  controller,
  headingRef,
  onStartReal,
}: {
  controller: Controller;
  headingRef: { current: HTMLHeadingElement | null };
  onStartReal: () => void;
}) {
  const b = controller.store.state.benchmark;
  if (!b.shown) return null;
  const { outcome, sample } = b.shown;
  const uploadLabel = b.uploaded ? 'benchmark.uploaded' : b.uploading ? 'benchmark.uploading' : 'benchmark.upload';
  return (
    <section class="bm-card bm-results" data-testid="bm-results" aria-labelledby="bm-results-title">
      <div class="row">
        <h2 id="bm-results-title" ref={headingRef} tabIndex={-1}>
          {t('benchmark.results')}
          {sample && <span class="badge">{t('benchmark.sample.badge')}</span>}
        </h2>
        <span class="dim" data-testid="bm-revision">
          {t('benchmark.revision', { revision: outcome.revision.slice(0, 8) })} ·{' '}
          {outcome.grader === null ? t('benchmark.noGrader') : t('benchmark.gradedBy', { grader: outcome.grader })}
        </span>
      </div>
      {!sample && outcome.uploadable && (
        <div class="row">
          <button
            type="button"
            data-testid="bm-upload"
            disabled={b.uploading || b.uploaded}
            onClick={() => controller.benchmark.upload()}
          >
            {b.uploading && <span class="spinner" aria-hidden="true" />}
            {t(uploadLabel)}
          </button>
          <span class="dim">{t('benchmark.uploadHint')}</span>
          {b.uploadError !== null && (
            <span class="error" role="alert" data-testid="bm-upload-error">
              {messageFor(b.uploadError)}
            </span>
          )}
        </div>
      )}
      {sample && (
        <div class="row">
          <span class="dim">{t('benchmark.sample.notice')}</span>
          <button type="button" data-testid="bm-start-real" onClick={onStartReal}>
            {t('benchmark.sample.startReal')}
          </button>
        </div>
      )}
      <Comparison results={outcome.results} />
      <table class="bm-table" data-testid="bm-table">
        <thead>
          <tr>
            <th scope="col">#</th>
            <th scope="col">{t('benchmark.combination')}</th>
            <th scope="col">{t('benchmark.status')}</th>
            <th scope="col">{t('benchmark.score')}</th>
            <th scope="col">{t('benchmark.time')}</th>
            <th scope="col">{t('benchmark.tokens')}</th>
            <th scope="col">{t('benchmark.cost')}</th>
            <th scope="col">{t('benchmark.diff')}</th>
          </tr>
        </thead>
        <tbody>
          {outcome.results.map((r, i) => (
            // biome-ignore lint/suspicious/noArrayIndexKey: results keep their order
            <tr key={i} data-testid={`bm-result-${i}`}>
              <td>{i + 1}</td>
              <td class="bm-combination">
                <HarnessIcon harness={r.harness} /> {HARNESS_INFO[r.harness].name} · <ModelName model={r.model} />
              </td>
              <td>
                {statusText(r.status)}
                {r.status === 'tests_failed' && r.changed_files === 0 && !r.diff_truncated && (
                  <span class="dim"> {t('benchmark.resultInsight.testsFailedNoChanges')}</span>
                )}
                {r.status === 'agent_failed' && <FailureReason lines={r.failure_lines} />}
              </td>
              <td>{r.score === null || !agentFinished(r) ? '—' : r.score}</td>
              <td>{formatDuration(r.duration_ms)}</td>
              <td>{tokensText(r)}</td>
              <td>{formatCost(r.cost_usd)}</td>
              <td>{changesText(r.changed_files, r.additions, r.deletions, r.diff_truncated)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

export function Benchmark({ controller }: { controller: Controller }) {
  const { store } = controller;
  const b = store.state.benchmark;
  const off = disabledControls(b);
  const heading = useRef<HTMLHeadingElement>(null);
  const task = useRef<HTMLTextAreaElement>(null);
  const revealSample = useRef(false);

  // Opening the sample brings its results into view and focus.
  useEffect(() => {
    if (!revealSample.current || !heading.current) return;
    revealSample.current = false;
    const reduced = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;
    heading.current.scrollIntoView({ behavior: reduced ? 'auto' : 'smooth', block: 'start' });
    heading.current.focus({ preventScroll: true });
  });

  const openSample = () => {
    revealSample.current = true;
    store.dispatch({ type: 'benchmark_sample', open: true });
  };
  const startReal = () => {
    store.dispatch({ type: 'benchmark_sample', open: false });
    task.current?.focus();
  };

  return (
    <div class="benchmark" data-testid="benchmark">
      <p class="dim">{t('benchmark.subtitle')}</p>
      {b.shown === null && !b.running && (
        <section class="bm-card bm-sample" data-testid="bm-sample">
          <span>{t('benchmark.sample.title')}</span>
          <button type="button" data-testid="bm-sample-open" onClick={openSample}>
            {t('benchmark.sample.open')}
          </button>
        </section>
      )}
      <section class="bm-card" aria-labelledby="bm-task">
        <h2 id="bm-task">{t('benchmark.task')}</h2>
        <div class="row">
          <span class="dim">{t('benchmark.quickPrompts')}</span>
          {PROMPT_PRESETS.map((preset) => (
            <button
              key={preset}
              type="button"
              data-testid={`bm-preset-${preset}`}
              disabled={off.all}
              onClick={() => store.dispatch({ type: 'benchmark_task', task: t(`benchmark.promptTemplate.${preset}`) })}
            >
              {t(`benchmark.promptPreset.${preset}`)}
            </button>
          ))}
        </div>
        <textarea
          ref={task}
          data-testid="bm-task"
          aria-labelledby="bm-task"
          rows={5}
          maxLength={MAX_TASK_UNITS}
          placeholder={t('benchmark.taskPlaceholder')}
          value={b.task}
          disabled={off.all}
          onInput={(e) => store.dispatch({ type: 'benchmark_task', task: (e.target as HTMLTextAreaElement).value })}
        />
        <p class="dim">{t('benchmark.isolationHint')}</p>
      </section>
      <section class="bm-card" aria-labelledby="bm-setup">
        <h2 id="bm-setup">{t('benchmark.setup')}</h2>
        <div class="row">
          <button
            type="button"
            data-testid="bm-repository"
            disabled={off.all}
            onClick={() => void controller.benchmark.chooseRepository()}
          >
            {b.repository ?? t('benchmark.chooseRepository')}
          </button>
          <select
            data-testid="bm-timeout"
            aria-label={t('benchmark.timeout')}
            value={String(b.timeout)}
            disabled={off.all}
            onChange={(e) =>
              store.dispatch({ type: 'benchmark_timeout', seconds: Number((e.target as HTMLSelectElement).value) })
            }
          >
            {TIMEOUT_CHOICES.map((s) => (
              <option key={s} value={String(s)}>
                {t('benchmark.minutes', { count: String(s / 60) })}
              </option>
            ))}
          </select>
          <span class="dim">{t('benchmark.timeoutHint')}</span>
        </div>
      </section>
      <Candidates controller={controller} />
      {b.formError !== null && (
        <p class="error" role="alert" data-testid="bm-form-error">
          {errorText(b.formError)}
        </p>
      )}
      {/* Above the progress, which comes and goes, so the buttons stay where they are.
          Stop comes after Run, which is as wide running as not, so a click meant for
          Stop that lands after the run has ended finds no button rather than Run. */}
      <div class="row bm-actions">
        <button
          type="button"
          class="primary bm-run"
          data-testid="bm-run"
          data-running={b.running}
          data-reserve={t(b.running ? 'benchmark.run' : 'benchmark.running')}
          disabled={off.run}
          onClick={() => void controller.benchmark.run()}
        >
          {b.running && <span class="spinner" aria-hidden="true" />}
          {t(b.running ? 'benchmark.running' : 'benchmark.run')}
        </button>
        {b.running && (
          <button type="button" data-testid="bm-stop" disabled={b.stopping} onClick={() => controller.benchmark.stop()}>
            {t(b.stopping ? 'benchmark.stopping' : 'benchmark.stop')}
          </button>
        )}
      </div>
      {b.running && <ProgressPanel b={b} />}
      <Results controller={controller} headingRef={heading} onStartReal={startReal} />
    </div>
  );
}

import { describe, expect, it } from 'vitest';
import { LiveMessageClock, recorder } from '../../src/app/context';
import { benchmarkRunEnd, diagnosisTone } from '../../src/state/activity';
import { SAMPLE_OUTCOME } from '../../src/state/benchmark';
import { initialState, LIVE_MESSAGE_MS, reducer } from '../../src/state/state';
import { appStore } from '../../src/state/store';
import { ManualClock } from './support/fakes';

describe("the status bar's message", () => {
  it('goes once it is no longer news, each message after its own time, while the log keeps it', async () => {
    const clock = new ManualClock();
    const store = appStore(initialState());
    const record = recorder(store, clock);
    record('activity.scanned', { count: 2 }, 'ok');
    await clock.advance(LIVE_MESSAGE_MS / 2);
    record('activity.signedOut');
    await clock.advance(LIVE_MESSAGE_MS / 2);
    // The first message's time is up, but a newer one shows.
    expect(store.state.liveMessage?.key).toBe('activity.signedOut');
    await clock.advance(LIVE_MESSAGE_MS / 2 - 1);
    expect(store.state.liveMessage?.key).toBe('activity.signedOut');
    await clock.advance(1);
    expect(store.state.liveMessage).toBeNull();
    expect(store.state.activity.map((e) => e.key)).toEqual(['activity.signedOut', 'activity.scanned']);
  });

  it('counts its time from when the page is in sight: a message that came while it was not waits for the user', async () => {
    const clock = new ManualClock();
    const store = appStore(initialState());
    let seen = false;
    const live = new LiveMessageClock(store, clock, () => seen);
    const record = recorder(store, clock, live);
    record('operation.installEnded', { name: 'Codex CLI', status: 1 }, 'bad');
    await clock.advance(5 * LIVE_MESSAGE_MS);
    live.wake();
    expect(store.state.liveMessage?.key).toBe('operation.installEnded');
    seen = true;
    live.wake();
    live.wake();
    await clock.advance(LIVE_MESSAGE_MS - 1);
    expect(store.state.liveMessage?.key).toBe('operation.installEnded');
    await clock.advance(1);
    expect(store.state.liveMessage).toBeNull();
    // In sight, a message goes after its own time; coming back later changes nothing.
    record('activity.signedOut');
    await clock.advance(LIVE_MESSAGE_MS);
    live.wake();
    expect(store.state.liveMessage).toBeNull();
  });

  it('is cleared only by the expiry of its own entry', () => {
    const entry = (id: string) => ({ id, time: '2026-01-01T00:00:00.000Z', key: `m${id}`, tone: 'info' as const });
    let s = reducer(initialState(), { type: 'record', entry: entry('1') });
    s = reducer(s, { type: 'record', entry: entry('2') });
    expect(reducer(s, { type: 'live_message_expired', id: '1' })).toBe(s);
    expect(reducer(s, { type: 'live_message_expired', id: '2' }).liveMessage).toBeNull();
  });
});

// Only a failure of something the user asked for is a problem ("bad").
describe('where the log files an outcome', () => {
  it.each([
    ['ok', 'ok'],
    // The command line's self-check warns of its own state (its standing
    // sanitizer proxy not running, say): the diagnosis itself did what was asked.
    ['warn', 'info'],
    ['fail', 'info'],
  ] as const)('a diagnosis that ran with the verdict %s is filed as %s', (verdict, tone) => {
    expect(diagnosisTone(verdict)).toBe(tone);
  });

  it.each([
    ['a run that returned its results', SAMPLE_OUTCOME, null, false, ['activity.benchmarkFinished', 'ok', undefined]],
    [
      'a run the user stopped, results and all',
      SAMPLE_OUTCOME,
      null,
      true,
      ['activity.benchmarkStopped', 'info', undefined],
    ],
    [
      'a run the user stopped before any result',
      null,
      'cancelled',
      true,
      ['activity.benchmarkStopped', 'info', undefined],
    ],
    ['a run that failed', null, 'benchmark_git', false, ['activity.benchmarkFailed', 'bad', 'benchmark_git']],
  ] as const)('%s', (_what, outcome, code, stopped, [key, tone, reason]) => {
    const line = benchmarkRunEnd(outcome, code, stopped);
    expect([line.key, line.tone, line.code]).toEqual([key, tone, reason]);
  });
});

import { PLATFORM } from './platform';
import type { Transport } from './transport';

// The desktop shell's self-updater, as the update loop uses it.

const CONTROL = /[\u0000-\u001f\u007f]/;

export interface UpdateOffer {
  rid: number;
  version: string;
  currentVersion: string;
  date: string;
  notes: string;
}

function text(value: unknown): string {
  return typeof value === 'string' && value.length <= 256 && !CONTROL.test(value) ? value : '';
}

/** The updater's check answer: null for no update, else an offer holding a resource handle. */
export function readOffer(raw: unknown): UpdateOffer | null {
  if (raw === null || raw === undefined) return null;
  if (typeof raw !== 'object' || Array.isArray(raw)) throw new Error('invalid update answer');
  const r = raw as Record<string, unknown>;
  const rid = r.rid;
  const version = text(r.version);
  if (typeof rid !== 'number' || !Number.isSafeInteger(rid) || version === '') throw new Error('invalid update answer');
  return {
    rid,
    version,
    currentVersion: text(r.currentVersion),
    date: text(r.date),
    notes: typeof r.body === 'string' ? r.body : '',
  };
}

export const updaterCheck = async (t: Transport, timeout: number) =>
  readOffer(await t.invoke(PLATFORM.updaterCheck, { timeout }));

export const releaseResource = async (t: Transport, rid: number) => {
  await t.invoke(PLATFORM.resourceClose, { rid });
};

/** What the download reports over its channel. */
export interface DownloadListener {
  started(total: number): void;
  progress(chunk: number): void;
  finished(): void;
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 ? value : 0;
}

/** Routes one channel message of the download; anything unknown is dropped. */
export function readDownloadEvent(raw: unknown, listener: DownloadListener): void {
  if (typeof raw !== 'object' || raw === null) return;
  const { event, data } = raw as { event?: unknown; data?: unknown };
  const fields = typeof data === 'object' && data !== null ? (data as Record<string, unknown>) : {};
  if (event === 'Started') listener.started(count(fields.contentLength));
  else if (event === 'Progress') listener.progress(count(fields.chunkLength));
  else if (event === 'Finished') listener.finished();
}

/** Downloads and installs the offer's package; resolves once it is installed. */
export const updaterDownloadAndInstall = async (t: Transport, rid: number, listener: DownloadListener) => {
  const onEvent = t.channel((message) => readDownloadEvent(message, listener));
  try {
    await t.invoke(PLATFORM.updaterDownloadAndInstall, { rid, onEvent });
  } finally {
    onEvent.close();
  }
};

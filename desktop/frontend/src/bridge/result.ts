export type Result<T> = { ok: true; value: T } | { ok: false; code: string };

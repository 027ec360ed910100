// The web view's local storage, read and written so that a refusing or
// broken storage counts as empty and never stops the page.

export const KEYS = {
  theme: 'tollvane.connect.theme',
  language: 'tollvane.connect.language',
  favorites: 'tollvane.connect.favorite-targets.v1',
  projects: 'tollvane.connect.projects.v1',
  terminal: 'tollvane.connect.terminal',
} as const;

export function readKey(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // A refused write is ignored.
  }
}

export type Theme = 'dark' | 'light';

export function validTheme(value: string | null | undefined): Theme | null {
  return value === 'dark' || value === 'light' ? value : null;
}

/** Control characters, which no stored name, path or id may hold. */
export const CONTROL = /[\u0000-\u001f\u007f]/;

/** A stored JSON array, or null when the text is not one. */
export function parseStoredArray(raw: string): unknown[] | null {
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

const MAX_FAVORITES_TEXT = 131072;
const MAX_FAVORITES = 256;

function validFavoriteId(id: unknown): id is string {
  return typeof id === 'string' && id.length >= 1 && id.length <= 256 && id === id.trim() && !CONTROL.test(id);
}

/** The stored favourite target ids, most recently added first. */
export function parseFavorites(raw: string | null): string[] {
  if (raw === null || raw.length > MAX_FAVORITES_TEXT) return [];
  const parsed = parseStoredArray(raw);
  if (parsed === null) return [];
  const out: string[] = [];
  for (const id of parsed) {
    if (validFavoriteId(id) && !out.includes(id)) out.push(id);
    if (out.length === MAX_FAVORITES) break;
  }
  return out;
}

export function toggleFavorite(favorites: readonly string[], id: string): string[] {
  if (favorites.includes(id)) return favorites.filter((f) => f !== id);
  return [id, ...favorites].slice(0, MAX_FAVORITES);
}

export function loadFavorites(): string[] {
  return parseFavorites(readKey(KEYS.favorites));
}

export function saveFavorites(favorites: readonly string[]): void {
  writeKey(KEYS.favorites, JSON.stringify(favorites));
}

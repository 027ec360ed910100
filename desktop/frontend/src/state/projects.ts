import { CONTROL, KEYS, parseStoredArray, readKey, writeKey } from './storage';

// The project folders command-line tools start in, newest first.

export interface ProjectLocation {
  path: string;
  name: string;
  isGit: boolean;
}

export const MAX_PROJECTS = 24;

function validProject(value: unknown): value is ProjectLocation {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const keys = Object.keys(value);
  if (keys.length !== 3 || !['path', 'name', 'isGit'].every((k) => keys.includes(k))) return false;
  const { path, name, isGit } = value as Record<string, unknown>;
  return (
    typeof path === 'string' &&
    path.length >= 1 &&
    path.length <= 4096 &&
    !CONTROL.test(path) &&
    typeof name === 'string' &&
    name.trim() !== '' &&
    name.length <= 256 &&
    !CONTROL.test(name) &&
    typeof isGit === 'boolean'
  );
}

/** The stored list: valid entries only, the first 24, later duplicates of a path dropped. */
export function parseProjects(raw: string | null): ProjectLocation[] {
  if (raw === null) return [];
  const parsed = parseStoredArray(raw);
  if (parsed === null) return [];
  const valid = parsed.filter(validProject).slice(0, MAX_PROJECTS);
  const seen = new Set<string>();
  return valid
    .filter((p) => !seen.has(p.path) && seen.add(p.path))
    .map(({ path, name, isGit }) => ({ path, name, isGit }));
}

/** Puts a location first (an older entry of the same path goes), at most 24. */
export function putFirst(list: readonly ProjectLocation[], project: ProjectLocation): ProjectLocation[] {
  return [project, ...list.filter((p) => p.path !== project.path)].slice(0, MAX_PROJECTS);
}

export function removeProject(list: readonly ProjectLocation[], path: string): ProjectLocation[] {
  return list.filter((p) => p.path !== path);
}

export function loadProjects(): ProjectLocation[] {
  return parseProjects(readKey(KEYS.projects));
}

export function saveProjects(list: readonly ProjectLocation[]): void {
  writeKey(KEYS.projects, JSON.stringify(list));
}

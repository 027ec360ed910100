/** The app mark. */
export function Mark() {
  return (
    <svg class="app-mark" viewBox="0 0 32 32" width="28" height="28" aria-hidden="true">
      <rect x="2" y="2" width="28" height="28" rx="8" fill="var(--accent, #7c6cff)" />
      <path d="M9 11h14M16 11v12" stroke="#fff" stroke-width="3" stroke-linecap="round" fill="none" />
    </svg>
  );
}

import { t } from '../i18n';

/** The text for a command error code: its own "error." text, else the unavailable text. */
export function messageFor(code: string): string {
  const key = `error.${code}`;
  const text = t(key);
  return text === key ? t('error.unavailable') : text;
}

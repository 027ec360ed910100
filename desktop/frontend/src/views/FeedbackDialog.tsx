import { useEffect, useRef, useState } from 'preact/hooks';
import type { Controller } from '../app/controller';
import { t } from '../i18n';
import {
  canSendFeedback,
  FEEDBACK_KINDS,
  type FeedbackKind,
  feedbackErrorKey,
  feedbackLength,
  MAX_CONTACT,
  MAX_FEEDBACK,
} from '../state/feedback';

const KIND_LABELS: Readonly<Record<FeedbackKind, string>> = {
  bug: 'feedback.kindBug',
  feature: 'feedback.kindFeature',
  other: 'feedback.kindOther',
};

/** Mounted afresh on every opening, so it starts empty with "bug" chosen. */
export function FeedbackDialog({ controller }: { controller: Controller }) {
  const [kind, setKind] = useState<FeedbackKind>('bug');
  const [content, setContent] = useState('');
  const [contact, setContact] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const details = useRef<HTMLTextAreaElement>(null);
  const sendingRef = useRef(false);

  useEffect(() => details.current?.focus(), []);
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !sendingRef.current) controller.account.closeFeedback();
    };
    document.addEventListener('keydown', key);
    return () => document.removeEventListener('keydown', key);
  }, [controller]);

  const send = async () => {
    if (!canSendFeedback(content, sendingRef.current)) return;
    sendingRef.current = true;
    setSending(true);
    setError(null);
    const code = await controller.account.sendFeedback(kind, content.trim(), contact.trim());
    sendingRef.current = false;
    setSending(false);
    if (code !== null) setError(t(feedbackErrorKey(code)));
  };

  return (
    <div class="dialog-backdrop">
      <div
        class="dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="feedback-title"
        data-testid="feedback-dialog"
      >
        <h2 id="feedback-title">{t('feedback.title')}</h2>
        <p class="dim">{t('feedback.subtitle')}</p>
        <div class="choices" role="radiogroup" aria-label={t('feedback.kind')}>
          {FEEDBACK_KINDS.map((k) => (
            <button
              key={k}
              type="button"
              role="radio"
              data-testid={`feedback-kind-${k}`}
              aria-checked={kind === k}
              aria-pressed={kind === k}
              onClick={() => setKind(k)}
            >
              {t(KIND_LABELS[k])}
            </button>
          ))}
        </div>
        <label>
          {t('feedback.details')}
          <textarea
            ref={details}
            data-testid="feedback-details"
            rows={6}
            placeholder={t('feedback.detailsPlaceholder')}
            value={content}
            onInput={(e) => setContent((e.target as HTMLTextAreaElement).value)}
          />
        </label>
        <span class="counter" data-testid="feedback-counter">
          {feedbackLength(content)} / {MAX_FEEDBACK}
        </span>
        <label>
          {t('feedback.contact')}
          <input
            type="text"
            data-testid="feedback-contact"
            maxLength={MAX_CONTACT}
            placeholder={t('feedback.contactPlaceholder')}
            value={contact}
            onInput={(e) => setContact((e.target as HTMLInputElement).value)}
          />
        </label>
        <p class="dim">{t('feedback.contactHint')}</p>
        {error !== null && (
          <p class="error" role="alert" data-testid="feedback-error">
            {error}
          </p>
        )}
        <div class="dialog-actions">
          <button type="button" onClick={() => controller.account.closeFeedback()}>
            {t('feedback.cancel')}
          </button>
          <button
            type="button"
            class="primary"
            data-testid="feedback-send"
            disabled={!canSendFeedback(content, sending)}
            onClick={() => void send()}
          >
            {t(sending ? 'feedback.sending' : 'feedback.send')}
          </button>
        </div>
      </div>
    </div>
  );
}

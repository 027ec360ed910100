import { useEffect, useRef, useState } from 'preact/hooks';
import type { Controller } from '../app/controller';
import { CHAT_INPUT_MAX } from '../app/diagnose';
import { useController } from '../app/useController';
import type { CheckState } from '../bridge/sets';
import type { TargetRow } from '../bridge/validators';
import { t } from '../i18n';
import { isBusy } from '../state/actions';
import { anyCheckFailed, checkGroups } from '../state/diagnose';

const MARKS: Readonly<Record<CheckState, string>> = { ok: '✓', warn: '!', fail: '×' };

/** The diagnostics report, shown in the detail pane of the target it belongs to. */
export function DiagnosticsReport({ target, controller }: { target: TargetRow; controller?: Controller }) {
  const c = useController(controller);
  const state = c.store.state;
  const report = state.diagnosis.report;
  if (!report || report.targetId !== target.id) return null;
  const busy = isBusy(state.operations[target.id]);
  return (
    <section class="diagnostics" data-testid="diagnostics" data-status={report.status}>
      <div class="row">
        <h3>{t('diagnostics.title')}</h3>
        <span class={`verdict status-${report.status}`} data-testid="diagnostics-verdict">
          {t(`diagnostics.verdict.${report.status}`)}
        </span>
        <span class="spacer" />
        <button
          type="button"
          data-testid="diagnostics-ask"
          aria-describedby="diagnostics-ask-hint"
          disabled={busy}
          onClick={() => c.diagnose.openChat(target.id)}
        >
          {`✦ ${t('diagnostics.aiAssist')}`}
        </button>
      </div>
      {/* The hint is a line of the page, not the button's title: a title's
          tooltip is the web view's own window, which can stay on screen after
          the button has gone with its view. */}
      <p class="dim ask-hint" id="diagnostics-ask-hint" data-testid="diagnostics-ask-hint">
        {t(anyCheckFailed(report) ? 'diagnostics.aiAssistHint' : 'diagnostics.aiAssistHintNoFailure')}
      </p>
      {checkGroups(report.checks).map((group, i) => (
        <div class="check-group" data-testid="check-group" key={`${i}-${group.section}`}>
          <h4>{group.section}</h4>
          <ul>
            {group.checks.map((check, j) => (
              <li key={`${j}-${check.name}`} class={`check status-${check.status}`} data-testid="check">
                <span class="mark" aria-hidden="true">
                  {MARKS[check.status]}
                </span>
                <span class="check-name">{check.name}</span>
                <span class="dim">{check.detail || check.hint}</span>
                {check.detail && check.hint && <div class="check-hint dim">{check.hint}</div>}
              </li>
            ))}
          </ul>
        </div>
      ))}
    </section>
  );
}

const STARTERS = ['chat.promptFirst', 'chat.promptShortest', 'chat.promptRetry'] as const;

/** The AI chat about the report; it replaces the tools view's content while open. */
export function ChatPanel({ controller }: { controller?: Controller }) {
  const c = useController(controller);
  const session = c.store.state.diagnosis.chat;
  const [input, setInput] = useState('');
  const list = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        c.diagnose.closeChat();
      }
    };
    document.addEventListener('keydown', key);
    return () => document.removeEventListener('keydown', key);
  }, [c]);
  // The message list follows the newest text.
  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  });

  if (!session) return null;
  const target = c.store.state.targets.find((x) => x.id === session.targetId);
  const report = c.store.state.diagnosis.report;
  const name = target ? t(target.label_key) : session.targetId;
  const empty = session.messages.length === 0 && !session.busy && session.error === null;
  const last = session.messages[session.messages.length - 1];
  const send = () => {
    if (session.busy || !input.trim()) return;
    void c.diagnose.send(input);
    setInput('');
  };
  const fill = (text: string) => {
    setInput(text);
    field.current?.focus();
  };

  return (
    <section class="chat" data-testid="chat" data-busy={session.busy}>
      <header class="row">
        <button type="button" data-testid="chat-back" onClick={() => c.diagnose.closeChat()}>
          {t('chat.back')}
        </button>
        <h2>{t('chat.title', { name })}</h2>
        <span class="dim" data-testid="chat-sponsor">
          {session.remaining === null
            ? t('chat.sponsorUnknown')
            : t('chat.sponsor', { remaining: String(session.remaining) })}
        </span>
      </header>
      <div class="chat-messages" ref={list} data-testid="chat-messages" aria-live="polite">
        {empty ? (
          <div class="chat-starter" data-testid="chat-starter">
            <h3>{t('chat.starterTitle')}</h3>
            <p class="dim" data-testid="chat-intro">
              {t(report && !anyCheckFailed(report) ? 'chat.introNoFailure' : 'chat.intro')}
            </p>
            {STARTERS.map((key) => (
              <button key={key} type="button" data-testid="chat-prompt" onClick={() => fill(t(key))}>
                {t(key)}
              </button>
            ))}
          </div>
        ) : (
          <>
            {session.messages.map((m, i) => (
              <div key={i} class={`chat-message ${m.role}`} data-testid="chat-message" data-role={m.role}>
                {m.content}
              </div>
            ))}
            {session.busy && last?.role !== 'assistant' && (
              <div class="dim" data-testid="chat-thinking">
                {t('chat.thinking')}
              </div>
            )}
            {session.error !== null && (
              <p class="error" role="alert" data-testid="chat-error">
                {session.error}
              </p>
            )}
          </>
        )}
      </div>
      <footer class="chat-footer">
        <textarea
          ref={field}
          data-testid="chat-input"
          rows={3}
          maxLength={CHAT_INPUT_MAX}
          placeholder={t('chat.placeholder')}
          value={input}
          onInput={(e) => setInput((e.target as HTMLTextAreaElement).value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              send();
            }
          }}
        />
        <button
          type="button"
          class="primary"
          data-testid="chat-send"
          disabled={session.busy || !input.trim()}
          onClick={send}
        >
          {t('chat.send')}
        </button>
        <p class="dim">{t('chat.privacy')}</p>
      </footer>
    </section>
  );
}

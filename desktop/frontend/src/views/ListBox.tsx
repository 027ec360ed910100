import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { type Placement, placeList } from './placement';

export interface ListOption {
  value: string;
  label: ComponentChildren;
}

interface Props {
  id: string;
  label: string;
  options: readonly ListOption[];
  value: string;
  /** What the closed button shows. */
  display: ComponentChildren;
  disabled: boolean;
  onChoose: (value: string) => void;
}

/**
 * A button that opens its options in a layer above the page. Down opens on
 * the current option, Up one above it; while open, Up and Down move round,
 * Home and End jump, Enter or Space chooses, Escape closes back to the
 * button, Tab closes and moves on, and a press outside closes.
 */
export function ListBox({ id, label, options, value, display, disabled, onChoose }: Props) {
  const [active, setActive] = useState<number | null>(null);
  const [place, setPlace] = useState<Placement | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const open = active !== null && !disabled && options.length > 0;
  const current = Math.max(
    0,
    options.findIndex((o) => o.value === value),
  );
  const listId = `${id}-list`;

  const close = (focusButton: boolean) => {
    setActive(null);
    setPlace(null);
    if (focusButton) button.current?.focus();
  };

  // Placed before paint, and again whenever the window or anything around it moves.
  useLayoutEffect(() => {
    if (!open) return;
    const measure = () => {
      const box = button.current?.getBoundingClientRect();
      if (box) setPlace(placeList(box, options.length, { width: window.innerWidth, height: window.innerHeight }));
    };
    measure();
    window.addEventListener('resize', measure);
    document.addEventListener('scroll', measure, true);
    const press = (e: PointerEvent) => {
      const target = e.target as Node;
      if (!button.current?.contains(target) && !list.current?.contains(target)) {
        setActive(null);
        setPlace(null);
      }
    };
    document.addEventListener('pointerdown', press, true);
    return () => {
      window.removeEventListener('resize', measure);
      document.removeEventListener('scroll', measure, true);
      document.removeEventListener('pointerdown', press, true);
    };
  }, [open, options.length]);

  // A list whose button turns disabled closes for good, rather than opening
  // again by itself when the button comes back.
  useEffect(() => {
    if (disabled) setActive(null);
  }, [disabled]);

  // Focus moves into the list once it is placed (a hidden list takes no focus).
  const placed = open && place !== null;
  useLayoutEffect(() => {
    if (placed) list.current?.focus();
  }, [placed]);

  // The active option stays in sight as the keys move it.
  useEffect(() => {
    if (open) document.getElementById(`${id}-${active}`)?.scrollIntoView({ block: 'nearest' });
  }, [open, active, id]);

  const wrap = (i: number) => (i + options.length) % options.length;

  const onButtonKey = (e: KeyboardEvent) => {
    if (disabled || options.length === 0) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      setActive(e.key === 'ArrowDown' ? current : wrap(current - 1));
    }
  };

  const choose = (i: number) => {
    const option = options[i];
    close(true);
    if (option && option.value !== value) onChoose(option.value);
  };

  const onListKey = (e: KeyboardEvent) => {
    const at = active ?? current;
    switch (e.key) {
      case 'ArrowDown':
        setActive(wrap(at + 1));
        break;
      case 'ArrowUp':
        setActive(wrap(at - 1));
        break;
      case 'Home':
        setActive(0);
        break;
      case 'End':
        setActive(options.length - 1);
        break;
      case 'Enter':
      case ' ':
        choose(at);
        break;
      case 'Escape':
        close(true);
        break;
      case 'Tab':
        // Focus goes back to the button first, so the key moves on from there.
        close(true);
        return;
      default:
        return;
    }
    e.preventDefault();
  };

  const onListClick = (e: MouseEvent) => {
    const option = (e.target as Element).closest('[role="option"]');
    if (option) choose(Number(option.getAttribute('data-index')));
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        class="listbox-button"
        data-testid={id}
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        disabled={disabled}
        onClick={() => (open ? close(false) : setActive(current))}
        onKeyDown={onButtonKey}
      >
        {display}
      </button>
      {open && (
        <div
          ref={list}
          id={listId}
          class="listbox-layer"
          role="listbox"
          aria-label={label}
          tabIndex={-1}
          aria-activedescendant={`${id}-${active}`}
          data-above={place?.above ? 'true' : 'false'}
          style={
            place
              ? {
                  top: `${place.top}px`,
                  left: `${place.left}px`,
                  width: `${place.width}px`,
                  maxHeight: `${place.height}px`,
                }
              : { visibility: 'hidden' }
          }
          onKeyDown={onListKey}
          onClick={onListClick}
        >
          {options.map((o, i) => (
            <div
              key={o.value}
              id={`${id}-${i}`}
              role="option"
              tabIndex={-1}
              data-index={i}
              data-active={i === active ? 'true' : undefined}
              aria-selected={o.value === value}
              onMouseMove={() => i !== active && setActive(i)}
            >
              {o.label}
            </div>
          ))}
        </div>
      )}
    </>
  );
}

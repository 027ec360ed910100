import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Controller } from './controller';

/** The page's controller, for views mounted deep in another view without passing it along. */
export const ControllerContext = createContext<Controller | null>(null);

/** The controller given, else the one the page provides. */
export function useController(given?: Controller): Controller {
  const provided = useContext(ControllerContext);
  const controller = given ?? provided;
  if (!controller) throw new Error('no controller above this view');
  return controller;
}

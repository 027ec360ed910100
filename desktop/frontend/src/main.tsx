import { render } from 'preact';
import { App } from './app/App';
import { Controller } from './app/controller';
import { ControllerContext } from './app/useController';
import { bindBridge } from './bridge/bridge';
import { installNativeTransport } from './bridge/transport';
import { PopoverEffects } from './popover/effects';
import { Popover } from './popover/Popover';
import './styles.css';

// Installs window.__TOLLVANE__ before anything can call the native side.
const transport = installNativeTransport();

const root = document.getElementById('root')!;
if (window.location.hash === '#menu-bar') {
  const effects = new PopoverEffects(bindBridge(transport));
  render(<Popover effects={effects} />, root);
  void effects.start();
  window.addEventListener('pagehide', () => effects.stop());
} else {
  const controller = new Controller(transport);
  render(
    <ControllerContext.Provider value={controller}>
      <App controller={controller} />
    </ControllerContext.Provider>,
    root,
  );
  controller.start();
}

import { render } from 'preact';
import { App } from './app/App';
import { Controller } from './app/controller';
import { transport } from './bridge/transport';
import { Popover } from './popover/Popover';
import './styles.css';

// Installs window.__TOLLVANE__ before anything can call the native side.
transport();

const root = document.getElementById('root')!;
if (window.location.hash === '#menu-bar') {
  render(<Popover />, root);
} else {
  const controller = new Controller();
  render(<App controller={controller} />, root);
  controller.start();
}

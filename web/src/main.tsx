import { render } from 'preact';
import './stil.css';
import { App } from './ui/App';

if ('serviceWorker' in navigator && isSecureContext) {
  navigator.serviceWorker.register('/sw.js').catch(() => {
    // Without the worker the app still runs; it just does not start offline.
  });
}

render(<App />, document.getElementById('app')!);

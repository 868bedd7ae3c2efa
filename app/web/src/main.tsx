import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Provider } from 'react-redux';
import { BrowserRouter } from 'react-router-dom';
import { App } from './App';
import { api } from './api';
import { startBootstrap } from './bootstrap';
import { insideApp } from './bridge';
import { installArrowFocus } from './frame/arrowFocus';
import { convexClientFactory } from './household';
import { createStore } from './store';
import { installTokens } from './tokens';
import './styles.css';

const root = document.getElementById('root');
if (!root) throw new Error('missing #root');

installTokens();
if (/android/i.test(navigator.userAgent)) {
  document.documentElement.setAttribute('data-android', 'true');
  installArrowFocus(document);
}

const store = createStore(api);
if (insideApp()) {
  const stop = startBootstrap(store, api, convexClientFactory);
  window.addEventListener('pagehide', stop, { once: true });
}

createRoot(root).render(
  <StrictMode>
    <Provider store={store}>
      <BrowserRouter>
        <App api={api} />
      </BrowserRouter>
    </Provider>
  </StrictMode>,
);

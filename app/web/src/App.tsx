import { useEffect } from 'react';
import { Navigate, useLocation, useNavigate } from 'react-router-dom';
import type { Api } from './api';
import { listenFor } from './bridge';
import { Header } from './frame/Header';
import { decideRoute, navigateTarget, showsHeader } from './frame/routes';
import { Home } from './home/Home';
import { useAppSelector } from './hooks';
import { Setup } from './setup/Setup';
import { Activity } from './activity/Activity';
import { Visibility } from './visibility/Visibility';
import { Settings } from './settings/Settings';

export function App({ api }: { api: Api }) {
  const location = useLocation();
  const navigate = useNavigate();
  const onboarded = useAppSelector((s) => s.ui.onboarded);

  useEffect(
    () =>
      listenFor('vantle://navigate', (payload) => {
        const target = navigateTarget(payload);
        if (target) navigate(target);
      }),
    [navigate],
  );

  useEffect(() => {
    window.scrollTo(0, 0);
  }, [location.pathname]);

  const decision = decideRoute(location.pathname, onboarded);
  if ('redirect' in decision) return <Navigate to={decision.redirect} replace />;

  let screen: React.ReactNode;
  switch (decision.screen) {
    case 'home':
      screen = <Home api={api} />;
      break;
    case 'setup':
      screen = <Setup api={api} />;
      break;
    case 'activity':
      screen = <Activity tab="decisions" />;
      break;
    case 'record':
      screen = <Activity tab="record" />;
      break;
    case 'visibility':
      screen = <Visibility />;
      break;
    case 'settings':
      screen = <Settings api={api} section={decision.section} />;
      break;
  }
  return (
    <>
      {showsHeader(location.pathname, onboarded) && <Header />}
      <main className="page">{screen}</main>
    </>
  );
}

/** Root component: the notification stack and one stage; the state lives in the store. */
import './notify/notify.css';
import './stages/stages.css';
import './frame/frame.css';
import { NotificationStack } from './notify/NotificationStack';
import { useShellLifecycle } from './useShellLifecycle';
import { LoadingScreen } from './stages/LoadingScreen';
import { SignInScreen } from './stages/SignInScreen';
import { WelcomeScreen } from './stages/WelcomeScreen';
import { PeopleListLock, useTillLock } from './stages/PeopleListLock';
import { PinPadSetup } from './stages/PinPadSetup';
import { PinPadPassword } from './stages/PinPadPassword';
import { useLockView } from '../state/session/lockState';
import { Workspace } from './frame/Workspace';
import { ErrorBoundary } from '../components/ErrorBoundary';
import { useStore } from '../state';

export function App() {
  useShellLifecycle();
  useTillLock();
  const locked = useLockView((s) => s.locked);
  const stage = useStore((s) => s.stage);
  const checking = useStore((s) => s.checking);
  const theme = useStore((s) => s.theme);
  return (
    <div className={`app-viewport${theme === 'light' ? ' light-theme' : ''}`}>
      {checking ? (
        <LoadingScreen />
      ) : (
        <>
          <NotificationStack />
          <ErrorBoundary name="The till" resetKey={stage}>
            {stage === 'dashboard' ? <Workspace /> : stage === 'login' ? <SignInScreen /> : <WelcomeScreen />}
          </ErrorBoundary>
          {stage === 'dashboard' && !locked && <PinPadSetup />}
          {stage === 'dashboard' && !locked && <PinPadPassword />}
          {stage === 'dashboard' && locked && <PeopleListLock />}
        </>
      )}
    </div>
  );
}

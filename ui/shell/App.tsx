/** Root component: picks the stage; the state lives in the store. */
import { useStore } from './store';
import { Workspace } from './frame/Workspace';

export function App() {
  const stage = useStore((s) => s.stage);
  const theme = useStore((s) => s.theme);
  return (
    <div className={`app-viewport${theme === 'light' ? ' light-theme' : ''}`}>
      {stage === 'dashboard' ? <Workspace /> : <main className="app-loading"><h1>TillWise POS</h1></main>}
    </div>
  );
}

/** Shown while the stored sign-in is checked; index.html carries the same markup for the first frame. */
export const LOGO_SRC = '/assets/logo-CIOl23Vu.png';

export function LoadingScreen() {
  return (
    <div className="loading-screen" role="status">
      <img className="loading-logo" src={LOGO_SRC} alt="TillWise Logo" />
      <p className="loading-text">Loading TillWise Workspace...</p>
    </div>
  );
}

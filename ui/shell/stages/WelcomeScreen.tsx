/** The welcome stage: logo, the four-slide carousel with its dots, and the way to sign in. */
import { ArrowRight } from 'lucide-react';
import { useStore } from '../../state';
import { LOGO_SRC } from './LoadingScreen';
import { WELCOME_SLIDES } from './welcomeSlides';
import { PeopleList } from './PeopleList';
import { useLockView } from '../../state/session/lockState';

export function WelcomeScreen() {
  const slideIndex = useStore((s) => s.slideIndex);
  const setSlideIndex = useStore((s) => s.setSlideIndex);
  const setStage = useStore((s) => s.setStage);
  const slide = WELCOME_SLIDES[slideIndex] ?? WELCOME_SLIDES[0];
  const Icon = slide.icon;
  // People with a PIN here take the carousel's place, so the card still fits a small screen.
  const hasPeople = useLockView((s) => s.people.length > 0);
  return (
    <div className="welcome-screen-container stage-backdrop">
      <div className="backdrop-glow glow-blue" aria-hidden />
      <div className="backdrop-glow glow-green" aria-hidden />
      <main className="welcome-card glass-card">
        <div className="welcome-logo-box">
          <img className="welcome-logo" src={LOGO_SRC} alt="TillWise" />
        </div>
        <h1 className="welcome-title">
          Welcome to <span className="highlight">TillWise</span>
        </h1>
        <p className="welcome-subtitle">POS Retail Platform &amp; Offline Sync Engine</p>

        <PeopleList variant="welcome" />
        {!hasPeople && (
        <>
        <section className="welcome-carousel" aria-live="polite">
          <div className="slide" key={slide.id} data-slide={slide.id}>
            <div className="slide-icon" style={{ background: `linear-gradient(135deg, ${slide.from}, ${slide.to})` }}>
              <Icon size={30} color="#fff" aria-hidden />
            </div>
            <h2 className="slide-title">{slide.title}</h2>
            <p className="slide-text">{slide.text}</p>
          </div>
        </section>

        <div className="slide-dots" role="tablist" aria-label="Welcome slides">
          {WELCOME_SLIDES.map((s, index) => (
            <button
              key={s.id}
              type="button"
              role="tab"
              aria-selected={index === slideIndex}
              aria-label={`Show slide ${index + 1}: ${s.title}`}
              className={`slide-dot${index === slideIndex ? ' active' : ''}`}
              onClick={() => setSlideIndex(index)}
            />
          ))}
        </div>
        </>
        )}

        <button type="button" className="btn btn-primary btn-large btn-block" onClick={() => setStage('login')} autoFocus={!hasPeople}>
          Sign In to Business <ArrowRight size={20} aria-hidden />
        </button>
        <p className="welcome-footer">TillWise POS Client v0.1.0</p>
      </main>
    </div>
  );
}

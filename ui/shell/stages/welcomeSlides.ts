/** The welcome carousel's four slides, in order. */
import { Store, TrendingUp, WifiOff, Zap } from 'lucide-react';

export interface WelcomeSlide {
  id: string;
  title: string;
  text: string;
  icon: typeof WifiOff;
  from: string;
  to: string;
}

export const WELCOME_SLIDES: readonly WelcomeSlide[] = [
  {
    id: '1',
    title: 'Sell Even Without Internet',
    text: 'Record sales offline instantly and let TillWise sync automatically when you are back online.',
    icon: WifiOff,
    from: '#3A86FF',
    to: '#0056E0',
  },
  {
    id: '2',
    title: 'Track Profit & Stop Losses',
    text: 'Get real-time insights, analyze inventory health, and keep track of your cashflow in one view.',
    icon: TrendingUp,
    from: '#06D6A0',
    to: '#00A37A',
  },
  {
    id: '3',
    title: 'Fast Sales, Clear Records',
    text: 'Process customer transactions in seconds with our highly optimized and reliable POS interface.',
    icon: Zap,
    from: '#FFB703',
    to: '#E88C00',
  },
  {
    id: '4',
    title: 'Built For Local Shops',
    text: 'Tailored for Nigerian businesses with Naira support, local receipt printing, and custom tax tools.',
    icon: Store,
    from: '#8338EC',
    to: '#560BAD',
  },
];


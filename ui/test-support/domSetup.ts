/** DOM test set-up: jest-dom matchers, and an unmounted tree after each test. */
import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// Screens read the real database through the SQL runner; on a busy machine the
// first read of a test (which opens the file) can take longer than a second.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => {
  cleanup();
});

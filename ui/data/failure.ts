/** The text a notification or log line shows for a failure of any kind. */

/**
 * The failure's `message` when it has a non-empty one (error objects, cloud
 * errors); else the failure as text (bridge failures are plain texts; a plain
 * object is shown as its JSON); else "Unknown error".
 */
export function failureText(failure: unknown): string {
  if (failure !== null && typeof failure === 'object') {
    const message = (failure as { message?: unknown }).message;
    if (typeof message === 'string' && message !== '') return message;
    if (message !== undefined && message !== null && String(message) !== '') return String(message);
    const text = String(failure);
    if (text !== '[object Object]') return text;
    try {
      const json = JSON.stringify(failure);
      if (json && json !== '{}') return json;
    } catch {
      // cyclic or otherwise unprintable: fall through
    }
    return 'Unknown error';
  }
  if (failure === undefined || failure === null) return 'Unknown error';
  const text = String(failure);
  return text === '' ? 'Unknown error' : text;
}

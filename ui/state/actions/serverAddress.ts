/** The Settings page's handler: the typed cloud address becomes the one every later request uses. */
import { ApiService } from '../../sync/apiService';

export { DEFAULT_API_URL } from '../../sync/apiService';

/**
 * Passes the text to the cloud client, which trims it, drops one trailing "/"
 * and keeps it in browser storage. An empty or all-blank text does nothing.
 * The field keeps the text as typed.
 */
export function saveApiBaseUrl(text: string): void {
  if (text.trim() === '') return;
  ApiService.setBaseUrl(text);
}

/**
 * Printing a standalone HTML document (a 58 mm till receipt) through the
 * host. The host lays the document out off screen and prints it on paper of
 * the receipt's width and the content's height, through the system dialog
 * (or into a PDF folder when the till is set up so), leaving the page itself
 * untouched.
 */
import { invoke } from './bridge';

/**
 * Hands a complete HTML document to the host's printer. Resolves with true
 * when it was printed, false when the dialog was cancelled; rejects with the
 * host's error text when printing failed or no host is present.
 */
export async function printHtml(html: string): Promise<boolean> {
  return Boolean(await invoke<boolean>('print_html', { html }));
}

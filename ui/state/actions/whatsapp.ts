/**
 * Sending a past transaction to the customer as a WhatsApp text: the phone
 * normalised to Nigeria's international form, a plain-text receipt, and
 * WhatsApp's click-to-chat address, which the host hands to the system's
 * browser. When nothing on the till can open it, the cashier is told. The
 * phone number typed here is never stored.
 */
import { invoke } from '../../data/bridge';
import { failureText } from '../../data/failure';
import { TransactionRecordService, type SharedRecord } from '../../services/transactionRecordService';
import { store } from '..';

export const WHATSAPP_SEND_URL = 'https://api.whatsapp.com/send';

/** The host's link opener: hands an address to the system's default program for it. */
export const OPEN_URL_COMMAND = 'plugin:opener|open_url';

/** The notification when the link could not be opened, before the reason. */
export const OPEN_FAILED = 'WhatsApp could not be opened';

/**
 * Hands the address to the system's program for web links through the host,
 * and rejects with the reason when there is none. Where no host offers a
 * link opener (a browser during development), opens a new window, and
 * rejects when the browser refuses one.
 */
async function openOutside(url: string): Promise<void> {
  try {
    await invoke(OPEN_URL_COMMAND, { url });
    return;
  } catch (failure) {
    if (!/^host bridge not available$|^unknown command: plugin:opener/.test(failureText(failure))) throw failure;
  }
  if (!window.open(url, '_blank')) throw new Error('the new window was blocked');
}

/**
 * Digits only; an 11-digit number starting with 0 gets 234 in place of the 0,
 * a 10-digit number gets 234 in front; null when fewer than 10 digits remain.
 */
export function normalisePhone(phone: string): string | null {
  let digits = phone.replace(/\D/g, '');
  if (digits.length === 11 && digits.startsWith('0')) digits = '234' + digits.substring(1);
  else if (digits.length === 10) digits = '234' + digits;
  return digits.length < 10 ? null : digits;
}

/** A number in the system locale's default format: grouping, up to three decimals. */
const plain = (n: number): string => n.toLocaleString();

export interface MessageParts {
  businessName: string;
  branchName: string;
  customerName: string;
  shared: SharedRecord;
  type: string;
}

/** The receipt as WhatsApp text; lines between asterisks show in bold. */
export function whatsappMessage({ businessName, branchName, customerName, shared, type }: MessageParts): string {
  const r = shared.record;
  const total = Number(type === 'return' ? r.total_refund : r.total_amount) || 0;
  const created = new Date(String(r.created_at ?? ''));
  const lines = [
    `*${businessName}*`,
    `Branch: ${branchName}`,
    '',
    `Invoice ID: ${String(r.local_uuid ?? '').substring(0, 8)}...`,
    `Date: ${Number.isNaN(created.getTime()) ? String(r.created_at ?? '') : created.toLocaleString()}`,
    `Customer: ${customerName}`,
    '',
    '*Items*',
  ];
  for (const l of shared.lines) {
    lines.push(l.name);
    lines.push(`${plain(l.quantity)} x ₦${plain(l.unit_price)} = ₦${plain((l.unit_price - l.discount) * l.quantity)}`);
  }
  lines.push('', `*Total: ₦${plain(total)}*`);
  const due = Number(r.amount_due) || 0;
  if (due > 0) lines.push(`Amount Paid: ₦${plain(total - due)}`, `Balance Due: ₦${plain(due)}`);
  lines.push('', 'Thank you for your business!');
  return lines.join('\n');
}

/** Opens WhatsApp with a text receipt of the transaction, asking for a phone number when the customer has none. */
export async function shareViaWhatsApp(localUuid: string, type: 'sale' | 'sales' | 'return' | 'estimate'): Promise<void> {
  try {
    const shared = await TransactionRecordService.getRecordWithLines(localUuid, type);
    if (!shared) {
      store().showToast('Transaction details not found for sharing.', 'error');
      return;
    }
    const s = store();
    const customer = s.customers.find((c) => c.id === shared.record.customer_id);
    let phone = customer?.phone ?? '';
    if (!phone) {
      const answer = window.prompt(
        'Customer has no phone number on record. Please enter an 11-digit phone number to share receipt via WhatsApp:',
        '',
      );
      if (answer === null) return;
      phone = answer.trim();
    }
    const number = normalisePhone(phone);
    if (!number) {
      s.showToast('Invalid phone number. WhatsApp sharing cancelled.', 'warning');
      return;
    }
    const branchId = s.activeBranch !== '' ? s.activeBranch : shared.record.branch_id;
    const branch = s.branches.find((b) => String(b.id) === String(branchId));
    const message = whatsappMessage({
      businessName: s.user?.business?.name || 'Tillwise POS',
      branchName: branch?.name || 'Main Counter',
      customerName: customer?.name ?? 'Walk-in Customer',
      shared,
      type: type === 'sales' ? 'sale' : type,
    });
    try {
      await openOutside(`${WHATSAPP_SEND_URL}?phone=${number}&text=${encodeURIComponent(message)}`);
    } catch (failure) {
      const text = `${OPEN_FAILED}: ${failureText(failure)}. Set a default web browser on this till, then share again.`;
      console.error('WhatsApp share failed:', failure);
      s.logActivity(text);
      s.showToast(text, 'error');
    }
  } catch (error) {
    console.error('WhatsApp share failed:', error);
    store().showToast(`Error sharing receipt: ${failureText(error)}`, 'error');
  }
}

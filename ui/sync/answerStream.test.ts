/** The download answer read as it arrives: pieces cut anywhere, members in any order, faults. */
import { describe, expect, it } from 'vitest';
import { AnswerReader, StreamedList } from './answerStream';

const bytes = (text: string) => new TextEncoder().encode(text);

/** Feeds `text` in pieces of `size` bytes (cut anywhere, also inside a character), then ends it. */
function read(text: string, size: number): AnswerReader {
  const reader = new AnswerReader();
  const all = bytes(text);
  for (let at = 0; at < all.length; at += size) reader.push(all.slice(at, at + size));
  reader.end();
  return reader;
}

const PATHS = ['success', 'message', 'data.cashier_settings', 'data.user', 'data.branches', 'data.active_branch', 'data.products', 'data.customers', 'data.expenses', 'data.transactions'];

/** What the reader makes of each member, lists made plain, for comparing with JSON.parse. */
async function plain(reader: AnswerReader, path: string): Promise<unknown> {
  const value = await reader.member(path);
  const unwrap = (v: unknown): unknown => (v instanceof StreamedList ? v.all() : v);
  if (value && typeof value === 'object' && !(value instanceof StreamedList) && !Array.isArray(value) && (path === 'data.expenses' || path === 'data.transactions')) {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, unwrap(v)]));
  }
  return unwrap(value);
}

function pick(answer: Record<string, any>, path: string): unknown {
  return path.split('.').reduce<any>((at, key) => (at && typeof at === 'object' ? at[key] : undefined), answer);
}

const answers: Array<[string, string]> = [
  [
    'the cloud’s order, with nesting, escapes, numbers at list ends and characters of several bytes',
    JSON.stringify({
      success: true,
      message: 'Sync data ready.',
      data: {
        cashier_settings: { can_give_discount: true, nested: { list: [1, [2, { x: '}' }]] } },
        user: { referral: { code: 'A"B\\C' } },
        branches: [{ id: 3, name: 'Kano — Sabon Gari ₦' }],
        active_branch: { id: 3 },
        products: [{ id: 1, name: 'Zobo "big" \\ 1L', variants: [{ id: 2, attributes: '[{"value":"Red"}]' }], inventories: [] }, { id: 2, name: '🍚 Rice' }],
        customers: [],
        expenses: { categories: [{ id: 1, name: 'Fuel' }], records: [{ id: 5, amount: -1.5e3 }] },
        transactions: { sales: [{ id: 7, items: [{ quantity: 2 }], payments: [] }], returns: [1, 2.5, null, true, 'x'], estimates: null, other: { a: 1 } },
      },
    }),
  ],
  [
    'spaced out, data before success, a duplicated member (the later one wins)',
    `{ "data" : { "products" : [ { "id" : 1 } ,\n { "id" : 2 } ] , "products": [ {"id": 3} ],\t"transactions": { "sales" : [ ] } } ,\r\n "success" : true , "message" : null }  `,
  ],
  ['no data at all', '{"success":false,"message":"Token expired"}'],
  ['data that is not an object', '{"success":true,"data":null}'],
];

describe('reading the download answer in pieces', () => {
  it.each(answers.flatMap(([name, text]) => [1, 2, 3, 7, 64, 100000].map((size) => [name, text, size] as const)))(
    '%s, in pieces of %i bytes: every member as JSON.parse reads it',
    async (_name, text, size) => {
      const reader = read(text, size);
      const whole = JSON.parse(text) as Record<string, unknown>;
      for (const path of PATHS) expect(await plain(reader, path), path).toEqual(pick(whole, path));
      await expect(reader.finished()).resolves.toBeUndefined();
    },
  );

  it('a list is known whole, with its length, as soon as it ends, before the rest of the answer has come', async () => {
    const reader = new AnswerReader();
    reader.push(bytes('{"success":true,"data":{"products":[{"id":1},{"id":2},{"id":3}],"customers":[{"id"'));
    const products = (await reader.member('data.products')) as StreamedList<{ id: number }>;
    expect(products.length).toBe(3);
    expect([...products.groups(2)]).toEqual([[{ id: 1 }, { id: 2 }], [{ id: 3 }]]);
    expect(await reader.member('data')).toBe(true);
    let customers: unknown = 'waiting';
    void reader.member('data.customers').then((value) => (customers = value));
    await Promise.resolve();
    expect(customers).toBe('waiting');
    reader.push(bytes(':9}]}}'));
    reader.end();
    await reader.finished();
    expect((customers as StreamedList<unknown>).all()).toEqual([{ id: 9 }]);
  });

  it('keeps its own copy of each piece: a stream that uses its buffer again changes nothing read later', async () => {
    const reader = new AnswerReader();
    const buffer = new Uint8Array(16);
    const text = bytes('{"success":true,"data":{"products":[{"id":1,"name":"Rice"},{"id":2,"name":"Oil"}]}}');
    for (let at = 0; at < text.length; at += buffer.length) {
      const piece = text.subarray(at, at + buffer.length);
      buffer.set(piece);
      reader.push(buffer.subarray(0, piece.length));
      buffer.fill(0x20);
    }
    reader.end();
    expect(((await reader.member('data.products')) as StreamedList<unknown>).all()).toEqual([{ id: 1, name: 'Rice' }, { id: 2, name: 'Oil' }]);
  });

  it('a member the answer does not hold is undefined once its object has ended', async () => {
    const reader = new AnswerReader();
    reader.push(bytes('{"success":true,"data":{"products":[]'));
    const waiting = reader.member('data.insights');
    reader.push(bytes('},"message":"ok"}'));
    expect(await waiting).toBeUndefined();
    expect(await reader.member('data.transactions')).toBeUndefined();
  });

  it.each([
    ['not JSON', 'oops', 'not valid JSON'],
    ['not an object', '[1,2]', 'not valid JSON'],
    ['a member without its colon', '{"success" true}', 'not valid JSON'],
    ['cut off', '{"success":true,"data":{"products":[{"id":1}', 'ended before it was complete'],
    ['text after the answer', '{"success":true} x', 'not valid JSON'],
  ])('an answer that is %s fails every wait', async (_case, text, message) => {
    const reader = read(text, 5);
    await expect(reader.finished()).rejects.toThrow(message);
    await expect(reader.member('data.products')).rejects.toBeInstanceOf(SyntaxError);
  });

  it('a failed transfer fails what waits with its own error', async () => {
    const reader = new AnswerReader();
    reader.push(bytes('{"success":true,"data":{"products":['));
    const waiting = reader.member('data.products');
    reader.fail({ status: 0, message: 'Unable to connect' });
    await expect(waiting).rejects.toEqual({ status: 0, message: 'Unable to connect' });
  });

  it('lets go of a list’s bytes once the merge is done with it, keeping those of the lists after it', async () => {
    const reader = new AnswerReader();
    reader.push(bytes('{"success":true,"data":{"products":[{"id":1},{"id":2}],'));
    reader.push(bytes('"customers":[{"id":7}],'));
    reader.push(bytes('"expenses":{"records":[{"id":5}]}}}'));
    reader.end();
    const products = (await reader.member('data.products')) as StreamedList<unknown>;
    const customers = (await reader.member('data.customers')) as StreamedList<unknown>;
    products.release();
    expect(() => products.all()).toThrow('let go');
    expect(customers.all()).toEqual([{ id: 7 }]);
    customers.release();
    const expenses = (await reader.member('data.expenses')) as { records: StreamedList<unknown> };
    expect(expenses.records.all()).toEqual([{ id: 5 }]);
  });
});

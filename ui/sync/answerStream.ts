/**
 * The download answer read as it arrives, so a large shop's answer is never
 * held as one text nor parsed at once.
 *
 * `AnswerReader` takes the answer's bytes piece by piece and walks its JSON
 * shape without building it: the members of the top object (`success`,
 * `message`, `data`) and of `data`, and inside `data.expenses` and
 * `data.transactions` their members. Each record list among them
 * (`products`, `customers`, the expense `categories` and `records`, the six
 * history lists) becomes a `StreamedList`: the bytes stay as received and
 * only where each record begins and ends is noted, so its length is known as
 * soon as the list is complete and its records are parsed group by group when
 * a merge asks for them. Every other member is parsed once complete. The bytes
 * before the first list still needed are let go as the merges move on.
 *
 * A member can be awaited (`member`): it resolves once the member is
 * complete, with undefined once its object ended without it, and rejects
 * when the answer stops early or is not JSON.
 */
import type { RecordList } from './merge/rules/values';

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const OPEN_OBJECT = 0x7b;
const CLOSE_OBJECT = 0x7d;
const OPEN_LIST = 0x5b;
const CLOSE_LIST = 0x5d;
const COMMA = 0x2c;
const COLON = 0x3a;

const isSpace = (byte: number) => byte === 0x20 || byte === 0x0a || byte === 0x0d || byte === 0x09;

/** Members of `data` walked into, and the record lists among the members of each walked object. */
const BOXES = new Set(['data.expenses', 'data.transactions']);
const LISTS = new Set([
  'data.products',
  'data.customers',
  'data.expenses.categories',
  'data.expenses.records',
  'data.transactions.sales',
  'data.transactions.returns',
  'data.transactions.estimates',
  'data.transactions.credit_payments',
  'data.transactions.customer_deposits',
  'data.transactions.previous_credit_payments',
]);

/** The answer's bytes as received, addressed by their offset from the first byte. */
class ByteStore {
  private readonly starts: number[] = [];
  private readonly pieces: (Uint8Array | null)[] = [];
  private first = 0; // pieces before this one were let go
  size = 0;

  append(piece: Uint8Array): void {
    this.starts.push(this.size);
    this.pieces.push(piece);
    this.size += piece.length;
  }

  /** The bytes from `start` up to `end` (exclusive); a copy only when they span pieces. */
  bytes(start: number, end: number): Uint8Array {
    if (start < (this.starts[this.first] ?? 0)) throw new Error('The download answer was let go before it was read');
    let lo = this.first;
    let hi = this.starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.starts[mid] <= start) lo = mid;
      else hi = mid - 1;
    }
    const piece = this.pieces[lo];
    if (!piece) throw new Error('The download answer was let go before it was read');
    const from = start - this.starts[lo];
    if (from + (end - start) <= piece.length) return piece.subarray(from, from + (end - start));
    const out = new Uint8Array(end - start);
    let at = 0;
    for (let i = lo; at < out.length; i++) {
      const part = this.pieces[i]!;
      const skip = i === lo ? from : 0;
      const take = Math.min(part.length - skip, out.length - at);
      out.set(part.subarray(skip, skip + take), at);
      at += take;
    }
    return out;
  }

  /** Lets go of every piece that ends at or before `offset`. */
  dropBefore(offset: number): void {
    while (this.first < this.pieces.length - 1 && this.starts[this.first + 1] <= offset) {
      this.pieces[this.first] = null;
      this.first += 1;
    }
  }
}

const decoder = new TextDecoder();

/**
 * One record list of the answer: where each record lies in the received
 * bytes. Its records are parsed only when asked for, group by group.
 */
export class StreamedList<T> implements RecordList<T> {
  private starts = new Float64Array(256);
  private ends = new Float64Array(256);
  private count = 0;
  private released = false;

  constructor(
    private readonly store: ByteStore,
    private readonly onRelease: (list: StreamedList<T>) => void,
  ) {}

  get length(): number {
    return this.count;
  }

  /** Where the list's bytes begin, while they are still needed; Infinity once let go or empty. */
  get firstByte(): number {
    return this.released || this.count === 0 ? Infinity : this.starts[0];
  }

  add(start: number, end: number): void {
    if (this.count === this.starts.length) {
      const starts = new Float64Array(this.count * 2);
      const ends = new Float64Array(this.count * 2);
      starts.set(this.starts);
      ends.set(this.ends);
      this.starts = starts;
      this.ends = ends;
    }
    this.starts[this.count] = start;
    this.ends[this.count] = end;
    this.count += 1;
  }

  /** Records `from` up to `to` (exclusive), parsed. */
  slice(from: number, to: number): T[] {
    if (this.released) throw new Error('The download answer was let go before it was read');
    const last = Math.min(to, this.count);
    if (from >= last) return [];
    const text = decoder.decode(this.store.bytes(this.starts[from], this.ends[last - 1]));
    // Between two records lie only a comma and white space.
    return JSON.parse(`[${text}]`) as T[];
  }

  *groups(size: number): Iterable<T[]> {
    for (let from = 0; from < this.count; from += size) yield this.slice(from, from + size);
  }

  all(): T[] {
    return this.slice(0, this.count);
  }

  /** The merge is done with the list: its bytes may go. */
  release(): void {
    if (this.released) return;
    this.released = true;
    this.onRelease(this);
  }
}

interface Frame {
  path: string;
  list: StreamedList<unknown> | null; // a record list; else an object walked into
  key: string | null; // the member being read (objects only)
  members: Map<string, unknown>;
}

// Where the reader stands in the walked part of the answer.
const EXPECT_VALUE = 0;
const EXPECT_KEY_OR_END = 1;
const IN_KEY = 2;
const EXPECT_COLON = 3;
const EXPECT_COMMA_OR_END = 4;
const EXPECT_KEY = 5;
const EXPECT_VALUE_OR_END = 6;
const SKIPPING = 7;
const FINISHED = 8;

type Waiter = { resolve: (value: unknown) => void; reject: (error: unknown) => void };

/** Reads one download answer as its bytes arrive; see the top of this file. */
export class AnswerReader {
  private readonly store = new ByteStore();
  private readonly stack: Frame[] = [];
  private state = EXPECT_VALUE;
  private keyBytes: number[] = [];
  private keyEscape = false;
  // The value being skipped over: where it began, how deep it is, and whether inside a string.
  private skipStart = 0;
  private skipDepth = 0;
  private skipString = false;
  private skipEscape = false;
  private skipScalar = false;
  private readonly values = new Map<string, unknown>();
  private readonly ended = new Set<string>(); // objects that are complete
  private readonly waiters = new Map<string, Waiter[]>();
  private readonly lists = new Set<StreamedList<unknown>>();
  private failure: unknown = null;
  private done = false;
  private readonly whole: Promise<void>;
  private settle!: { resolve: () => void; reject: (error: unknown) => void };

  constructor() {
    this.whole = new Promise<void>((resolve, reject) => {
      this.settle = { resolve, reject };
    });
    // Seen by whoever awaits `finished`; nobody may.
    this.whole.catch(() => undefined);
  }

  /**
   * Hands the reader the next piece of the answer. The piece is copied: a
   * stream may hand its buffer on or use it again once the next piece is
   * asked for, and the records are read long after.
   */
  push(given: Uint8Array): void {
    if (this.failure !== null || this.done) return;
    const piece = given.slice();
    const base = this.store.size;
    this.store.append(piece);
    try {
      this.scan(piece, base);
    } catch (error) {
      this.fail(error);
    }
  }

  /** The answer's last byte has come: it must have been a whole JSON object. */
  end(): void {
    if (this.failure !== null || this.done) return;
    if (this.state !== FINISHED) {
      this.fail(new SyntaxError('The download answer ended before it was complete'));
      return;
    }
    this.done = true;
    this.wakeAll();
    this.settle.resolve();
  }

  /** The answer stopped with `error`: every wait rejects with it. */
  fail(error: unknown): void {
    if (this.failure !== null || this.done) return;
    this.failure = error ?? new Error('The download failed');
    this.settle.reject(this.failure);
    for (const [, list] of this.waiters) for (const w of list) w.reject(this.failure);
    this.waiters.clear();
  }

  /** Resolves once the whole answer was read; rejects when it stopped early or was not JSON. */
  finished(): Promise<void> {
    return this.whole;
  }

  /**
   * A member, named by its path ("success", "data", "data.products",
   * "data.expenses", ...), once it is complete: a record list as a
   * `StreamedList`, an object walked into as a plain object of its members,
   * anything else parsed; undefined once its object ended without it. For
   * "data" as an object, it resolves as soon as the object begins, with true.
   */
  member(path: string): Promise<unknown> {
    const known = this.settled(path);
    if (known.settled) return Promise.resolve(known.value);
    if (this.failure !== null) return Promise.reject(this.failure);
    return new Promise((resolve, reject) => {
      const list = this.waiters.get(path) ?? [];
      list.push({ resolve, reject });
      this.waiters.set(path, list);
    });
  }

  /** The member's value if it is known by now (present and complete, or surely absent). */
  private settled(path: string): { settled: boolean; value?: unknown } {
    if (this.values.has(path)) return { settled: true, value: this.values.get(path) };
    const parent = path.includes('.') ? path.slice(0, path.lastIndexOf('.')) : '';
    if (this.done || this.ended.has(parent)) return { settled: true, value: undefined };
    // The parent came as something other than an object walked into: the member is not there.
    if (parent !== '' && this.values.has(parent) && !this.stack.some((f) => f.path === parent)) {
      const value = this.values.get(parent);
      if (value === true) return { settled: false };
      return { settled: true, value: undefined };
    }
    return { settled: false };
  }

  private wake(path: string): void {
    const list = this.waiters.get(path);
    if (!list) return;
    this.waiters.delete(path);
    const value = this.values.get(path);
    for (const w of list) w.resolve(value);
  }

  /** Wakes every waiter whose member is now known. */
  private wakeAll(): void {
    for (const path of [...this.waiters.keys()]) {
      const known = this.settled(path);
      if (!known.settled) continue;
      const list = this.waiters.get(path)!;
      this.waiters.delete(path);
      for (const w of list) w.resolve(known.value);
    }
  }

  private setValue(path: string, value: unknown): void {
    this.values.set(path, value);
    this.wake(path);
    this.wakeAll();
  }

  /** Lets go of the bytes before the first list still in use, and of those of captured members already parsed. */
  private released(list: StreamedList<unknown>): void {
    this.lists.delete(list);
    this.trim();
  }

  private trim(): void {
    let keepFrom = this.state === SKIPPING ? this.skipStart : this.store.size;
    for (const list of this.lists) keepFrom = Math.min(keepFrom, list.firstByte);
    this.store.dropBefore(keepFrom);
  }

  private childPath(frame: Frame): string {
    return frame.path === '' ? frame.key! : `${frame.path}.${frame.key!}`;
  }

  private fault(offset: number): never {
    throw new SyntaxError(`The download answer is not valid JSON at byte ${offset}`);
  }

  /** A value begins at `offset` with `byte` in the walked part: walk into it, or skip over it. */
  private beginValue(byte: number, offset: number): void {
    const frame = this.stack[this.stack.length - 1];
    if (!frame) {
      // The answer itself.
      if (byte !== OPEN_OBJECT) this.fault(offset);
      this.stack.push({ path: '', list: null, key: null, members: new Map() });
      this.state = EXPECT_KEY_OR_END;
      return;
    }
    if (!frame.list) {
      const path = this.childPath(frame);
      if (byte === OPEN_OBJECT && (path === 'data' || BOXES.has(path))) {
        this.stack.push({ path, list: null, key: null, members: new Map() });
        if (path === 'data') this.setValue('data', true);
        this.state = EXPECT_KEY_OR_END;
        return;
      }
      if (byte === OPEN_LIST && LISTS.has(path)) {
        const list = new StreamedList<unknown>(this.store, (l) => this.released(l));
        this.lists.add(list);
        this.stack.push({ path, list, key: null, members: new Map() });
        this.state = EXPECT_VALUE_OR_END;
        return;
      }
    }
    // Skipped over from here; its first byte is already read.
    this.skipStart = offset;
    this.skipDepth = byte === OPEN_OBJECT || byte === OPEN_LIST ? 1 : 0;
    this.skipString = byte === QUOTE;
    this.skipEscape = false;
    this.skipScalar = this.skipDepth === 0 && !this.skipString;
    this.state = SKIPPING;
  }

  /** The skipped value ended just before `end`: a record of a list, or a member to parse now. */
  private endValue(end: number): void {
    const frame = this.stack[this.stack.length - 1];
    if (frame.list) {
      frame.list.add(this.skipStart, end);
    } else {
      const path = this.childPath(frame);
      const value = JSON.parse(decoder.decode(this.store.bytes(this.skipStart, end)));
      frame.members.set(frame.key!, value);
      this.setValue(path, value);
    }
    this.state = EXPECT_COMMA_OR_END;
  }

  /** The object or list on top of the stack ended. */
  private endFrame(): void {
    const frame = this.stack.pop()!;
    const parent = this.stack[this.stack.length - 1];
    if (frame.list) {
      parent.members.set(parent.key!, frame.list);
      this.setValue(frame.path, frame.list);
    } else if (frame.path !== '') {
      this.ended.add(frame.path);
      if (frame.path !== 'data') {
        const object = Object.fromEntries(frame.members);
        parent.members.set(parent.key!, object);
        this.setValue(frame.path, object);
      } else {
        this.wakeAll();
      }
    }
    if (!parent) {
      this.ended.add('');
      this.state = FINISHED;
      this.wakeAll();
      return;
    }
    this.state = EXPECT_COMMA_OR_END;
  }

  private scan(piece: Uint8Array, base: number): void {
    const n = piece.length;
    let i = 0;
    while (i < n) {
      if (this.state === SKIPPING) {
        // The hot loop: most of the answer is skipped over here.
        if (this.skipString) {
          while (i < n) {
            const b = piece[i];
            if (this.skipEscape) {
              this.skipEscape = false;
            } else if (b === BACKSLASH) {
              this.skipEscape = true;
            } else if (b === QUOTE) {
              this.skipString = false;
              i += 1;
              break;
            }
            i += 1;
          }
          if (!this.skipString && this.skipDepth === 0) this.endValue(base + i);
          continue;
        }
        if (this.skipScalar) {
          while (i < n) {
            const b = piece[i];
            if (b === COMMA || b === CLOSE_OBJECT || b === CLOSE_LIST || isSpace(b)) {
              this.skipScalar = false;
              break;
            }
            i += 1;
          }
          if (!this.skipScalar) this.endValue(base + i);
          continue;
        }
        while (i < n) {
          const b = piece[i];
          i += 1;
          if (b === QUOTE) {
            this.skipString = true;
            break;
          }
          if (b === OPEN_OBJECT || b === OPEN_LIST) this.skipDepth += 1;
          else if (b === CLOSE_OBJECT || b === CLOSE_LIST) {
            this.skipDepth -= 1;
            if (this.skipDepth === 0) {
              this.endValue(base + i);
              break;
            }
          }
        }
        continue;
      }
      const b = piece[i];
      if (this.state === IN_KEY) {
        if (this.keyEscape) this.keyEscape = false;
        else if (b === BACKSLASH) this.keyEscape = true;
        else if (b === QUOTE) {
          const frame = this.stack[this.stack.length - 1];
          frame.key = JSON.parse(`"${decoder.decode(new Uint8Array(this.keyBytes))}"`) as string;
          this.keyBytes = [];
          this.state = EXPECT_COLON;
          i += 1;
          continue;
        }
        this.keyBytes.push(b);
        i += 1;
        continue;
      }
      i += 1;
      if (isSpace(b)) continue;
      const offset = base + i - 1;
      switch (this.state) {
        case EXPECT_VALUE:
          this.beginValue(b, offset);
          break;
        case EXPECT_VALUE_OR_END:
          if (b === CLOSE_LIST) this.endFrame();
          else this.beginValue(b, offset);
          break;
        case EXPECT_KEY_OR_END:
          if (b === CLOSE_OBJECT) this.endFrame();
          else if (b === QUOTE) this.state = IN_KEY;
          else this.fault(offset);
          break;
        case EXPECT_KEY:
          if (b === QUOTE) this.state = IN_KEY;
          else this.fault(offset);
          break;
        case EXPECT_COLON:
          if (b === COLON) this.state = EXPECT_VALUE;
          else this.fault(offset);
          break;
        case EXPECT_COMMA_OR_END: {
          const frame = this.stack[this.stack.length - 1];
          if (b === COMMA) this.state = frame.list ? EXPECT_VALUE : EXPECT_KEY;
          else if (b === (frame.list ? CLOSE_LIST : CLOSE_OBJECT)) this.endFrame();
          else this.fault(offset);
          break;
        }
        case FINISHED:
          this.fault(offset);
      }
    }
    this.trim();
  }
}

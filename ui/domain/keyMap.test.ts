import { describe, expect, it } from 'vitest';
import { CHANNEL_COMMANDS, KEY_BINDINGS, RESERVED_CHORDS, TYPE_COMMANDS, capOf, commandFor, shortcutOf, type KeyPress, type PosCommand } from './keyMap';

const F = (n: number, extra: Partial<KeyPress> = {}): KeyPress => ({ key: `F${n}`, code: `F${n}`, ...extra });
const alt = (key: string, code?: string, extra: Partial<KeyPress> = {}): KeyPress => ({ key, code, altKey: true, ...extra });

describe('the key map', () => {
  // [what is pressed, typing in a text field?, the command or null]
  const cases: Array<[string, KeyPress, boolean, PosCommand | null]> = [
    ['F1', F(1), false, 'help'],
    ['F1 while typing', F(1), true, 'help'],
    ['? outside a field', { key: '?', code: 'Slash', shiftKey: true }, false, 'help'],
    ['? typed into a field', { key: '?', code: 'Slash', shiftKey: true }, true, null],
    ['F2', F(2), true, 'search'],
    ['F3', F(3), true, 'cash'],
    ['F4', F(4), false, 'pos'],
    ['F5 (the till swallows it)', F(5), false, null],
    ['F6', F(6), false, 'transfer'],
    ['F7', F(7), false, 'credit'],
    ['F8', F(8), false, 'deposit'],
    ['F9', F(9), false, 'split'],
    ['F10', F(10), true, 'hold'],
    ['F11', F(11), false, 'held'],
    ['F12', F(12), true, 'submit'],
    ['Shift+F3 is not F3', F(3, { shiftKey: true }), false, null],
    ['Ctrl+F3 is not F3', F(3, { ctrlKey: true }), false, null],
    ['Alt+S', alt('s', 'KeyS'), true, 'sales'],
    ['Alt+Shift+S (capital)', alt('S', 'KeyS', { shiftKey: true }), false, 'sales'],
    ['Alt+R', alt('r', 'KeyR'), false, 'returns'],
    ['Alt+E', alt('e', 'KeyE'), false, 'estimates'],
    ['Alt+letter on a layout that changes the key', alt('é', 'KeyE'), false, 'estimates'],
    ['Alt+C', alt('c', 'KeyC'), false, 'customer'],
    ['Alt+N', alt('n', 'KeyN'), false, 'note'],
    ['Alt+Up', alt('ArrowUp', 'ArrowUp'), true, 'linePrevious'],
    ['Alt+Down', alt('ArrowDown', 'ArrowDown'), true, 'lineNext'],
    ['Alt+=', alt('=', 'Equal'), true, 'lineMore'],
    ['Alt+Shift+= gives +', alt('+', 'Equal', { shiftKey: true }), false, 'lineMore'],
    ['Alt and the keypad +', alt('+', 'NumpadAdd'), false, 'lineMore'],
    ['Alt+-', alt('-', 'Minus'), true, 'lineLess'],
    ['Alt and the keypad -', alt('-', 'NumpadSubtract'), false, 'lineLess'],
    ['Alt+Q', alt('q', 'KeyQ'), true, 'lineQuantity'],
    ['Alt+X', alt('x', 'KeyX'), true, 'lineRemove'],
    ['Alt+Delete', alt('Delete', 'Delete'), false, 'lineRemove'],
    ['Escape', { key: 'Escape', code: 'Escape' }, true, 'back'],
    ['Escape outside a field', { key: 'Escape', code: 'Escape' }, false, 'back'],
    ['a letter', { key: 's', code: 'KeyS' }, false, null],
    ['= typed', { key: '=', code: 'Equal' }, true, null],
    ['Enter', { key: 'Enter', code: 'Enter' }, false, null],
    ['Tab', { key: 'Tab', code: 'Tab' }, false, null],
    ['Arrow down without Alt (the suggestions)', { key: 'ArrowDown', code: 'ArrowDown' }, true, null],
    ['Ctrl+S', { key: 's', code: 'KeyS', ctrlKey: true }, false, null],
    ['Meta+Alt+S', alt('s', 'KeyS', { metaKey: true }), false, null],
    ['Ctrl+R (the till swallows it)', { key: 'r', code: 'KeyR', ctrlKey: true }, false, null],
    ['Ctrl+Shift+I (the till swallows it)', { key: 'I', code: 'KeyI', ctrlKey: true, shiftKey: true }, false, null],
  ];
  it.each(cases)('%s', (_name, press, typing, command) => {
    expect(commandFor(press, typing)).toBe(command);
  });

  it('binds no chord the till swallows or the web view keeps, and no chord twice', () => {
    const seen = new Map<string, PosCommand>();
    for (const binding of KEY_BINDINGS) {
      for (const chord of binding.chords) {
        for (const reserved of RESERVED_CHORDS) {
          const press: KeyPress = { key: reserved.key, altKey: reserved.alt, ctrlKey: reserved.ctrl, shiftKey: reserved.shift };
          expect(commandFor(press, false), `${binding.command} takes ${JSON.stringify(reserved)}`).toBeNull();
        }
        const id = `${chord.alt ? 'A' : ''}${chord.ctrl ? 'C' : ''}${chord.shift ? 'S' : ''}:${chord.key.toLowerCase()}:${chord.code ?? ''}`;
        expect(seen.get(id) ?? binding.command, id).toBe(binding.command);
        seen.set(id, binding.command);
      }
    }
  });

  it('gives every command one key cap of its own and an aria-keyshortcuts value', () => {
    const caps = KEY_BINDINGS.map((b) => b.cap);
    expect(new Set(caps).size).toBe(caps.length);
    expect(capOf('cash')).toBe('F3');
    expect(capOf('lineRemove')).toBe('Alt+X');
    expect(shortcutOf('sales')).toBe('Alt+S');
    expect(shortcutOf('lineRemove')).toBe('Alt+X Alt+Delete');
    expect(shortcutOf('help')).toBe('F1 ?');
    expect(shortcutOf('submit')).toBe('F12');
  });

  it('maps the channel and type keys onto the checkout words', () => {
    expect(CHANNEL_COMMANDS).toEqual({ cash: 'cash', pos: 'pos', transfer: 'transfer', credit: 'credit', deposit: 'deposit', split: 'multiple' });
    expect(TYPE_COMMANDS).toEqual({ sales: 'sales', returns: 'return', estimates: 'estimate' });
  });
});

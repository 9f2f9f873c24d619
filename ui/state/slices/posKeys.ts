/**
 * What the POS page's keys act on besides the sale itself: which of the
 * page's own windows is open over it (the customer picker, the held sales,
 * the list of keys), and the cart line chosen for the line keys (by its
 * unit; none means the last line).
 */
import type { SliceCreator } from '../types';

/** A window the POS page opens over itself. */
export type PosWindow = 'customers' | 'held' | 'keys';

export interface PosKeysSlice {
  posWindow: PosWindow | null;
  /** The unit key (see `unitKeyOf`) of the cart line the line keys act on; null for the last line. */
  chosenLine: string | null;
  setPosWindow: (window: PosWindow | null) => void;
  setChosenLine: (key: string | null) => void;
}

/** A cart line's unit as one text: product, variant and package ids. */
export function unitKeyOf(unit: { id: number; variant_id: number | null; package_id: number | null }): string {
  return `${unit.id}/${unit.variant_id ?? ''}/${unit.package_id ?? ''}`;
}

export const createPosKeysSlice: SliceCreator<PosKeysSlice> = (set) => ({
  posWindow: null,
  chosenLine: null,
  setPosWindow: (posWindow) => set({ posWindow }),
  setChosenLine: (chosenLine) => set({ chosenLine }),
});

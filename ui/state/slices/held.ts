/**
 * The held sales of the person at the till in the active branch, as the POS
 * page lists them ("Held (n)"). The actions that hold and resume are in
 * actions/heldSales.ts; the list is per person and is emptied at a hand-over.
 */
import type { HeldSale } from '../../services/heldSaleService';
import type { SliceCreator } from '../types';

export interface HeldSlice {
  /** The signed-in person's held sales in the active branch, oldest first. */
  heldSales: HeldSale[];
  /** True while a hold or a resume runs; a second one waits its turn and the buttons show it. */
  heldBusy: boolean;
  setHeldSales: (list: HeldSale[]) => void;
  setHeldBusy: (busy: boolean) => void;
}

export const createHeldSlice: SliceCreator<HeldSlice> = (set) => ({
  heldSales: [],
  heldBusy: false,
  setHeldSales: (heldSales) => set({ heldSales }),
  setHeldBusy: (heldBusy) => set({ heldBusy }),
});

/**
 * The customer directory page as the Customers page, the POS picker and the
 * receipts read it; the open customer profile and the edit window, which
 * the directory and the profile both open.
 */
import { CustomerService } from '../../services/customerService';
import { sessionGuard } from '../session/generation';
import type { CustomersSlice, SliceCreator } from '../types';

export const CUSTOMER_PAGE_SIZE = 10;

export const createCustomersSlice: SliceCreator<CustomersSlice> = (set, get) => ({
  customers: [],
  customerSearch: '',
  customerPage: 1,
  customerTotal: 0,
  customerTotalPages: 1,
  registrationOpenFrom: null,
  registrationDraft: { name: '', phone: '', email: '', address: '', credit_limit: '', previous_credit_balance: '' },
  selectedCustomerId: null,
  customerProfile: null,
  profileTab: 'credit-sales',
  editingCustomer: null,
  setCustomerSearch: (customerSearch) => set({ customerSearch, customerPage: 1 }),
  setCustomerPage: (customerPage) => set({ customerPage }),
  openRegistration: (registrationOpenFrom) => set({ registrationOpenFrom }),
  closeRegistration: () => set({ registrationOpenFrom: null }),
  setRegistrationDraft: (registrationDraft) => set({ registrationDraft }),
  loadCustomers: async () => {
    const { customerSearch, customerPage } = get();
    try {
      const live = sessionGuard();
      const { customers, total } = await CustomerService.searchPaginated(customerSearch, customerPage, CUSTOMER_PAGE_SIZE);
      // A page read for a search or a session that has since changed is not shown.
      if (!live() || get().customerSearch !== customerSearch || get().customerPage !== customerPage) return;
      set({ customers, customerTotal: total, customerTotalPages: Math.max(1, Math.ceil(total / CUSTOMER_PAGE_SIZE)) });
      get().logActivity(`Loaded ${customers.length} customers from SQLite (Page ${customerPage})`);
    } catch (error) {
      console.error('Failed to load local customers:', error);
    }
  },
  setProfileTab: (profileTab) => set({ profileTab }),
  openCustomerProfile: async (id) => {
    const live = sessionGuard();
    try {
      const profile = await CustomerService.getCustomerProfileDetails(id);
      if (profile && live()) set({ customerProfile: profile, selectedCustomerId: id });
    } catch (error) {
      console.error('Failed to load customer profile details:', error);
      get().showToast('Error loading customer profile.', 'error');
    }
  },
  reloadOpenProfile: async () => {
    const id = get().selectedCustomerId;
    if (id === null) return;
    const live = sessionGuard();
    try {
      const profile = await CustomerService.getCustomerProfileDetails(id);
      // Closed, or another profile opened, while it was read: that one stays.
      if (!live() || get().selectedCustomerId !== id) return;
      if (profile) set({ customerProfile: profile });
    } catch (error) {
      console.error('Failed to load customer profile details:', error);
    }
  },
  closeCustomerProfile: () => set({ selectedCustomerId: null, customerProfile: null }),
  openCustomerEdit: (editingCustomer) => set({ editingCustomer }),
  closeCustomerEdit: () => set({ editingCustomer: null }),
});

/** The dashboard figures, loaded from the cloud or computed from the local database. */
import type { DashboardSlice, SliceCreator } from '../types';

export const createDashboardSlice: SliceCreator<DashboardSlice> = () => ({
  dashboard: null,
  dashboardLoading: false,
  dashboardError: '',
  fetchDashboard: async () => {},
  loadLocalDashboard: async () => {},
});

// Elements the guided tours point at, marked with `data-guide`.
export const GUIDE_IDS = {
  homeSearch: "home-search",
  homeRoutes: "home-routes",
  homeAutofolder: "home-autofolder",
  sidebarRoutes: "sidebar-routes",
  routesTabs: "routes-tabs",
  routesFilters: "routes-filters",
  routesCard: "routes-card",
} as const;

export type GuideId = (typeof GUIDE_IDS)[keyof typeof GUIDE_IDS];

// Every workflow the user can start: the built-ins and the own routes that still resolve.
import { useSyncExternalStore } from "react";

import {
  BUILTIN_WORKFLOWS,
  roleChipLabel,
  type RoleId,
  type WorkflowDefinition,
} from "./definitions";
import { resolvedRoutes, type UserRoute, userRoutesStore } from "./user-routes";

export interface OwnRoute {
  route: UserRoute;
  definition: WorkflowDefinition;
}

let seen: readonly UserRoute[] | undefined;
let own: OwnRoute[] = [];

/** The own routes that resolve, the same list until the routes change. */
export function ownRoutes(): OwnRoute[] {
  const routes = userRoutesStore.getSnapshot();
  if (routes !== seen) {
    seen = routes;
    own = resolvedRoutes(routes);
  }
  return own;
}

export const useOwnRoutes = (): OwnRoute[] =>
  useSyncExternalStore(userRoutesStore.subscribe, ownRoutes);

const contains = (text: string, q: string) => text.toLowerCase().includes(q);

/** Title, role, summary or the role chip's label hold the query (case-insensitive). */
export function workflowMatchesQuery(def: WorkflowDefinition, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return [def.title, def.roleLabel, def.summary, roleChipLabel(def.roleId)].some((t) =>
    contains(t, q),
  );
}

export function filterWorkflows(
  defs: readonly WorkflowDefinition[],
  query: string,
  role: RoleId | "all",
): WorkflowDefinition[] {
  return defs.filter(
    (d) => (role === "all" || d.roleId === role) && workflowMatchesQuery(d, query),
  );
}

export { BUILTIN_WORKFLOWS };

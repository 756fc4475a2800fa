// The workflows the home search looks through.
import { useSyncExternalStore } from "react";

import { ownRoutes } from "../../workflows/catalogue";
import { BUILTIN_WORKFLOWS, roleChipLabel } from "../../workflows/definitions";
import { userRoutesStore } from "../../workflows/user-routes";

export interface HomeWorkflow {
  id: string;
  title: string;
  summary?: string;
  /** The label of the workflow's role, such as the kind of work it is for. */
  roleLabel?: string;
  /** The role's filter chip, such as "财务人". */
  roleChipLabel?: string;
}

export interface HomeWorkflowSource {
  get(): readonly HomeWorkflow[];
  subscribe(listener: () => void): () => void;
}

const NONE: readonly HomeWorkflow[] = [];

export const noWorkflows: HomeWorkflowSource = {
  get: () => NONE,
  subscribe: () => () => {},
};

const BUILTINS: readonly HomeWorkflow[] = BUILTIN_WORKFLOWS.map((w) => ({
  id: w.id,
  title: w.title,
  summary: w.summary,
  roleLabel: w.roleLabel,
  roleChipLabel: roleChipLabel(w.roleId),
}));

let seen: unknown;
let all: readonly HomeWorkflow[] = BUILTINS;

/** The built-ins, then the user's own routes (under their own ids). */
export const routeWorkflows: HomeWorkflowSource = {
  get() {
    const own = ownRoutes();
    if (own !== seen) {
      seen = own;
      all = [
        ...BUILTINS,
        ...own.map(({ route, definition: d }) => ({
          id: route.id,
          title: d.title,
          summary: d.summary,
          roleLabel: d.roleLabel,
          roleChipLabel: roleChipLabel(d.roleId),
        })),
      ];
    }
    return all;
  },
  subscribe: userRoutesStore.subscribe,
};

export function useHomeWorkflows(
  source: HomeWorkflowSource = noWorkflows,
): readonly HomeWorkflow[] {
  return useSyncExternalStore(source.subscribe, source.get);
}

// The workflow this window is walking through, if any: set when one starts, read by the tool
// pages (through the seams) and cleared on the way back.
import { setPendingWorkflowPresetSource } from "../output/workflow-preset";
import type { WorkflowDefinition } from "./definitions";
import { userRoutesStore, resolveRoute } from "./user-routes";
import { findWorkflow } from "./definitions";

let pending: WorkflowDefinition | undefined;
const listeners = new Set<() => void>();

const announce = () => {
  for (const l of [...listeners]) l();
};

export const pendingWorkflowStore = {
  get: (): WorkflowDefinition | undefined => pending,
  set(def: WorkflowDefinition): void {
    pending = def;
    announce();
  },
  clear(): void {
    if (pending === undefined) return;
    pending = undefined;
    announce();
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
};

/** The tool pages read their output folder and name from the pending workflow. */
export function registerPendingWorkflowPresets(): void {
  setPendingWorkflowPresetSource(() => pending?.preset);
}

/** A built-in by id, or a user route resolved onto its base; undefined for anything else. */
export function workflowById(id: string): WorkflowDefinition | undefined {
  const builtin = findWorkflow(id);
  if (builtin) return builtin;
  const route = userRoutesStore.getSnapshot().find((r) => r.id === id);
  return route && resolveRoute(route);
}

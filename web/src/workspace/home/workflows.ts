// The workflows the home search looks through.
import { useSyncExternalStore } from "react";

export interface HomeWorkflow {
  id: string;
  title: string;
  summary?: string;
  /** The label of the workflow's role, such as the kind of work it is for. */
  roleLabel?: string;
}

export interface HomeWorkflowSource {
  get(): readonly HomeWorkflow[];
  subscribe(listener: () => void): () => void;
}

const NONE: readonly HomeWorkflow[] = [];

/** Until workflows exist, the home has none to offer. */
export const noWorkflows: HomeWorkflowSource = {
  get: () => NONE,
  subscribe: () => () => {},
};

export function useHomeWorkflows(
  source: HomeWorkflowSource = noWorkflows,
): readonly HomeWorkflow[] {
  return useSyncExternalStore(source.subscribe, source.get);
}

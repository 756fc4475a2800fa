// One-shot hand-overs: files or text waiting for the page they are meant for, taken on mount.

/** One waiting value, taken once by the first reader it is meant for. */
function oneShot<T>(copy: (value: T) => T) {
  let pending: T | undefined;
  return {
    set(value: T): void {
      pending = copy(value);
    },
    /** Puts a taken value back unless a newer one arrived meanwhile. */
    restore(value: T): void {
      pending ??= value;
    },
    take(meantFor: (value: T) => boolean = () => true): T | undefined {
      if (pending === undefined || !meantFor(pending)) return undefined;
      const value = pending;
      pending = undefined;
      return value;
    },
  };
}

// Files dropped from outside wait here for the page of their tool.
export interface PendingDrop {
  toolId: string;
  paths: string[];
}

const drop = oneShot<PendingDrop>((d) => ({ toolId: d.toolId, paths: [...d.paths] }));

export const setPendingDrop = (value: PendingDrop): void => drop.set(value);

/** The pending drop when it was meant for `toolId`; a drop for another tool stays pending. */
export const takePendingDrop = (toolId: string): PendingDrop | undefined =>
  drop.take((d) => d.toolId === toolId);

/** Puts back a drop its page took but could not use; a newer drop wins. */
export const restorePendingDrop = (value: PendingDrop): void => drop.restore(value);

// Text for the text tools, taken by their page when it opens.
export interface PendingText {
  text: string;
  tool: "clean" | "invoice";
}

const text = oneShot<PendingText>((t) => ({ ...t }));

export const setPendingText = (value: PendingText): void => text.set(value);
export const takePendingText = (): PendingText | undefined => text.take();

// Files handed on to a target tool (batch rename takes dropped files this way).
export interface PendingToolHandoff {
  target: string;
  filePaths: string[];
  /** Batch rename applies it to its rule once, when the page takes the hand-over. */
  renameRulePatch?: Record<string, unknown>;
  outputDir?: string;
  fromWorkflow?: boolean;
}

/** Two hand-overs of the same paths are the same hand-over. */
export const handoffIdentity = (paths: readonly string[]): string => paths.join("\0");

const toolHandoff = oneShot<PendingToolHandoff>((h) => ({
  ...h,
  filePaths: [...h.filePaths],
  ...(h.renameRulePatch && { renameRulePatch: { ...h.renameRulePatch } }),
}));

/** Puts back a hand-over its page took but could not use; a newer one wins. */
export const restorePendingToolHandoff = (value: PendingToolHandoff): void =>
  toolHandoff.restore(value);

export const setPendingToolHandoff = (value: PendingToolHandoff): void => toolHandoff.set(value);

/**
 * The pending hand-over when it is meant for `target`; it is then consumed. One whose identity
 * is `alreadyTaken` is consumed too, but not given again.
 */
export function takePendingToolHandoff(
  target: string,
  alreadyTaken?: string,
): PendingToolHandoff | undefined {
  const taken = toolHandoff.take((h) => h.target === target);
  if (taken && alreadyTaken !== undefined && handoffIdentity(taken.filePaths) === alreadyTaken)
    return undefined;
  return taken;
}

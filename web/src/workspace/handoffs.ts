// Files dropped from outside wait here for the page of their tool, which takes them on mount.
export interface PendingDrop {
  toolId: string;
  paths: string[];
}

let pendingDrop: PendingDrop | undefined;

export function setPendingDrop(drop: PendingDrop): void {
  pendingDrop = { toolId: drop.toolId, paths: [...drop.paths] };
}

/** The pending drop when it was meant for `toolId`; a drop for another tool stays pending. */
export function takePendingDrop(toolId: string): PendingDrop | undefined {
  if (!pendingDrop || pendingDrop.toolId !== toolId) return undefined;
  const drop = pendingDrop;
  pendingDrop = undefined;
  return drop;
}

/** Puts back a drop its page took but could not use; a newer drop wins. */
export function restorePendingDrop(drop: PendingDrop): void {
  pendingDrop ??= drop;
}

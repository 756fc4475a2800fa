// Small remembered choices in this window's local storage. A web view may refuse the storage or
// find it full: reading then finds nothing and writing only forgets.

export function readLocal(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Kept for this session only, through the caller's own state.
  }
}

export function removeLocal(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    // Nothing stored can be removed from a storage that refuses us.
  }
}

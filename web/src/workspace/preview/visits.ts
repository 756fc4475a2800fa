// The preview page's visit counter in local storage: a damaged value counts as no visit.
export const VISITS_KEY = "quillbox.easter.visits";

export function readVisits(read: () => string | null): number {
  const text = read();
  const n = text !== null && /^\d+$/.test(text.trim()) ? Number(text.trim()) : 0;
  return Number.isSafeInteger(n) ? n : 0;
}

/** Counts this visit and answers its number. */
export function countVisit(storage: { read(): string | null; write(value: string): void }): number {
  const n = readVisits(storage.read) + 1;
  storage.write(String(n));
  return n;
}

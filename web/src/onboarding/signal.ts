// A listener list: `emit` calls every listener bound at that moment.
export function createSignal() {
  const listeners = new Set<() => void>();
  return {
    emit(): void {
      for (const l of [...listeners]) l();
    },
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

// Diagrams: every `pre.mermaid` under a root drawn in place; a diagram that fails stays as text.
import type { Theme } from "./sheet";

export async function drawDiagrams(root: HTMLElement, theme: Theme): Promise<void> {
  const nodes = [...root.querySelectorAll<HTMLElement>("pre.mermaid")].filter(
    (n) => !n.dataset.processed,
  );
  if (nodes.length === 0) return;
  try {
    const { default: mermaid } = await import("mermaid");
    mermaid.initialize({
      startOnLoad: false,
      theme: theme === "dark" ? "dark" : "default",
      securityLevel: "strict",
      fontFamily: "ui-sans-serif, system-ui, sans-serif",
    });
    await mermaid.run({ nodes, suppressErrors: true });
  } catch {
    // A diagram that cannot be drawn keeps its source text.
  }
}

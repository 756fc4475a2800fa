// Pasted content made into plain Markdown text.
import { stripFormatting } from "./edit-ops";

const BLOCKS = new Set([
  "P",
  "DIV",
  "H1",
  "H2",
  "H3",
  "H4",
  "H5",
  "H6",
  "UL",
  "OL",
  "TABLE",
  "TR",
  "BLOCKQUOTE",
  "PRE",
  "SECTION",
  "ARTICLE",
  "HEADER",
  "FOOTER",
]);

/** HTML from the clipboard as text: breaks for br, "- " for list items, blank lines after blocks. */
export function htmlToText(html: string): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const el of doc.querySelectorAll("style, script, meta, link, title")) el.remove();
  let out = "";
  const walk = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      out += node.textContent ?? "";
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    const tag = (node as Element).tagName;
    if (tag === "BR") {
      out += "\n";
      return;
    }
    if (tag === "LI") out += "- ";
    for (const child of node.childNodes) walk(child);
    if (tag === "LI") out += "\n";
    else if (BLOCKS.has(tag)) out += "\n\n";
  };
  walk(doc.body);
  return out.replace(/\n{3,}/g, "\n\n");
}

/** What a paste inserts: the HTML's text when there is HTML, else the plain text, unformatted. */
export function pastedText(html: string | undefined, plain: string): string {
  return stripFormatting(html ? htmlToText(html) : plain);
}

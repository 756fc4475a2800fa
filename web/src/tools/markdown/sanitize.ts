// The one gate every rendered document passes before it meets the page: an allow-list of tags
// and addresses, no event attributes, and the narrow style rules of colour spans, images and
// aligned paragraphs.
import DOMPurify, { type Config } from "dompurify";

const FORBID_TAGS = [
  "script",
  "iframe",
  "object",
  "embed",
  "form",
  "link",
  "meta",
  "style",
  "svg",
  "math",
  "base",
  "frame",
  "frameset",
  "textarea",
  "select",
  "button",
];

const COLOUR_VALUE = /^(#[0-9a-f]{3,8}|rgba?\(\s*[\d.%\s,/]+\))$/i;
const ALIGN_VALUE = /^(left|center|right)$/i;
const WIDTH_VALUE = /^(100|[1-9]\d?)(\.\d+)?%$/;

// Relative addresses, web addresses, mail, pictures inline or in memory, and the page's own
// addresses (local images come through the asset address of the page's origin).
const ALLOWED_URI =
  /^(?:https?:|mailto:|blob:|qb:|data:image\/(?:png|jpe?g|gif|webp|bmp);|[^a-z]|[a-z0-9+.-]+(?:[^a-z0-9+.\-:]|$))/i;

function declarations(style: string): [string, string][] {
  return style
    .split(";")
    .map((d) => {
      const at = d.indexOf(":");
      return at < 0
        ? null
        : ([d.slice(0, at).trim().toLowerCase(), d.slice(at + 1).trim()] as [string, string]);
    })
    .filter((d): d is [string, string] => d !== null && d[0] !== "" && d[1] !== "");
}

/** What may stay of an element's style: colours on spans, width on images, alignment on blocks. */
export function allowedStyle(tag: string, style: string): string {
  const keep = (name: string, value: string): boolean => {
    if (tag === "span" || tag === "mark")
      return (name === "color" || name === "background-color") && COLOUR_VALUE.test(value);
    if (tag === "img") return name === "width" && WIDTH_VALUE.test(value);
    if (tag === "p" || tag === "th" || tag === "td")
      return name === "text-align" && ALIGN_VALUE.test(value);
    return false;
  };
  return declarations(style)
    .filter(([n, v]) => keep(n, v))
    .map(([n, v]) => `${n}: ${v}`)
    .join("; ");
}

const CONFIG: Config = {
  USE_PROFILES: { html: true },
  FORBID_TAGS,
  FORBID_ATTR: ["srcset", "action", "formaction", "xlink:href", "ping"],
  ALLOWED_URI_REGEXP: ALLOWED_URI,
  ADD_ATTR: ["target"],
};

let purifier: ReturnType<typeof DOMPurify> | null = null;

function instance(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier;
  const p = DOMPurify(window);
  // Task lists draw checkboxes; no other field may appear.
  p.addHook("uponSanitizeElement", (node, data) => {
    if (data.tagName !== "input") return;
    const input = node as Element;
    if (input.getAttribute("type") !== "checkbox") input.remove();
    else input.setAttribute("disabled", "");
  });
  p.addHook("uponSanitizeAttribute", (node, data) => {
    const name = data.attrName.toLowerCase();
    if (name.startsWith("on")) data.keepAttr = false;
    if (name === "style") {
      const style = allowedStyle(node.nodeName.toLowerCase(), data.attrValue);
      if (style) data.attrValue = style;
      else data.keepAttr = false;
    }
  });
  purifier = p;
  return p;
}

export function sanitizeHtml(html: string): string {
  return instance().sanitize(html, CONFIG) as unknown as string;
}

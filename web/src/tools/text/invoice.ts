// Invoice fields found in recognised or pasted text: the first match of each pattern wins.

export interface InvoiceFields {
  invoiceCode?: string;
  invoiceNumber?: string;
  date?: string;
  totalAmount?: string;
  taxAmount?: string;
  buyer?: string;
  seller?: string;
  buyerTaxId?: string;
  sellerTaxId?: string;
}

export const INVOICE_FIELDS: { key: keyof InvoiceFields; label: string }[] = [
  { key: "invoiceCode", label: "发票代码" },
  { key: "invoiceNumber", label: "发票号码" },
  { key: "date", label: "开票日期" },
  { key: "totalAmount", label: "价税合计" },
  { key: "taxAmount", label: "税额" },
  { key: "buyer", label: "购买方" },
  { key: "seller", label: "销售方" },
  { key: "buyerTaxId", label: "购方税号" },
  { key: "sellerTaxId", label: "销方税号" },
];

const SEP = "[：:\\s]*";
const AMOUNT = `${SEP}[¥￥]?\\s*([0-9,]+(?:\\.[0-9]+)?)`;
const PATTERNS: [keyof InvoiceFields, RegExp][] = [
  ["invoiceCode", new RegExp(`(?:发票代码|代码)${SEP}(\\d{10,12})`)],
  ["invoiceNumber", new RegExp(`(?:发票号码|号码)${SEP}(\\d{6,20})`)],
  [
    "date",
    new RegExp(
      `(?:开票日期|日期)${SEP}(\\d{4}[年\\-/.]\\d{1,2}[月\\-/.]\\d{1,2}日?|\\d{4}-\\d{2}-\\d{2})`,
    ),
  ],
  ["totalAmount", new RegExp(`(?:价税合计|合计|小写)${AMOUNT}`)],
  ["taxAmount", new RegExp(`(?:税额|合计税额)${AMOUNT}`)],
  ["buyer", new RegExp(`购买方[\\s\\S]{0,120}?名称${SEP}([^\\n]*)`)],
  ["seller", new RegExp(`销售方[\\s\\S]{0,120}?名称${SEP}([^\\n]*)`)],
];
const TAX_ID = new RegExp(`(?:统一社会信用代码|纳税人识别号|税号)${SEP}([0-9A-Za-z]{15,20})`, "g");

export function extractInvoiceFields(text: string): InvoiceFields {
  const t = text.replace(/\r\n/g, "\n");
  const fields: InvoiceFields = {};
  for (const [key, re] of PATTERNS) {
    const m = re.exec(t);
    if (m) fields[key] = m[1].trim();
  }
  const ids = [...t.matchAll(TAX_ID)].map((m) => m[1].trim());
  if (ids[0] !== undefined) fields.buyerTaxId = ids[0];
  if (ids[1] !== undefined) fields.sellerTaxId = ids[1];
  return fields;
}

/** One line per field: label, ": " and the value, "—" when missing. */
export function invoiceDisplayLines(fields: InvoiceFields): string[] {
  return INVOICE_FIELDS.map(({ key, label }) => `${label}: ${fields[key] ?? "—"}`);
}

function csvCell(value: string): string {
  return /[",\n]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value;
}

/** The header of the nine labels and one row of values; LF line ends, no byte-order mark. */
export function invoiceCsv(fields: InvoiceFields): string {
  return [
    INVOICE_FIELDS.map((f) => csvCell(f.label)).join(","),
    INVOICE_FIELDS.map((f) => csvCell(fields[f.key] ?? "")).join(","),
  ].join("\n");
}

/** The stylesheet of the printed 58 mm receipt. */
export const RECEIPT_STYLE = `
@page { size: 58mm auto; margin: 0; }
* { box-sizing: border-box; }
html, body { margin: 0; background: #fff; }
body { font-family: Arial, sans-serif; font-size: 10px; color: #000; width: 48mm; padding: 4px; }
@media print { body { padding: 2mm 0; margin: 0 auto; } }
.header { text-align: center; margin-bottom: 6px; }
.header h1 { font-size: 13px; font-weight: bold; text-transform: uppercase; margin: 0 0 2px; }
.header p { font-size: 9px; margin: 0; }
.divider { border: 0; border-top: 1px dashed #000; margin: 6px 0; }
.info-row { display: flex; justify-content: space-between; margin-bottom: 2px; }
.info-item { width: 48%; font-size: 9px; overflow-wrap: anywhere; }
table { width: 100%; border-collapse: collapse; }
th, td { text-align: left; padding: 1px 3px; vertical-align: top; }
th:first-child, td:first-child { padding-left: 0; }
th:last-child, td:last-child { padding-right: 0; }
th { font-weight: bold; border-bottom: 1px solid #000; }
.items td.name { overflow-wrap: anywhere; }
.empty { font-style: italic; }
.orig { color: #555; font-size: 90%; text-decoration: line-through; text-decoration-color: #000; text-decoration-thickness: 1px; margin-left: 2px; }
.notice { margin-top: 6px; padding: 4px; border: 1px solid #000; border-radius: 2px; background: #fcfcfc; font-size: 8px; }
.notice .title { font-weight: bold; display: flex; align-items: center; gap: 3px; margin-bottom: 2px; }
.notice p { margin: 1px 0; }
.struck { text-decoration: line-through; }
.summary { margin-top: 4px; }
.summary td { text-align: right; font-size: 9px; font-weight: normal; padding: 1px 0; }
.summary td.label { padding-right: 6px; }
.summary tr.total td { font-weight: bold; font-size: 10px; }
.letter { border-top: 1px dashed #000; margin-top: 6px; padding-top: 4px; font-style: italic; font-size: 9px; }
.letter p { margin: 1px 0; }
.footer { text-align: center; font-size: 9px; margin-top: 8px; }
.footer p { margin: 1px 0; }
.footer .brand { font-size: 8px; color: #555; }
`;

/** A printed report as it will come out of the 58 mm printer, shown on screen in a frame of its own. */
export function ReportPreview({ html, title }: { html: string; title: string }) {
  return (
    <div className="sh-paper">
      <iframe className="sh-paper-frame" title={title} srcDoc={html} />
    </div>
  );
}

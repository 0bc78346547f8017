/*
 * Draws a ticket as text on an 80 mm strip, either into a PDF file or onto a system printer. Both
 * ways share one path: font_of gives each line its font, lay_out measures the wrapped lines for
 * the target device, and paint draws them downwards using those heights. The PDF is measured
 * before its page size is set, because the page is cut to the length of the text, and it is drawn
 * in memory before the disk is touched. Both ways return an empty string on success and the reason
 * as text on failure.
 */
#include "tickets/paper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextOption>
#include <cerrno>
#include <string>

namespace tickets {

namespace {

constexpr double strip_mm = 80.0;
constexpr double margin_mm = 4.0;

// Sizes are in points, so a line comes out equally large on paper whatever the resolution of the
// device. The style hint asks Qt for another sans serif face where the named one is not installed.
QFont font_of(Style style) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    switch (style) {
        case Style::heading:
            f.setPointSizeF(12);
            f.setBold(true);
            break;
        case Style::large:
            f.setPointSizeF(16);
            f.setBold(true);
            break;
        case Style::bold:
            f.setPointSizeF(9);
            f.setBold(true);
            break;
        case Style::text:
            f.setPointSizeF(9);
            break;
    }
    return f;
}

// One line laid out: its font, text and the height it takes, wrapped at the
// width of the strip.
struct Placed {
    QFont font;
    QString text;
    double height;
};

// The heights are in dots of `device` and hold only for this `width`, so paint must get the same
// width on the same device.
std::vector<Placed> lay_out(const Ticket& ticket, QPaintDevice* device, double width) {
    std::vector<Placed> out;
    out.reserve(ticket.lines.size());
    for (const Line& line : ticket.lines) {
        const QFont font = font_of(line.style);
        const QFontMetricsF metrics(font, device);
        const QString text = QString::fromStdString(line.text);
        // The box is practically endless in height, so only the width limits the text and the
        // result is its full wrapped height. The flags must match those in paint, or the lines
        // would break differently from how they were measured.
        const QRectF box =
            metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignLeft, text);
        // An empty text still takes one row of its font.
        double h = std::max(box.height(), metrics.height());
        // Titles and large lines get a third of a row of blank space below them, as the text is
        // drawn from the top of its box.
        if (line.style == Style::heading || line.style == Style::large) h += metrics.height() / 3;
        out.push_back({font, text, h});
    }
    return out;
}

double dots_per_mm(const QPaintDevice& d) { return d.logicalDpiY() / 25.4; }

void paint(QPainter& painter, const std::vector<Placed>& lines, double left, double top,
           double width) {
    double y = top;
    for (const Placed& p : lines) {
        painter.setFont(p.font);
        painter.drawText(QRectF(left, y, width, p.height), Qt::TextWordWrap | Qt::AlignLeft,
                         p.text);
        y += p.height;
    }
}

// Puts `bytes` in place as the file `path`: written into a new file of its
// own beside it, then renamed over the name. Nothing already at the name is
// opened, so a link there (to a file outside the folder, or a second name of
// one) is replaced, never written through.
bool put_in_place(const std::string& path, const QByteArray& bytes) {
    // The temporary file stands in the same folder because rename cannot move a file between file
    // systems. mkostemp overwrites the six X characters with the name it chose.
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file readable by its owner only; this opens it for reading by others.
    bool ok = ::fchmod(fd, 0644) == 0;
    // write may take only part of the data, so the loop goes on from `done`. An interrupted call
    // is repeated, and a write of zero bytes counts as a failure, so the loop cannot spin.
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += n;
    }
    // close stands first in the condition so that the descriptor is released even after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

std::string print_pdf(const Ticket& ticket, const std::string& path) {
    const QString file = QString::fromStdString(path);
    QBuffer drawn;
    drawn.open(QIODevice::WriteOnly);
    QPdfWriter writer(&drawn);
    // The resolution must be set before lay_out, which measures in the writer's dots. At 300 dpi a
    // millimetre is about 11.8 dots, so the 72 mm between the margins are about 850 dots.
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("Molvaran"));
    writer.setTitle(QString::fromUtf8(kind_word(ticket.kind)));
    const double mm = writer.resolution() / 25.4;
    const double width = (strip_mm - 2 * margin_mm) * mm;
    const std::vector<Placed> lines = lay_out(ticket, &writer, width);
    double height = 0;
    for (const Placed& p : lines) height += p.height;
    // The text height goes back from dots to millimetres, plus a margin above and below: 1181 dots
    // of text are about 100 mm and give a page of about 108 mm.
    const double page_mm = height / mm + 2 * margin_mm;
    // The layout has to be in place before the painter begins, so that the first page has this
    // size. Its own margins are zero because paint is given the margins as an offset.
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(strip_mm, page_mm), QPageSize::Millimeter),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer)) {
        const QFileInfo info(file);
        if (!QFileInfo(info.absolutePath()).isDir())
            return "нет папки " + info.absolutePath().toStdString();
        return "файл " + path + " не записывается";
    }
    paint(painter, lines, margin_mm * mm, margin_mm * mm, width);
    // Ending the painter completes the PDF, so the buffer is read only after that.
    if (!painter.end() || drawn.data().isEmpty()) return "файл " + path + " не записан";
    if (!QFileInfo(QFileInfo(file).absolutePath()).isDir())
        return "нет папки " + QFileInfo(file).absolutePath().toStdString();
    if (!put_in_place(path, drawn.data())) return "файл " + path + " не записывается";
    return "";
}

std::string print_on_printer(const Ticket& ticket, const std::string& name) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(name));
    if (info.isNull()) return "принтер не найден";
    if (info.state() == QPrinter::Error) return "принтер в состоянии ошибки";
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("molvaran-") + QString::fromUtf8(kind_word(ticket.kind)));
    // With full page off, the origin is the corner of the printable area, so paint starts at 0, 0
    // without margins of its own.
    printer.setFullPage(false);
    QPainter painter;
    if (!painter.begin(&printer)) return "принтер не принимает задание";
    const double mm = dots_per_mm(printer);
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    // On a wide sheet such as A4 the ticket keeps the 72 mm text width of the strip; on narrower
    // paper it wraps at the printable width.
    const double width = std::min(page.width(), (strip_mm - 2 * margin_mm) * mm);
    paint(painter, lay_out(ticket, &printer, width), 0, 0, width);
    if (!painter.end()) return "задание не передано принтеру";
    return "";
}

std::vector<std::string> printer_names() {
    std::vector<std::string> out;
    for (const QString& n : QPrinterInfo::availablePrinterNames()) out.push_back(n.toStdString());
    return out;
}

}  // namespace tickets

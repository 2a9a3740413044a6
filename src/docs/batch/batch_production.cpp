#include "docs/batch/batch_production.h"

#include "common/errors.h"
#include "common/file_utils.h"
#include "docs/batch/batch_file_names.h"
#include "docs/fill/fill_route.h"
#include "docs/fill/replace_order.h"
#include "docs/fill/template_filler.h"
#include "docs/inspection/template_markers.h"
#include "docs/office/word_processor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kPdf = QStringLiteral("pdf");

// Private working files of one document; removed on every way out.
class WorkingFiles {
public:
    void Add(const QString &path) { m_paths.append(path); }
    ~WorkingFiles()
    {
        for (const QString &path : m_paths)
            QFile::remove(path);
    }

private:
    QStringList m_paths;
};

QString Reason(const std::exception &error)
{
    if (const auto *ormena = dynamic_cast<const OrmenaError *>(&error))
        return ormena->Message();
    return QString::fromUtf8(error.what());
}

} // namespace

bool ParseBatchFormat(const QString &text, BatchFormat &format)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("same"))
        format = BatchFormat::Same;
    else if (word == QLatin1String("pdf"))
        format = BatchFormat::Pdf;
    else if (word == QLatin1String("both"))
        format = BatchFormat::Both;
    else
        return false;
    return true;
}

int BatchSummary::Written() const
{
    return static_cast<int>(std::count_if(items.cbegin(), items.cend(), [](const BatchItem &item) {
        return item.error.isEmpty() && item.markersLeft.isEmpty();
    }));
}

int BatchSummary::WithMarkersLeft() const
{
    return static_cast<int>(std::count_if(items.cbegin(), items.cend(), [](const BatchItem &item) {
        return item.error.isEmpty() && !item.markersLeft.isEmpty();
    }));
}

int BatchSummary::Failed() const
{
    return static_cast<int>(items.size()) - Written() - WithMarkersLeft();
}

QString BatchSummary::Text() const
{
    QString text;
    if (cancelled)
        text += QStringLiteral("Формирование прервано.\r");
    text += QStringLiteral("Сформировано документов: %1 из %2.\r").arg(Written()).arg(total);
    if (WithMarkersLeft() > 0)
        text += QStringLiteral("С оставшимися метками: %1.\r").arg(WithMarkersLeft());
    text += QStringLiteral("С ошибками: %1.\r").arg(Failed());
    if (Skipped() > 0)
        text += QStringLiteral("Не сформировано из-за прерывания: %1.\r").arg(Skipped());
    text += QStringLiteral("Папка: ") + QDir::toNativeSeparators(outputDir);
    if (WithMarkersLeft() > 0) {
        text += QStringLiteral("\r\rОстались метки без значений:");
        for (const BatchItem &item : items) {
            if (item.error.isEmpty() && !item.markersLeft.isEmpty())
                text += QStringLiteral("\r№ %1 %2: &%3")
                            .arg(item.document.number, item.document.name,
                                 item.markersLeft.join(QStringLiteral(", &")));
        }
    }
    if (Failed() > 0) {
        text += QStringLiteral("\r\rОшибки:");
        for (const BatchItem &item : items) {
            if (!item.error.isEmpty())
                text += QStringLiteral("\r№ %1 %2: %3")
                            .arg(item.document.number, item.document.name,
                                 QString(item.error).replace(QLatin1Char('\r'), QLatin1Char(' ')));
        }
    }
    return text;
}

BatchProducer::BatchProducer(BatchSource &source, WordProcessor &word) : m_source(source), m_word(word) {}

void BatchProducer::EnsureConnected()
{
    if (!m_word.IsConnected())
        m_word.Connect();
}

BatchSummary BatchProducer::Run(const BatchRequest &request, const BeforeDocument &before, const AfterDocument &after)
{
    BatchSummary summary;
    summary.outputDir = QDir(request.outputDir).absolutePath();
    summary.total = static_cast<int>(request.documents.size());
    if (!QDir().mkpath(summary.outputDir) || !QFileInfo(summary.outputDir).isDir())
        throw OrmenaError(QStringLiteral("Не могу создать папку для документов\r") + summary.outputDir);
    if (!QFileInfo(summary.outputDir).isWritable())
        throw OrmenaError(QStringLiteral("Нет права записи в папку для документов\r") + summary.outputDir);
    if (!QFileInfo(request.templatePath).isReadable())
        throw OrmenaError(QStringLiteral("Шаблон документа отсутствует по указанному пути\r") + request.templatePath);

    BatchRequest located = request;
    located.outputDir = summary.outputDir;
    QStringList taken;
    for (int index = 0; index < request.documents.size(); ++index) {
        const BatchDocument &document = request.documents.at(index);
        if (before && !before(index, document)) {
            summary.cancelled = true;
            break;
        }
        BatchItem item;
        item.document = document;
        try {
            ProduceOne(located, document, taken, item);
        } catch (const std::exception &error) {
            item.error = Reason(error);
            if (item.error.isEmpty())
                item.error = QStringLiteral("неизвестная ошибка");
        }
        summary.items.append(item);
        if (after)
            after(index, item);
    }
    return summary;
}

void BatchProducer::ProduceOne(const BatchRequest &request, const BatchDocument &document, QStringList &taken,
                               BatchItem &item)
{
    const TaReplace list = m_source.ReplaceList(document.id, request.blankSecrets);
    const QString extension = QFileInfo(request.templatePath).suffix().toLower();
    const bool wantSame = request.format != BatchFormat::Pdf;
    const bool wantPdf = request.format != BatchFormat::Same;

    // The template is filled in a private copy, as F10 does: the template file
    // itself is never opened, and secret values never sit in a shared place.
    const QString base = GetTempDir() + QStringLiteral("/batch_%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_serial);
    const QString filled = FileNameWith(base, extension);
    const QString pdf = base + QStringLiteral(".pdf");
    WorkingFiles working;
    working.Add(filled);
    working.Add(pdf);
    // A new 0600 file renamed into place: a link planted at the name is replaced, never followed.
    if (!CopyFileRetry(request.templatePath, filled, true))
        throw OrmenaError(QStringLiteral("Ошибка копирования шаблона документа!"));

    const FillRoute route = FillRouteFor(request.templatePath);
    // The engine's route needs no word processor unless a PDF is wanted (a
    // template the engine cannot fill connects it on its own).
    if (route != FillRoute::Engine)
        EnsureConnected();
    // The word processor's route keeps the filled document open for the reading below and the PDF.
    std::unique_ptr<TemplateFiller> filler = MakeTemplateFiller(route, m_word, true);
    // The order production applies: a name that begins another name waits for the longer one.
    filler->Fill(filled, OrderForProduction(list), filled);
    RestrictToOwner(filled);

    // The engine tells the markers left from the text it filled; a document
    // the word processor filled is read back by it, as F10 does.
    const std::optional<QStringList> known = filler->MarkersLeft();
    if (known)
        item.markersLeft = *known;
    if (!known || wantPdf) {
        EnsureConnected();
        QList<WordProcessor::DocumentId> open = m_word.DocumentsAt(filled);
        const WordProcessor::DocumentId id = open.isEmpty() ? m_word.OpenDocument(filled) : open.takeFirst();
        for (WordProcessor::DocumentId extra : open)
            m_word.CloseDocument(extra);
        try {
            if (!known)
                item.markersLeft = MarkersLeftIn(m_word, id);
            if (wantPdf)
                m_word.ExportPdf(id, pdf);
        } catch (const OrmenaError &) {
            m_word.CloseDocument(id);
            throw;
        }
        m_word.CloseDocument(id);
    }
    if (wantPdf) {
        RestrictToOwner(pdf);
        if (!QFileInfo(pdf).isFile() || QFileInfo(pdf).size() == 0)
            throw OrmenaError(QStringLiteral("LibreOffice Writer не записал PDF"));
    }

    QStringList extensions;
    if (wantSame)
        extensions << extension;
    if (wantPdf)
        extensions << kPdf;
    const QString named = SafeFileStem(document.number, document.name);
    QString stem = FreeFileStem(request.outputDir, named, extensions, taken);
    // A name another run takes meanwhile moves the file to the next free one;
    // the PDF then follows its pair to that name when it can.
    if (wantSame) {
        item.files << MoveWithoutReplacing(filled, request.outputDir, named, extension, stem);
        stem = QFileInfo(item.files.constLast()).fileName();
        if (!extension.isEmpty())
            stem.chop(extension.size() + 1);
    }
    taken << stem;
    if (wantPdf) {
        item.files << MoveWithoutReplacing(pdf, request.outputDir, named, kPdf, stem);
        taken << QFileInfo(item.files.constLast()).completeBaseName();
    }
}

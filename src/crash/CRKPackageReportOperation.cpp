#include "crash/CRKPackageReportOperation.h"

#include "crash/CRKFileManager.h"
#include "crash/CRKInternalReport.h"
#include "crash/core/CRKSDKLog.h"
#include "platform/FileReplacer.h"
#include "kithost/KTHMultipartMimeStreamEncoder.h"

#include <QFile>
#include <QFileInfo>
#include <zlib.h>

CRKPackageReportOperation::CRKPackageReportOperation(std::shared_ptr<CRKInternalReport> report,
                                                     std::shared_ptr<CRKFileManager> fileManager)
    : report_(std::move(report)), fileManager_(std::move(fileManager))
{
}

QString CRKPackageReportOperation::packagedPathWithName(const QString& name) const
{
    return fileManager_->preparedPath() + QLatin1Char('/') + name + QStringLiteral(".multipartmime");
}

QString CRKPackageReportOperation::fieldNameForCompressedFile(const QString& name)
{
    QString field = name;
    for (int i = 0; i < 2; ++i) {
        const int dot = field.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            field.truncate(dot);
    }
    return field;
}

namespace {

// The gzip stream zlib's gzip file interface writes with mode "w" (default
// level, the gzip wrapper), made in memory so the file can be written, and
// its failure heard, through the one checked writer.
QByteArray gzipped(const QByteArray& data)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    const qsizetype size = qsizetype(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        return {};
    out.truncate(size);
    return out;
}

}  // namespace

QString CRKPackageReportOperation::compressFile(const QString& path)
{
    const QString compressed = path + QStringLiteral(".gz");
    QFile in(path);
    QByteArray data;
    if (in.open(QIODevice::ReadOnly))
        data = in.readAll();
    const QByteArray bytes = gzipped(data);
    if (bytes.isEmpty()) {
        CRKSDKLog("Error: Failed to compress %s\n", QFile::encodeName(path).constData());
        return {};
    }
    const FileReplacer::Outcome outcome = FileReplacer::replace(compressed, bytes, FileReplacer::Access::Private);
    if (!outcome) {
        CRKSDKLog("Error: Failed to write all compressed bytes (%s)\n", outcome.logText().toUtf8().constData());
        return {};
    }
    return compressed;
}

void CRKPackageReportOperation::main()
{
    finalPath_.clear();
    const QString boundary = KTHMultipartMimeStreamEncoder::generateBoundary();
    const QString packagePath = packagedPathWithName(boundary);
    const QString partPath = fileManager_->preparedPath() + QStringLiteral("/.") + boundary + QStringLiteral(".part");
    const QString identifier = report_->identifier();
    const QString apiKey = report_->APIKey();

    FileReplacer stream(packagePath, FileReplacer::Access::Private);
    stream.setTemporaryPath(partPath);
    if (!stream.open(QIODevice::WriteOnly)) {
        CRKSDKLog("%s: Error: %s\n", __PRETTY_FUNCTION__, stream.outcome().logText().toUtf8().constData());
        return;
    }
    bool failed = false;
    KTHMultipartMimeStreamEncoder encoder(&stream, boundary);
    const bool written = encoder.encode([&](KTHMultipartMimeStreamEncoder& e) {
        if (!apiKey.isNull())
            e.addValue(apiKey, QStringLiteral("api_key"));
        if (!identifier.isNull())
            e.addValue(identifier, QStringLiteral("report_id"));
        fileManager_->enumerateFilesInDirectory(report_->path(), [&](const QString& path, const QString& extension) {
            if (cancelled_ || failed || e.failed() || extension == QLatin1String("gz"))
                return;
            const QString compressed = compressFile(path);
            // A package short of a file would be sent, and the folder
            // holding the file deleted, as if it were whole.
            if (compressed.isNull()) {
                failed = true;
                return;
            }
            const QString name = QFileInfo(compressed).fileName();
            e.addFile(compressed, name, QStringLiteral("application/x-gzip"), fieldNameForCompressedFile(name));
        });
    });
    if (cancelled_ || !written || failed) {
        stream.discard();
        return;
    }
    if (!stream.commit()) {
        CRKSDKLog("%s: Error: %s\n", __PRETTY_FUNCTION__, stream.outcome().logText().toUtf8().constData());
        return;
    }
    finalPath_ = packagePath;
}
